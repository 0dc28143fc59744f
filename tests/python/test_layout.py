"""solve_layout and its read-only result classes Rect, AxesLayout and Layout."""
import math

import pytest

import _korvax_core as kc

ZERO = (0.0,) * 9
RECTS = ("cell", "plot", "title", "xlabel", "ylabel", "x_tick", "y_tick", "cbar")


def box(r):
    return (r.x, r.y, r.w, r.h)


def bands(**kw):
    names = ("title_h", "xlabel_h", "ylabel_w", "x_tick_h", "y_tick_w", "cbar_w", "cbar_h",
             "y_tick_min_w", "right_w")
    return tuple(float(kw.get(n, 0.0)) for n in names)


def test_classes_and_functions_are_registered_in_index_order():
    names = [n for n in vars(kc) if not n.startswith("__")]
    assert names[:12] == ["Scene", "Rect", "AxesLayout", "Layout", "nice_ticks",
                          "cube_screen_bbox", "project3d", "solve_layout", "data_range",
                          "positive_range", "paired_range", "offset_range"]


def test_single_axes_with_default_margin():
    lay = kc.solve_layout(100, 100, 1, 1, [ZERO])
    (ax,) = lay.axes
    assert box(ax.cell) == box(ax.plot) == (5, 5, 90, 90)
    assert box(ax.title) == (5, 5, 90, 0)
    assert box(lay.suptitle) == (5, 5, 90, 0)
    assert box(lay.legend) == (95, 5, 0, 90)
    # No colorbar reserved still gives a zero-width vertical strip at the right edge.
    assert box(ax.cbar) == (95, 5, 0, 90)


def test_full_two_by_two_figure():
    cell = bands(title_h=12, xlabel_h=14, ylabel_w=16, x_tick_h=10, y_tick_w=24, right_w=6)
    lay = kc.solve_layout(420, 320, 2, 2, [cell] * 4, outer_margin=10, hspace=20, wspace=20,
                          suptitle_h=30, legend_w=50)
    # Row by row, then column by column.
    assert [box(a.cell)[:2] for a in lay.axes] == [(10, 40), (195, 40), (10, 185), (195, 185)]
    ax = lay.axes[2]
    assert {n: box(getattr(ax, n)) for n in RECTS} == {
        "cell": (10, 185, 165, 125),
        "plot": (50, 197, 119, 89),
        "title": (10, 185, 165, 12),
        "xlabel": (50, 296, 119, 14),
        "ylabel": (10, 185, 16, 125),
        "x_tick": (50, 286, 119, 10),
        "y_tick": (26, 197, 24, 89),
        "cbar": (175, 185, 0, 125),
    }
    assert box(lay.suptitle) == (10, 10, 400, 30)
    assert box(lay.legend) == (360, 40, 50, 270)


def test_zero_grid_counts_as_one_by_one():
    lay = kc.solve_layout(100, 100, 0, 0, [])
    assert len(lay.axes) == 1
    assert box(lay.axes[0].cell) == (5, 5, 90, 90)


def test_missing_band_tuples_are_zero_and_extra_ones_ignored():
    lay = kc.solve_layout(210, 110, 1, 2, [bands(title_h=10)])
    first, second = lay.axes
    assert box(first.plot) == (5, 15, 100, 90)
    assert box(second.plot) == box(second.cell) == (105, 5, 100, 100)
    many = kc.solve_layout(210, 110, 1, 2, [bands(title_h=10), ZERO, bands(title_h=50)])
    assert [box(a.plot) for a in many.axes] == [box(a.plot) for a in lay.axes]


@pytest.mark.parametrize(
    "ratios, widths",
    [
        ([1, 2], (100, 200)),
        ((1.0, 2.0), (100, 200)),
        ([1, 0], (150, 150)),
        ([1, -1], (150, 150)),
        ([1, math.nan], (150, 150)),
        ([1, math.inf], (150, 150)),
        ([1, 2, 3], (150, 150)),
        ([], (150, 150)),
    ],
)
def test_width_ratios(ratios, widths):
    lay = kc.solve_layout(310, 110, 1, 2, [], width_ratios=ratios)
    assert tuple(a.cell.w for a in lay.axes) == widths
    assert lay.axes[1].cell.x == 5 + widths[0]


def test_height_ratios_and_gaps_set_row_offsets():
    lay = kc.solve_layout(110, 330, 2, 1, [], height_ratios=[3, 1], hspace=20)
    assert [box(a.cell) for a in lay.axes] == [(5, 5, 100, 225), (5, 250, 100, 75)]


def test_negative_spacing_overlaps_tracks():
    lay = kc.solve_layout(210, 110, 1, 2, [], wspace=-10)
    assert [(a.cell.x, a.cell.w) for a in lay.axes] == [(5, 105), (100, 105)]


@pytest.mark.parametrize("margin", [60.0, 1e6, math.inf])
def test_huge_margins_give_zero_sizes_never_negative(margin):
    lay = kc.solve_layout(100, 80, 2, 2, [bands(title_h=5, ylabel_w=5)] * 4, outer_margin=margin,
                          hspace=3, wspace=3, legend_w=10, suptitle_h=10)
    for ax in lay.axes:
        for name in ("cell", "plot"):
            r = getattr(ax, name)
            assert r.w == 0 and r.h == 0, name
        assert ax.y_tick.h == 0
    assert lay.suptitle.w == 0 and lay.legend.h == 0


def test_nan_sizes_clamp_to_zero():
    lay = kc.solve_layout(math.nan, 100, 1, 1, [bands(title_h=math.nan)])
    ax = lay.axes[0]
    assert ax.cell.w == 0 and ax.plot.w == 0 and ax.plot.h == 0


def test_spans_cover_gaps_clamp_to_the_grid_and_count_zero_as_one():
    lay = kc.solve_layout(220, 220, 2, 2, [], hspace=10,
                          spans=[(0, 0, 2, 2), (5, 5, 1, 1), (0, 1, 0, 0), (1, 0, 2**64 - 1, 9)])
    full, last, zero, wide = (box(a.cell) for a in lay.axes)
    assert full == (5, 5, 210, 210)  # both rows plus the 10-point gap
    assert last == (110, 115, 105, 100)
    assert zero == (110, 5, 105, 100)
    assert wide == (5, 115, 210, 100)


def test_spans_use_band_tuples_in_span_order():
    lay = kc.solve_layout(220, 220, 2, 2, [bands(title_h=7), bands(title_h=9)],
                          spans=[(1, 1, 1, 1), (0, 0, 1, 1), (0, 1, 1, 1)])
    assert [a.plot.y - a.cell.y for a in lay.axes] == [7, 9, 0]


def test_empty_span_list_places_no_axes():
    lay = kc.solve_layout(100, 100, 2, 2, [ZERO] * 4, spans=[])
    assert lay.axes == []
    assert box(lay.suptitle) == (5, 5, 90, 0)


def test_both_colorbars_shrink_the_plot_and_the_strip_is_horizontal():
    lay = kc.solve_layout(210, 210, 1, 1, [bands(cbar_w=30, cbar_h=20, x_tick_h=10, xlabel_h=5)])
    ax = lay.axes[0]
    assert box(ax.plot) == (5, 5, 170, 165)
    assert box(ax.cbar) == (5, 185, 170, 20)


@pytest.mark.parametrize("cbar_h", [0.0, -1.0, math.nan])
def test_vertical_colorbar_unless_cbar_h_is_positive(cbar_h):
    lay = kc.solve_layout(210, 210, 1, 1, [bands(cbar_w=30, cbar_h=cbar_h)])
    ax = lay.axes[0]
    assert box(ax.cbar) == (175, 5, 30, 200)


def test_minimum_tick_width_moves_the_plot_but_not_the_tick_strip():
    lay = kc.solve_layout(210, 210, 1, 1, [bands(ylabel_w=15, y_tick_w=25, y_tick_min_w=40)])
    ax = lay.axes[0]
    assert ax.plot.x == 5 + 15 + 40
    assert box(ax.y_tick) == (20, 5, 25, 200)
    assert box(ax.ylabel) == (5, 5, 15, 200)


def test_wide_legend_is_not_clamped():
    lay = kc.solve_layout(100, 100, 1, 1, [], legend_w=150)
    assert box(lay.legend) == (-55, 5, 150, 90)
    assert lay.axes[0].cell.w == 0


def test_rect_values_and_computed_edges():
    cell = kc.solve_layout(110, 37.5, 1, 1, [], suptitle_h=7.5).axes[0].cell
    assert box(cell) == (5, 12.5, 100, 20)
    assert (cell.x1, cell.y1) == (105, 32.5)
    assert repr(cell) == "Rect(x=5.00, y=12.50, w=100.00, h=20.00)"


@pytest.mark.parametrize(
    "kwargs, text",
    [
        ({"outer_margin": -0.0, "suptitle_h": math.nan, "width": math.inf},
         "Rect(x=-0.00, y=-0.00, w=inf, h=NaN)"),
        ({"suptitle_h": -math.inf}, "Rect(x=5.00, y=5.00, w=90.00, h=-inf)"),
        ({"outer_margin": -0.001, "suptitle_h": 0.125}, "Rect(x=-0.00, y=-0.00, w=100.00, h=0.12)"),
        ({"outer_margin": 1.005, "suptitle_h": 0.375}, "Rect(x=1.00, y=1.00, w=97.99, h=0.38)"),
        ({"width": 1e23, "suptitle_h": -1.234}, "Rect(x=5.00, y=5.00, w=99999999999999991611392.00, h=-1.23)"),
    ],
)
def test_rect_repr_is_fixed_point_with_two_decimals(kwargs, text):
    args = {"width": 100.0, "height": 100.0, **kwargs}
    lay = kc.solve_layout(args.pop("width"), args.pop("height"), 1, 1, [], **args)
    assert repr(lay.suptitle) == text


@pytest.mark.parametrize("cls", [kc.Rect, kc.AxesLayout, kc.Layout])
def test_result_classes_cannot_be_constructed(cls):
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        cls.__new__(cls)
    assert cls.__module__ == "_korvax_core"


def test_class_docstrings():
    assert kc.Rect.__doc__ == "An axis-aligned rectangle `(x, y, w, h)` returned by [`solve_layout`]."
    assert kc.AxesLayout.__doc__ == "Computed rectangles for one axes."
    assert kc.Layout.__doc__ == "The full solved figure layout."


def test_properties_are_read_only_fresh_copies():
    lay = kc.solve_layout(210, 110, 1, 2, [bands(title_h=10)] * 2)
    axes = lay.axes
    assert axes is not lay.axes and axes[0] is not lay.axes[0]
    assert all(isinstance(a, kc.AxesLayout) for a in axes)
    assert axes[0].plot is not axes[0].plot and lay.legend is not lay.legend
    axes.clear()
    assert len(lay.axes) == 2
    ax = lay.axes[0]
    for obj, name in [(lay, "axes"), (lay, "suptitle"), (ax, "plot"), (ax.plot, "x"), (ax.plot, "x1")]:
        with pytest.raises(AttributeError):
            setattr(obj, name, None)
    with pytest.raises(AttributeError):
        ax.plot.extra = 1
    assert box(lay.axes[0].plot) == (5, 15, 100, 90)


@pytest.mark.parametrize(
    "kwargs, exc, message",
    [
        ({"cells": "abc"}, TypeError, "argument 'cells': Can't extract `str` to `Vec`"),
        ({"cells": 3}, TypeError, "argument 'cells': 'int' object cannot be converted to 'Sequence'"),
        ({"cells": [[0.0] * 9]}, TypeError, "argument 'cells': 'list' object cannot be converted to 'tuple'"),
        ({"cells": [(0.0,) * 7]}, ValueError, "expected tuple of length 9, but got tuple of length 7"),
        ({"cells": [(0.0,) * 8 + ("x",)]}, TypeError, "argument 'cells': must be real number, not str"),
        ({"spans": "ab"}, TypeError, "argument 'spans': Can't extract `str` to `Vec`"),
        ({"spans": [(0, 0, 1)]}, ValueError, "expected tuple of length 4, but got tuple of length 3"),
        ({"spans": [(0, 0, 1, -1)]}, OverflowError, "out of range integral type conversion attempted"),
        ({"spans": [(0, 0, 1, 1.0)]}, TypeError, "argument 'spans': 'float' object cannot be interpreted as an integer"),
        ({"width_ratios": "12"}, TypeError, "argument 'width_ratios': Can't extract `str` to `Vec`"),
        ({"height_ratios": [1, None]}, TypeError, "argument 'height_ratios': must be real number, not NoneType"),
        ({"nrows": -1}, OverflowError, "out of range integral type conversion attempted"),
        ({"ncols": 2.0}, TypeError, "argument 'ncols': 'float' object cannot be interpreted as an integer"),
        ({"hspace": "1"}, TypeError, "argument 'hspace': must be real number, not str"),
    ],
)
def test_conversion_errors(kwargs, exc, message):
    args = {"width": 100.0, "height": 100.0, "nrows": 1, "ncols": 1, "cells": [], **kwargs}
    with pytest.raises(exc) as info:
        kc.solve_layout(**args)
    assert str(info.value) == message


@pytest.mark.parametrize("nrows, ncols", [(10**6, 10**6), (2**64 - 1, 1), (2**63, 2**63)])
def test_grid_too_large_to_hold_raises_memory_error(nrows, ncols):
    with pytest.raises(MemoryError, match="solve_layout would allocate .* limit 4 GB"):
        kc.solve_layout(100, 100, nrows, ncols, [])


def test_large_grid_within_limits_still_solves():
    lay = kc.solve_layout(1000, 1000, 100, 100, [], outer_margin=0)
    assert len(lay.axes) == 10000
    assert box(lay.axes[-1].cell) == (990, 990, 10, 10)
