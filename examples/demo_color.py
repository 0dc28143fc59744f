"""Colormap sheet: every registry colormap as a labelled strip, over two PNG pages, with
the registry counts, a colormap built from stops and the quality metrics described in text."""
from pathlib import Path

import _korvax_core as kc

CATEGORIES = ["perceptually_uniform", "sequential", "diverging", "cyclic", "miscellaneous"]
PAGE_W, PAGE_H, MARGIN = 612.0, 792.0, 36.0  # US letter, half-inch margins
LABEL_W = 120.0
BLACK = (0, 0, 0, 255)


def strip_pixels(table):
    """A 256 x 1 RGBA image of a table (the colormap's own LUT with alpha 1)."""
    return kc.colormap_rgba_lut(table, 1.0)


def sheet_page(names, title):
    scene = kc.Scene(PAGE_W, PAGE_H)
    scene.add_text(MARGIN, MARGIN - 12.0, title, 11.0, BLACK)
    row = (PAGE_H - 2 * MARGIN) / len(names)
    for i, name in enumerate(names):
        y = MARGIN + i * row
        scene.add_text(MARGIN, y + row * 0.75, name, min(7.5, row * 0.7), BLACK)
        scene.add_image(strip_pixels(kc.colormap_table(name)), 256, 1, MARGIN + LABEL_W,
                        y + row * 0.1, PAGE_W - 2 * MARGIN - LABEL_W, row * 0.8)
    return scene


def render(out_dir):
    out = Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    names = kc.list_colormaps()
    lines = [f"colormap registry: {len(names)} colormaps, {len(kc.list_palettes())} palettes; "
             + ", ".join(f"{c} {len(kc.list_colormaps(c))}" for c in CATEGORIES)]
    half = (len(names) + 1) // 2
    for page, chunk in enumerate((names[:half], names[half:]), start=1):
        path = out / f"colormaps_{page}.png"
        title = f"colormaps {chunk[0]} to {chunk[-1]} ({page} of 2)"
        sheet = sheet_page(chunk, title)
        path.write_bytes(sheet.to_png(dpi=150.0))
        path.with_suffix(".pdf").write_bytes(sheet.to_pdf(dpi=150.0))
        path.with_suffix(".svg").write_text(sheet.to_svg(dpi=150.0), encoding="utf-8")
        lines.append(f"wrote {path}, .pdf and .svg: {len(chunk)} labelled strips, {chunk[0]} .. {chunk[-1]}")
    custom = kc.colormap_table_from_stops([(0.0, (20, 30, 120)), (0.5, (250, 250, 250)),
                                           (1.0, (160, 20, 30))], "oklab")
    for name, table in [("viridis", kc.colormap_table("viridis")),
                        ("jet", kc.colormap_table("jet")), ("from stops (oklab)", custom)]:
        lines.append(f"  {name}: perceptual uniformity {kc.perceptual_uniformity(table):.3f}, "
                     f"deuteranopia safety {kc.cvd_safety_ratio(table, 'deuteranopia'):.2f}")
    return lines


if __name__ == "__main__":
    print("\n".join(render("out")))
