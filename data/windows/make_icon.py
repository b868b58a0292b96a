#!/usr/bin/env python3
"""Writes data/windows/zephrel.ico from data/icons/zephrel.svg (run it again after the SVG changes).

Each size is drawn by rsvg-convert (package librsvg2-bin) and stored as PNG, which Windows reads in
icon files since Vista: 16, 20, 24, 32, 40, 48 and 64 for the taskbar and title bar at every scale
up to 200 %, 256 for Explorer's large views.
"""
import pathlib
import struct
import subprocess

SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
here = pathlib.Path(__file__).resolve().parent
svg = here.parent / "icons" / "zephrel.svg"

images = [subprocess.run(["rsvg-convert", "-w", str(s), "-h", str(s), str(svg)], check=True,
                         capture_output=True).stdout for s in SIZES]
header = struct.pack("<HHH", 0, 1, len(images))
offset = len(header) + 16 * len(images)
entries = b""
for size, png in zip(SIZES, images):
    side = 0 if size == 256 else size  # 0 stands for 256
    entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset)
    offset += len(png)
(here / "zephrel.ico").write_bytes(header + entries + b"".join(images))
