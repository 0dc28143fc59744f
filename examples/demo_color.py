"""Colormap sheet, described in text until PNG output exists: registry counts, a few
colormaps sampled along their length, their quality metrics, and the palettes."""
import _korvax_core as kc

SHOWN = ["viridis", "cividis", "turbo", "coolwarm", "twilight", "cet_fire", "cmo_thermal",
         "gray_r"]
CATEGORIES = ["perceptually_uniform", "sequential", "diverging", "cyclic", "miscellaneous"]


def hex_rgb(c):
    return "#%02x%02x%02x" % tuple(c[:3])


def render(out_dir):
    """Returns the sheet's lines; writes no files yet (out_dir is kept for the PNG sheet)."""
    names = kc.list_colormaps()
    lines = [f"colormap registry: {len(names)} colormaps, {len(kc.list_palettes())} palettes"]
    lines += [f"  {c}: {len(kc.list_colormaps(c))}" for c in CATEGORIES]
    lines.append("strips (entries 0, 64, 128, 192, 255 of the RGBA LUT; uniformity; "
                 "deuteranopia safety):")
    for name in SHOWN:
        table = kc.colormap_table(name)
        lut = kc.colormap_rgba_lut(table, 1.0)
        samples = " ".join(hex_rgb(lut[4 * i:4 * i + 4]) for i in (0, 64, 128, 192, 255))
        lines.append(f"  {name:<12} {samples}  {kc.perceptual_uniformity(table):.3f}  "
                     f"{kc.cvd_safety_ratio(table, 'deuteranopia'):.2f}")
    custom = kc.colormap_table_from_stops([(0.0, (20, 30, 120)), (0.5, (250, 250, 250)),
                                           (1.0, (160, 20, 30))], "oklab")
    lines.append("  from stops   " + " ".join(hex_rgb(custom[i]) for i in (0, 64, 128, 192, 255))
                 + f"  {kc.perceptual_uniformity(custom):.3f}")
    mapped = kc.map_colors([0.0, 0.25, 0.5, 0.75, 1.0, float("nan")],
                           kc.colormap_rgba_lut(kc.colormap_table("magma"), 1.0), 0.0, 1.0,
                           "linear")
    lines.append("map_colors(magma, 0..1 in quarters, NaN): " + " ".join(map(str, mapped)))
    for p in ("tab10", "okabe_ito"):
        lines.append(f"palette {p}: " + " ".join(hex_rgb(c) for c in kc.categorical_palette(p)))
    return lines


if __name__ == "__main__":
    print("\n".join(render("out")))
