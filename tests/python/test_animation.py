"""scenes_to_gif and scenes_to_apng: container layout, pixels against single-frame renders,
colour reduction, LZW streams and errors."""
import io
import math
import struct

import numpy as np
import pytest
from PIL import Image

import _korvax_core as kc
from pngfile import chunks

BLACK = (0, 0, 0, 255)


def wave_scene(i, w=120.0, h=90.0):
    """A line, markers, a colormapped field and text: anti-aliasing gives it > 256 colours."""
    s = kc.Scene(w, h)
    field = np.sin(np.linspace(0, 6, 40))[:, None] * np.cos(np.linspace(0, 4, 30) + i)[None, :]
    lut = bytes(v for k in range(256) for v in (k, 255 - k, (k * 3) % 256, 255))
    s.add_colormapped_image(field.ravel(), 30, 40, -1.0, 1.0, lut, True, 0.0, 0.0, w / 2, h)
    xs = np.linspace(0, 1, 100)
    s.add_line_xform(xs, 0.5 + 0.4 * np.sin(8 * xs + i), w, 0.0, -h, h, (31, 119, 180, 255), 2.0)
    s.add_markers_xform(xs[::10], 0.5 + 0.4 * np.cos(8 * xs[::10] + i), w, 0.0, -h, h, "o", 5.0,
                        (214, 39, 40, 255))
    s.add_text(5, 15, f"t = {i}", 10.0)
    return s


def image_scene(rgb):
    """An exact-pixel scene: an (h, w, 3) uint8 array drawn 1:1 at scale 1."""
    h, w = rgb.shape[:2]
    rgba = np.dstack([rgb, np.full((h, w), 255, np.uint8)])
    s = kc.Scene(w, h)
    s.add_image(rgba.tobytes(), w, h, 0.0, 0.0, float(w), float(h))
    return s


def rendered(scene, dpi):
    return np.asarray(Image.open(io.BytesIO(scene.to_png(dpi=dpi))).convert("RGB"))


# ---- GIF reading ------------------------------------------------------------------

def sub_blocks(data, pos):
    out = bytearray()
    while data[pos]:
        out += data[pos + 1:pos + 1 + data[pos]]
        pos += 1 + data[pos]
    return bytes(out), pos + 1


def parse_gif(data):
    """Blocks of a GIF file: screen, application extensions and frames with their fields."""
    assert data[:6] == b"GIF89a"
    width, height, packed, bg, aspect = struct.unpack("<HHBBB", data[6:13])
    pos = 13
    gct = 3 << ((packed & 7) + 1) if packed & 0x80 else 0
    screen = dict(width=width, height=height, packed=packed, bg=bg, aspect=aspect,
                  table=data[pos:pos + gct])
    pos += gct
    apps, frames, gce = [], [], None
    while data[pos] != 0x3B:
        if data[pos] == 0x21 and data[pos + 1] == 0xF9:
            assert data[pos + 2] == 4 and data[pos + 7] == 0
            flags, delay, tindex = struct.unpack("<BHB", data[pos + 3:pos + 7])
            gce = dict(disposal=flags >> 2, transparent=tindex if flags & 1 else None, delay=delay)
            pos += 8
        elif data[pos] == 0x21 and data[pos + 1] == 0xFF:
            body, pos = sub_blocks(data, pos + 2)
            apps.append(body)
        else:
            assert data[pos] == 0x2C
            left, top, w, h, packed = struct.unpack("<HHHHB", data[pos + 1:pos + 10])
            pos += 10
            size_code = packed & 7
            table = data[pos:pos + (3 << (size_code + 1))]
            pos += 3 << (size_code + 1)
            min_code = data[pos]
            raw, pos = sub_blocks(data, pos + 1)
            frames.append(dict(gce=gce, left=left, top=top, width=w, height=h, packed=packed,
                               size_code=size_code, table=table, min_code=min_code, lzw=raw))
            gce = None
    assert pos == len(data) - 1
    return screen, apps, frames


def lzw_decode(raw, min_code):
    """A plain GIF LZW decoder, written from the format's description."""
    clear, end = 1 << min_code, (1 << min_code) + 1
    out, table, size, prev = bytearray(), None, min_code + 1, None
    bitpos, nbits = 0, len(raw) * 8
    acc = int.from_bytes(raw, "little")
    while bitpos + size <= nbits:
        code = (acc >> bitpos) & ((1 << size) - 1)
        bitpos += size
        if code == clear:
            table = [bytes([i]) for i in range(clear)] + [b"", b""]
            size, prev = min_code + 1, None
            continue
        if code == end:
            return bytes(out)
        assert table is not None, "stream must start with a clear code"
        if code < len(table):
            entry = table[code]
            if prev is not None:
                table.append(prev + entry[:1])
        else:
            assert code == len(table) and prev is not None, code
            entry = prev + prev[:1]
            table.append(entry)
        out += entry
        prev = entry
        if len(table) == (1 << size) and size < 12:
            size += 1
    raise AssertionError("no end code")


def frame_indices(frame):
    return np.frombuffer(lzw_decode(frame["lzw"], frame["min_code"]), np.uint8)


def pillow_frames(data, mode):
    im = Image.open(io.BytesIO(data))
    out = []
    for k in range(im.n_frames):
        im.seek(k)
        out.append(np.asarray(im.convert(mode)))
    return out


# ---- APNG -------------------------------------------------------------------------

def apng_chunks(data):
    return chunks(data)


def fctl(body):
    return struct.unpack(">IIIIIHHBB", body)


def test_apng_layout_one_and_three_frames():
    one = kc.scenes_to_apng([wave_scene(0)], 72.0, 1, 10)
    kinds = [k for k, _ in apng_chunks(one)]
    assert kinds == ["IHDR", "pHYs", "acTL", "fcTL", "IDAT", "IEND"]
    assert struct.unpack(">II", dict(apng_chunks(one))["acTL"]) == (1, 0)

    three = kc.scenes_to_apng([wave_scene(i) for i in range(3)], 72.0, 1, 10)
    cs = apng_chunks(three)
    assert [k for k, _ in cs] == ["IHDR", "pHYs", "acTL", "fcTL", "IDAT", "fcTL", "fdAT", "fcTL",
                                  "fdAT", "IEND"]
    seqs = [struct.unpack(">I", body[:4])[0] for k, body in cs if k in ("fcTL", "fdAT")]
    assert seqs == [0, 1, 2, 3, 4]
    for k, body in cs:
        if k == "fcTL":
            assert fctl(body)[1:] == (120, 90, 0, 0, 1, 10, 0, 0)


@pytest.mark.parametrize("kwargs, plays", [({}, 0), ({"infinite": True}, 0), ({"infinite": False}, 1)])
def test_apng_plays(kwargs, plays):
    data = kc.scenes_to_apng([wave_scene(0), wave_scene(1)], 72.0, 1, 10, **kwargs)
    assert struct.unpack(">II", dict(apng_chunks(data))["acTL"]) == (2, plays)


@pytest.mark.parametrize("num, den", [(1, 10), (0, 0), (65535, 65535)])
def test_apng_delay_is_stored_unchanged(num, den):
    data = kc.scenes_to_apng([wave_scene(0), wave_scene(1)], 72.0, num, den)
    delays = [fctl(body)[5:7] for k, body in apng_chunks(data) if k == "fcTL"]
    assert delays == [(num, den)] * 2


@pytest.mark.parametrize("dpi, ppm, side", [(96.0, 3780, 160), (0.0, 2835, 120), (-5.0, 2835, 120),
                                            (math.nan, 2835, 120), (144.0, 5669, 240)])
def test_apng_resolution(dpi, ppm, side):
    data = kc.scenes_to_apng([wave_scene(0)], dpi, 1, 10)
    cs = dict(apng_chunks(data))
    assert struct.unpack(">IIB", cs["pHYs"]) == (ppm, ppm, 1)
    assert struct.unpack(">II", cs["IHDR"][:8])[0] == side


@pytest.mark.parametrize("dpi", [72.0, 144.0])
def test_apng_frames_equal_to_png(dpi):
    scenes = [wave_scene(i) for i in range(4)]
    data = kc.scenes_to_apng(scenes, dpi, 1, 25)
    im = Image.open(io.BytesIO(data))
    assert im.n_frames == 4
    for k, frame in enumerate(pillow_frames(data, "RGBA")):
        ref = np.asarray(Image.open(io.BytesIO(scenes[k].to_png(dpi=dpi))))
        assert np.array_equal(frame, ref), k


def test_apng_canvas_and_size_mismatch():
    data = kc.scenes_to_apng([kc.Scene(100, 100)], 144.0, 1, 10)
    assert struct.unpack(">II", dict(apng_chunks(data))["IHDR"][:8]) == (200, 200)
    with pytest.raises(ValueError) as e:
        kc.scenes_to_apng([kc.Scene(100, 100), kc.Scene(100, 50)], 144.0, 1, 10)
    assert str(e.value) == "every animation frame must be 200 x 200 px, got 200 x 100 at frame 1"
    # The first differing frame is named, whatever follows.
    with pytest.raises(ValueError, match="got 200 x 100 at frame 2$"):
        kc.scenes_to_apng([kc.Scene(100, 100)] * 2 + [kc.Scene(100, 50), kc.Scene(50, 50)], 144.0, 1, 10)


def test_raster_size_error_comes_before_frame_mismatch():
    # A later frame too large to render outranks an earlier size mismatch, as when every
    # frame is rendered before any is compared.
    scenes = [kc.Scene(10, 10), kc.Scene(20, 20)] + [kc.Scene(10, 10)] * 40 + [kc.Scene(1e6, 1e6)]
    for call in (lambda: kc.scenes_to_apng(scenes, 72.0, 1, 10), lambda: kc.scenes_to_gif(scenes, 1.0, 10)):
        with pytest.raises(ValueError, match="^raster would be 1000000 x 1000000 px"):
            call()


# ---- errors shared by both ----------------------------------------------------------

@pytest.mark.parametrize("call", [lambda s: kc.scenes_to_gif(s, 1.0, 10),
                                  lambda s: kc.scenes_to_apng(s, 72.0, 1, 10)])
def test_argument_errors(call):
    with pytest.raises(ValueError, match="^animation needs at least one frame$"):
        call([])
    with pytest.raises(ValueError, match="^animation needs at least one frame$"):
        call(())
    with pytest.raises(TypeError, match="^argument 'scenes': Can't extract `str` to `Vec`$"):
        call("abc")
    with pytest.raises(TypeError, match="^argument 'scenes': "):
        call(kc.Scene(10, 10))
    with pytest.raises(TypeError, match="^argument 'scenes': 'int' object cannot be converted to 'Scene'$"):
        call([kc.Scene(10, 10), 3])


@pytest.mark.parametrize("fn, args", [
    (kc.scenes_to_gif, (1.0, 65536)), (kc.scenes_to_gif, (1.0, -1)),
    (kc.scenes_to_apng, (72.0, 65536, 1)), (kc.scenes_to_apng, (72.0, 1, 65536)),
])
def test_delays_out_of_range_are_refused(fn, args):
    with pytest.raises(OverflowError):
        fn([kc.Scene(10, 10)], *args)


@pytest.mark.parametrize("fn, args", [(kc.scenes_to_gif, ("x", 10)), (kc.scenes_to_apng, ("x", 1, 10))])
def test_non_numeric_scale_is_refused(fn, args):
    with pytest.raises(TypeError, match="^argument '(scale|dpi)': "):
        fn([kc.Scene(10, 10)], *args)


@pytest.mark.parametrize("fn, args", [(kc.scenes_to_gif, (1.0, 10)), (kc.scenes_to_apng, (72.0, 1, 10))])
def test_infinite_must_be_bool(fn, args):
    with pytest.raises(TypeError, match="^argument 'infinite': "):
        fn([kc.Scene(10, 10)], *args, infinite=1)


def test_scene_list_may_change_during_export():
    scenes = [wave_scene(i) for i in range(3)]
    before = kc.scenes_to_gif(list(scenes), 1.0, 10)
    again = kc.scenes_to_gif(scenes, 1.0, 10)
    assert before == again
    # The same scene twice is two frames.
    data = kc.scenes_to_apng([scenes[0], scenes[0]], 72.0, 1, 10)
    a, b = pillow_frames(data, "RGBA")
    assert np.array_equal(a, b)


# ---- GIF container -------------------------------------------------------------------

def test_gif_single_frame_keeps_the_loop_extension_and_once_has_none():
    looped = kc.scenes_to_gif([wave_scene(0)], 1.0, 10)
    screen, apps, frames = parse_gif(looped)
    assert apps == [b"NETSCAPE2.0\x01\x00\x00"]
    assert (screen["width"], screen["height"], screen["packed"], screen["bg"], screen["aspect"]) == (120, 90, 0x80, 0, 0)
    assert screen["table"] == bytes(6)
    assert len(frames) == 1
    # The extension as written: introducer, label, size 11, name, sub-block 3, 1, count 0.
    assert b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00" in looped

    once = kc.scenes_to_gif([wave_scene(0), wave_scene(1)], 1.0, 10, infinite=False)
    _, apps, frames = parse_gif(once)
    assert apps == [] and b"\x21\xff" not in once[:40] and len(frames) == 2
    assert "loop" not in Image.open(io.BytesIO(once)).info


@pytest.mark.parametrize("delay", [0, 7, 65535])
def test_gif_delay_and_frame_fields(delay):
    data = kc.scenes_to_gif([wave_scene(i) for i in range(3)], 1.0, delay)
    _, _, frames = parse_gif(data)
    for f in frames:
        assert f["gce"] == dict(disposal=1, transparent=None, delay=delay)
        assert (f["left"], f["top"], f["width"], f["height"]) == (0, 0, 120, 90)
        assert f["packed"] & 0xC0 == 0x80  # local table, not interlaced
    assert len(pillow_frames(data, "RGB")) == 3


def test_gif_size_errors():
    with pytest.raises(ValueError) as e:
        kc.scenes_to_gif([kc.Scene(100, 100), kc.Scene(100, 50)], 2.0, 10)
    assert str(e.value) == "every animation frame must be 200 x 200 px, got 200 x 100"
    with pytest.raises(ValueError) as e:
        kc.scenes_to_gif([kc.Scene(70000, 1), kc.Scene(5, 5)], 1.0, 10)
    assert str(e.value) == ("a GIF frame can be at most 65535 x 65535 px; this animation is 70000 x 1. "
                            "Reduce the figure size or the dpi, or save an APNG (`.png`), which has no such limit.")
    # 65535 itself is allowed.
    screen, _, _ = parse_gif(kc.scenes_to_gif([kc.Scene(65535, 1)], 1.0, 10))
    assert screen["width"] == 65535


# ---- GIF colour reduction ------------------------------------------------------------

def palette_of(n, seed=0):
    rng = np.random.default_rng(seed)
    colours = set()
    while len(colours) < n:
        colours.add(tuple(int(v) for v in rng.integers(0, 256, 3)))
    return np.array(sorted(colours), np.uint8)


def test_black_and_white_frame():
    rgb = np.zeros((8, 8, 3), np.uint8)
    rgb[::2] = 255
    data = kc.scenes_to_gif([image_scene(rgb)], 1.0, 10)
    _, _, (f,) = parse_gif(data)
    assert (f["size_code"], f["min_code"]) == (0, 2)
    assert f["table"] == bytes([0, 0, 0, 255, 255, 255])
    assert np.array_equal(frame_indices(f).reshape(8, 8), (rgb[..., 0] == 255).astype(np.uint8))


@pytest.mark.parametrize("n, size_code, min_code", [(1, 0, 2), (3, 1, 2), (5, 2, 3), (17, 4, 5),
                                                    (129, 7, 8), (256, 7, 8)])
def test_exact_palettes_are_sorted_and_lossless(n, size_code, min_code):
    colours = palette_of(n, seed=n)
    rng = np.random.default_rng(n)
    idx = rng.integers(0, n, (40, 50))
    idx.flat[:n] = np.arange(n)  # every colour appears
    rgb = colours[idx]
    scene = image_scene(rgb)
    assert len(np.unique(rendered(scene, 72.0).reshape(-1, 3), axis=0)) == n
    data = kc.scenes_to_gif([scene], 1.0, 10)
    _, _, (f,) = parse_gif(data)
    assert (f["size_code"], f["min_code"]) == (size_code, min_code)
    table = np.frombuffer(f["table"], np.uint8).reshape(-1, 3)
    assert np.array_equal(table[:n], colours)  # ascending (r, g, b), as the colours were built
    assert not table[n:].any()  # padded with black
    assert np.array_equal(table[frame_indices(f)].reshape(rgb.shape), rgb)
    (frame,) = pillow_frames(data, "RGB")
    assert np.array_equal(frame, rendered(scene, 72.0))


def test_257_colours_switch_to_the_quantiser():
    colours = palette_of(257, seed=3)
    idx = np.arange(40 * 50) % 257
    rgb = colours[idx.reshape(40, 50)]
    _, _, (f,) = parse_gif(kc.scenes_to_gif([image_scene(rgb)], 1.0, 10))
    table = np.frombuffer(f["table"], np.uint8).reshape(-1, 3)
    assert f["size_code"] == 7 and len(table) == 256
    # A learnt map, not the sorted colours.
    assert not np.array_equal(table, colours[:256])


def _trunc_div(a, b):
    """Integer division rounding towards zero, as the quantiser's fixed-point steps do."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def reference_neuquant(rgb, sample_factor=10):
    """The published NeuQuant learning loop and unbiasing, written from its description,
    with numpy for each round's competition. Returns the 256 RGB entries in neuron order."""
    net = np.array([[(i << 12) // 256] * 3 for i in range(256)], np.int64)
    freq = np.full(256, (1 << 16) // 256, np.int64)
    bias = np.zeros(256, np.int64)
    px = rgb.reshape(-1, 3).astype(np.int64)
    length = 3 * len(px)
    if length < 3 * 503:
        sample_factor = 1
    alphadec = 30 + (sample_factor - 1) // 3
    samples = length // (3 * sample_factor)
    delta = max(1, samples // 100)
    alpha, radius = 1 << 10, 32 << 6

    def powers(rad):
        return [alpha * (((rad * rad - j * j) * 256) // (rad * rad)) for j in range(rad)]

    rad = radius >> 6 if radius >> 6 > 1 else 0
    radpower = powers(rad)
    step = 1
    if length >= 3 * 503:
        step = next((p for p in (499, 491, 487) if length % p != 0), 503)
    pos = 0
    for i in range(samples):
        colour = px[pos] << 4
        d = np.abs(net - colour).sum(1)
        best = int(np.argmin(d))  # first of equals
        best_bias = int(np.argmin(d - (bias >> 12)))
        beta_freq = freq >> 10
        freq -= beta_freq
        bias += beta_freq << 10
        freq[best] += 64
        bias[best] -= 1 << 16
        for c in range(3):
            net[best_bias, c] -= _trunc_div(alpha * (int(net[best_bias, c]) - int(colour[c])), 1 << 10)
        if rad:
            lo, hi = max(best_bias - rad, -1), min(best_bias + rad, 256)
            j, k, m = best_bias + 1, best_bias - 1, 1
            while j < hi or k > lo:
                a = radpower[m]
                m += 1
                for n in ([j] if j < hi else []) + ([k] if k > lo else []):
                    for c in range(3):
                        net[n, c] -= _trunc_div(a * (int(net[n, c]) - int(colour[c])), 1 << 18)
                j, k = j + 1, k - 1
        pos += step
        if pos >= len(px):
            pos -= len(px)
        if (i + 1) % delta == 0:
            alpha -= alpha // alphadec
            radius -= radius // 30
            rad = radius >> 6 if radius >> 6 > 1 else 0
            radpower = powers(rad)
    return np.clip((net + 8) >> 4, 0, 255).astype(np.uint8)


@pytest.mark.parametrize("w, h, seed", [(64, 48, 0), (499, 2, 1), (30, 16, 2)])
def test_quantiser_learns_the_published_palette(w, h, seed):
    # Smooth ramps with noise (many colours, uneven use). 64 x 48 steps through the frame
    # by 499 pixels, 499 x 2 (a multiple of 499) by 491, and 30 x 16 takes every pixel,
    # being too small to sample.
    rng = np.random.default_rng(seed)
    yy, xx = np.mgrid[0:h, 0:w]
    rgb = np.stack([xx * 255 // max(w - 1, 1), yy * 255 // max(h - 1, 1), (xx + yy) * 3 % 256], -1)
    rgb = np.clip(rgb + rng.integers(-20, 21, rgb.shape), 0, 255).astype(np.uint8)
    assert len(np.unique(rgb.reshape(-1, 3), axis=0)) > 256 or w * h <= 256
    _, _, (f,) = parse_gif(kc.scenes_to_gif([image_scene(rgb)], 1.0, 10))
    table = np.frombuffer(f["table"], np.uint8).reshape(-1, 3)
    assert np.array_equal(table, reference_neuquant(rgb))


def srgb_to_lab(rgb):
    c = rgb.astype(np.float64) / 255.0
    lin = np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
    m = np.array([[0.4124564, 0.3575761, 0.1804375], [0.2126729, 0.7151522, 0.0721750],
                  [0.0193339, 0.1191920, 0.9503041]])
    xyz = lin @ m.T / np.array([0.95047, 1.0, 1.08883])
    f = np.where(xyz > (6 / 29) ** 3, np.cbrt(xyz), xyz / (3 * (6 / 29) ** 2) + 4 / 29)
    return np.stack([116 * f[..., 1] - 16, 500 * (f[..., 0] - f[..., 1]), 200 * (f[..., 1] - f[..., 2])], -1)


def mean_lab_error(a, b):
    return float(np.linalg.norm(srgb_to_lab(a) - srgb_to_lab(b), axis=-1).mean())


def test_quantised_frames_stay_close_to_the_render(capsys):
    scenes = [wave_scene(i, 240.0, 180.0) for i in range(3)]
    data = kc.scenes_to_gif(scenes, 2.0, 10)
    ours, pillow = [], []
    for k, frame in enumerate(pillow_frames(data, "RGB")):
        ref = rendered(scenes[k], 144.0)
        assert len(np.unique(ref.reshape(-1, 3), axis=0)) > 256
        ours.append(mean_lab_error(frame, ref))
        pil = np.asarray(Image.fromarray(ref).quantize(256).convert("RGB"))
        pillow.append(mean_lab_error(pil, ref))
    with capsys.disabled():
        print(f"\n  mean CIELAB error per quantised frame: ours {np.round(ours, 3)}, "
              f"Pillow quantize {np.round(pillow, 3)}")
    # NeuQuant at sample factor 10 learns from a tenth of the pixels; on these frames it
    # stays within a just-noticeable difference of the render on average.
    assert max(ours) < 1.5


# ---- LZW streams ----------------------------------------------------------------------

def lzw_case(kind, n, h, w):
    rng = np.random.default_rng(n * 1000 + h)
    if kind == "random":
        return rng.integers(0, n, (h, w))
    if kind == "runs":
        return np.repeat(rng.integers(0, n, h * w // 37 + 1), 37)[:h * w].reshape(h, w)
    if kind == "ramp":
        return (np.arange(h * w) % n).reshape(h, w)
    return np.zeros((h, w), np.int64)  # one colour


# Few colours grow the code size from 3 bits; random 256-colour frames fill the 4096-code
# table many times over; long runs grow codes slowly; a single colour gives the longest strings.
LZW_CASES = [("random", 4, 30, 40), ("random", 16, 100, 120), ("random", 256, 120, 160),
             ("random", 2, 300, 300), ("runs", 64, 200, 200), ("ramp", 256, 64, 256),
             ("ramp", 5, 90, 91), ("single", 1, 257, 255), ("single", 1, 1, 1)]


@pytest.mark.parametrize("kind, n, h, w", LZW_CASES)
def test_lzw_streams_decode_exactly(kind, n, h, w):
    colours = palette_of(max(n, 1), seed=n)
    idx = lzw_case(kind, n, h, w)
    rgb = colours[idx]
    data = kc.scenes_to_gif([image_scene(rgb)], 1.0, 10)
    _, _, (f,) = parse_gif(data)
    table = np.frombuffer(f["table"], np.uint8).reshape(-1, 3)
    assert np.array_equal(table[frame_indices(f)].reshape(rgb.shape), rgb)
    (frame,) = pillow_frames(data, "RGB")
    assert np.array_equal(frame, rgb)
