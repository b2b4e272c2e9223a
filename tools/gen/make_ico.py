#!/usr/bin/env python3
"""Builds a Windows icon file (.ico) whose images are PNG files, one per size.

Usage: make_ico.py OUTPUT.ico INPUT.png [INPUT.png ...]
Each input must be a square PNG of at most 256 pixels a side; the entries keep the order
given. An ICO holding PNG entries is: a 6-byte header (0, type 1, count), one 16-byte
directory entry per image (width and height with 256 written as 0, no palette, 1 plane,
32 bits per pixel, byte size, file offset), then the PNG files as they are.
"""
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(data: bytes, name: str) -> tuple[int, int]:
    if data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        sys.exit(f"make_ico.py: {name} is not a PNG file")
    width, height = struct.unpack(">II", data[16:24])
    return width, height


def main() -> None:
    if len(sys.argv) < 3:
        sys.exit("usage: make_ico.py OUTPUT.ico INPUT.png [INPUT.png ...]")
    output, inputs = sys.argv[1], sys.argv[2:]
    images = []
    for name in inputs:
        data = open(name, "rb").read()
        width, height = png_size(data, name)
        if width != height or not 1 <= width <= 256:
            sys.exit(f"make_ico.py: {name} is {width}x{height}; icons are square, at most 256 a side")
        images.append((width, data))
    offset = 6 + 16 * len(images)
    header = struct.pack("<HHH", 0, 1, len(images))
    directory = b""
    for width, data in images:
        side = 0 if width == 256 else width
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    tmp = output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(header + directory + b"".join(data for _, data in images))
    import os
    os.replace(tmp, output)


if __name__ == "__main__":
    main()
