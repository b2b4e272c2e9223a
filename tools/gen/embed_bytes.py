#!/usr/bin/env python3
"""Turns a file into a C++ include holding its bytes as one array.

Usage: embed_bytes.py INPUT NAME OUTPUT_INC
The include defines `inline constexpr unsigned char NAME[] = {...};`.
"""
import os
import sys


def main() -> None:
    if len(sys.argv) != 4:
        sys.exit("usage: embed_bytes.py INPUT NAME OUTPUT_INC")
    source, name, output = sys.argv[1:]
    data = open(source, "rb").read()
    if not data:
        sys.exit(f"embed_bytes.py: {source} is empty")
    lines = [f"// Generated from {os.path.basename(source)}; do not edit.",
             f"inline constexpr unsigned char {name}[] = {{"]
    for i in range(0, len(data), 24):
        lines.append("  " + ",".join(str(b) for b in data[i:i + 24]) + ",")
    lines.append("};")
    os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
    tmp = output + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, output)


if __name__ == "__main__":
    main()
