"""Independent viewers for the SVG tests: xmllint for well-formedness, headless Chromium and
rsvg-convert as renderers, and the per-channel, per-tile comparison against to_png."""
import os
import re
import shutil
import subprocess
from pathlib import Path

import numpy as np
from PIL import Image

# Glyphs unhinted and grey-scale anti-aliased, as the raster renderer draws them: the
# browser's default hinting would thicken stems. Applies to web fonts too.
_FONTCONFIG = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <match target="pattern">
    <edit name="hinting" mode="assign"><bool>false</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintnone</const></edit>
    <edit name="antialias" mode="assign"><bool>true</bool></edit>
    <edit name="rgba" mode="assign"><const>none</const></edit>
  </match>
</fontconfig>
"""

# A page that holds the document inline, drawn at exactly w x h CSS pixels (fractional, so that
# the drawing scale is the exact dpi / 72 of the raster output and not that of its rounded
# pixel size) from the top-left corner, with nothing around it.
_PAGE = ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>html,body{{margin:0;padding:0;"
         "overflow:hidden;background:#fff}}svg{{display:block;width:{w}px;height:{h}px}}</style>"
         "</head><body>{doc}</body></html>")


def tool_env(**extra):
    """The environment for the external tools: without a preloaded sanitizer runtime, which
    is meant for the module under test and not for them."""
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    env.update(extra)
    return env


def tool(name):
    path = shutil.which(name)
    assert path, f"{name} is not installed (./dev installs it)"
    return path


def check_well_formed(svg_text, tmp_path, name="doc.svg"):
    """Writes the document and runs xmllint --noout on it; returns the file's path."""
    path = Path(tmp_path) / name
    path.write_text(svg_text, encoding="utf-8")
    run = subprocess.run([tool("xmllint"), "--noout", str(path)], capture_output=True, text=True,
                         env=tool_env())
    assert run.returncode == 0, run.stderr[:2000]
    return path


def png_pixels(png_bytes_or_path):
    """RGB pixels of a PNG (to_png output or a screenshot) as int16 for differencing."""
    src = png_bytes_or_path
    if isinstance(src, (bytes, bytearray)):
        import io
        src = io.BytesIO(src)
    return np.asarray(Image.open(src).convert("RGB"), dtype=np.int16)


def chromium_render(svg_path, width, height, css_size=None):
    """The document drawn by headless Chromium into width x height device pixels on white,
    scaled to css_size (w, h) CSS pixels (default: the pixel size)."""
    svg_path = Path(svg_path)
    doc = svg_path.read_text(encoding="utf-8")
    doc = doc[doc.index("<svg"):]  # an HTML page cannot carry the XML declaration
    cw, ch = css_size or (width, height)
    page = svg_path.with_suffix(".html")
    page.write_text(_PAGE.format(w=f"{cw:.4f}", h=f"{ch:.4f}", doc=doc), encoding="utf-8")
    fonts_conf = svg_path.parent / "fonts.conf"
    fonts_conf.write_text(_FONTCONFIG)
    shot = svg_path.with_name(svg_path.stem + "_chromium.png")
    env = tool_env(FONTCONFIG_FILE=str(fonts_conf))
    # Web fonts load asynchronously: the virtual time budget lets them arrive before the
    # screenshot. The sandbox cannot start as root.
    cmd = [tool("chromium"), "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
           f"--window-size={width},{height}", "--virtual-time-budget=10000",
           f"--screenshot={shot}", page.as_uri()]
    run = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=180)
    assert run.returncode == 0 and shot.exists(), run.stderr[-2000:]
    pixels = png_pixels(shot)
    assert pixels.shape[:2] == (height, width)
    return pixels


def rsvg_render(svg_path, width, height, css_size=None):
    """The document drawn by rsvg-convert on white at the scale that makes its page
    css_size (w, h) pixels (default: the pixel size), cut to width x height pixels."""
    svg_path = Path(svg_path)
    out = svg_path.with_name(svg_path.stem + "_rsvg.png")
    page_pt = float(re.search(r'<svg [^>]*width="([^"]*)pt"', svg_path.read_text(encoding="utf-8")).group(1))
    dpi = (css_size or (width, height))[0] * 72 / page_pt
    # The canvas is the page size rounded up; the scale stays exact.
    subprocess.run([tool("rsvg-convert"), "-d", f"{dpi:.6f}", "-p", f"{dpi:.6f}", "-b", "white",
                    "-o", str(out), str(svg_path)], check=True, capture_output=True, timeout=180,
                   env=tool_env())
    pixels = png_pixels(out)[:height, :width]
    assert pixels.shape[:2] == (height, width)
    return pixels


def tile_means(a, b, tile=32):
    """Mean absolute difference per tile and channel as fractions of full scale, the
    worst channel of each tile: an array of tile rows x tile columns."""
    d = np.abs(a - b).astype(np.float64)
    h, w = d.shape[:2]
    rows = []
    for y in range(0, h, tile):
        rows.append([d[y:y + tile, x:x + tile].reshape(-1, 3).mean(0).max() / 255
                     for x in range(0, w, tile)])
    return np.array(rows)


def channel_means(a, b):
    return np.abs(a - b).reshape(-1, 3).mean(0) / 255
