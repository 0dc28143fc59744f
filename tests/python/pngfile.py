"""A small independent PNG reader for the tests: chunks, filter bytes and pixels."""
import struct
import zlib

import numpy as np


def chunks(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, out = 8, []
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8].decode("ascii")
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert crc == zlib.crc32(data[pos + 4:pos + 8 + length]), kind
        out.append((kind, body))
        pos += 12 + length
    return out


def header(data):
    ihdr = dict(chunks(data))["IHDR"]
    return struct.unpack(">IIBBBBB", ihdr)


def phys(data):
    return struct.unpack(">IIB", dict(chunks(data))["pHYs"])


def filtered_stream(data):
    idat = b"".join(body for kind, body in chunks(data) if kind == "IDAT")
    return zlib.decompress(idat)


def filter_types(data):
    width, height = header(data)[:2]
    raw = filtered_stream(data)
    stride = width * 4 + 1
    return [raw[r * stride] for r in range(height)]


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def pixels(data):
    """Decodes the RGBA8 pixels by undoing each row's filter (straightforward loops)."""
    width, height, depth, ctype = header(data)[:4]
    assert (depth, ctype) == (8, 6)
    raw = filtered_stream(data)
    stride = width * 4
    out = bytearray(stride * height)
    prev = bytearray(stride)
    for r in range(height):
        kind = raw[r * (stride + 1)]
        row = bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - 4] if i >= 4 else 0
            up = prev[i]
            ul = prev[i - 4] if i >= 4 else 0
            pred = [0, left, up, (left + up) // 2, _paeth(left, up, ul)][kind]
            row[i] = (row[i] + pred) & 0xFF
        out[r * stride:(r + 1) * stride] = row
        prev = row
    return np.frombuffer(bytes(out), np.uint8).reshape(height, width, 4)
