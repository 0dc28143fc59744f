"""Text on a figure: a title, axis labels, tick labels and a line of mixed scripts that needs
the glyph fallback chain, all set with add_text and described through measure_text."""
import _korvax_core as kc

WIDTH, HEIGHT = 576.0, 432.0  # 8 x 6 inches
AXES = (72.0, 54.0, 468.0, 300.0)  # x, y, w, h
MIXED = "Mixed: Latin, \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac, \u041a\u0438\u0440\u0438\u043b\u043b\u0438\u0446\u0430, \u222e \u2a00 \u27e8x\u27e9 \u2192 \u2207\u00b7E"


def build_scene():
    """The figure scene and a list of (role, text, size, font, x, y) for every label."""
    scene = kc.Scene(WIDTH, HEIGHT)
    ax, ay, aw, ah = AXES
    placed = []

    def label(role, text, size, x, y, font="body", anchor="left", color=(0, 0, 0, 255)):
        w = scene.measure_text(text, size, font)
        if anchor == "center":
            x -= w / 2
        elif anchor == "right":
            x -= w
        scene.add_text(x, y, text, size, color, font)
        placed.append((role, text, size, font, x, y, w))

    scene.add_path([(ax, ay), (ax + aw, ay), (ax + aw, ay + ah), (ax, ay + ah)],
                   stroke_color=(0, 0, 0, 255), close=True)
    _, descent, _ = scene.font_vmetrics(16.0, "body-bold")
    label("title", "Sensor temperature over one day", 16.0, ax + aw / 2, ay - descent - 8,
          font="body-bold", anchor="center")
    tick_size = 9.0
    tick_ascent, _, _ = scene.font_vmetrics(tick_size)
    for i, hour in enumerate(range(0, 25, 4)):
        x = ax + aw * i / 6
        scene.add_path([(x, ay + ah), (x, ay + ah + 4)], stroke_color=(0, 0, 0, 255))
        label("x tick", f"{hour:02d}:00", tick_size, x, ay + ah + 6 + tick_ascent, anchor="center")
    for i, temp in enumerate(range(10, 31, 5)):
        y = ay + ah - ah * i / 4
        scene.add_path([(ax - 4, y), (ax, y)], stroke_color=(0, 0, 0, 255))
        label("y tick", f"{temp} \u00b0C", tick_size, ax - 6, y + tick_ascent / 2, anchor="right")
    label("x label", "Time of day", 11.0, ax + aw / 2, ay + ah + 36, anchor="center")
    # A rotated y label: the text is placed in a group turned by -90 degrees.
    scene.begin_group(0, -1, 1, 0, ax - 44, ay + ah / 2)
    label("y label", "Temperature", 11.0, 0.0, 0.0, font="body-italic", anchor="center")
    scene.end_group()
    label("mixed", MIXED, 11.0, ax + 8, ay + 24, color=(31, 119, 180, 255))
    # The data: a day's temperature curve, hours 0..24 onto x, 10..30 degrees onto y.
    import math

    hours = [h / 10 for h in range(241)]
    temps = [19 + 7 * math.sin((h - 9) / 24 * 2 * math.pi) + 0.8 * math.sin(h * 2.3) for h in hours]
    sx, sy = aw / 24, -ah / 20
    scene.add_line_xform(hours, temps, sx, ax, sy, ay + ah - sy * 10, (214, 39, 40, 255),
                         stroke_width=1.8)
    return scene, placed


def render(out_dir):
    scene, placed = build_scene()
    lines = [f"text demo: {WIDTH:g} x {HEIGHT:g} pt figure, body face {kc.resolved_font_name()!r}"]
    lines.append("  faces: " + ", ".join(f"{k}={v}" for k, v in kc.resolved_font_variants()))
    for role, text, size, font, x, y, w in placed:
        lines.append(f"  {role:8s} {text!r} {size:g} pt {font}: width {w:.2f} pt at ({x:.1f}, {y:.1f})")
    missing = scene.missing_glyphs(MIXED)
    lines.append("  (widths are measure_text in the selected face alone; add_text draws what it lacks "
                 "from the fallback chain)")
    lines.append(f"  mixed line: characters no face of the fallback chain has: {missing}")
    ascent, descent, gap = scene.font_vmetrics(11.0)
    under = scene.text_decorations(11.0)
    lines.append(f"  11 pt body metrics: ascent {ascent:.3f}, descent {descent:.3f}, line gap {gap:.3f}, "
                 f"underline at {under[0]:.3f} ({under[1]:.3f} thick)")
    from pathlib import Path

    path = Path(out_dir) / "text.png"
    path.write_bytes(scene.to_png(dpi=200.0))
    path.with_suffix(".pdf").write_bytes(scene.to_pdf())
    path.with_suffix(".svg").write_text(scene.to_svg(dpi=200.0), encoding="utf-8")
    # The same figure tagged for accessibility: one Figure element with alternative text.
    tagged = Path(out_dir) / "text_tagged.pdf"
    tagged.write_bytes(scene.to_pdf(tagged=True, title="Sensor temperature over one day",
                                    alt="Line chart of sensor temperature over one day, "
                                        "peaking near 26 degrees C in the afternoon."))
    lines.append(f"  wrote {path}, {path.with_suffix('.pdf').name}, {path.with_suffix('.svg').name} "
                 f"and {tagged.name} (tagged, with alternative text)")
    return lines


if __name__ == "__main__":
    print("\n".join(render("out")))
