#!/usr/bin/env python3
"""Turns data/vehicles.tsv into the constant vehicle table the memory reader compiles in.

Usage: vehicle_table.py INPUT_TSV OUTPUT_INC

Each row becomes {code, display name, short name, packed} where packed holds tier in the
lowest byte, then class code, nation code and flag. Row order is kept: the name lookups
give a shared name to the earliest row.
"""
import sys

HEADER = ["code", "display_name", "short_name", "tier", "class", "nation", "flag"]


def fail(message: str) -> None:
    sys.exit("vehicle_table.py: " + message)


def c_string(text: str) -> str:
    """A C++ narrow string literal holding the UTF-8 bytes of text (octal escapes never
    swallow the following characters)."""
    out = ['"']
    for b in text.encode("utf-8"):
        if b in (0x22, 0x5C) or b < 0x20 or b >= 0x7F:
            out.append("\\%03o" % b)
        else:
            out.append(chr(b))
    out.append('"')
    return "".join(out)


def number(text: str, low: int, high: int, what: str, line: int) -> int:
    try:
        value = int(text)
    except ValueError:
        fail(f"line {line}: {what} {text!r} is not a number")
    if not low <= value <= high:
        fail(f"line {line}: {what} {value} outside {low}..{high}")
    return value


def main() -> None:
    if len(sys.argv) != 3:
        fail("usage: vehicle_table.py INPUT_TSV OUTPUT_INC")
    with open(sys.argv[1], encoding="utf-8", newline="") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if not lines or lines[0].rstrip("\r").split("\t") != HEADER:
        fail("unexpected header line")
    rows = []
    seen = set()
    for number_, line in enumerate(lines[1:], 2):
        fields = line.rstrip("\r").split("\t")
        if len(fields) != len(HEADER):
            fail(f"line {number_}: {len(fields)} fields")
        code, display, short = fields[0], fields[1], fields[2]
        if not code or not display or not short:
            fail(f"line {number_}: empty text field")
        if code in seen:
            fail(f"line {number_}: duplicate code {code}")
        seen.add(code)
        if len(short) > 10:
            fail(f"line {number_}: short name {short!r} longer than 10 characters")
        tier = number(fields[3], 1, 10, "tier", number_)
        cls = number(fields[4], 0, 3, "class", number_)
        nation = number(fields[5], 0, 8, "nation", number_)
        flag = number(fields[6], 0, 1, "flag", number_)
        packed = tier | (cls << 8) | (nation << 16) | (flag << 24)
        rows.append((code, display, short, packed))
    with open(sys.argv[2], "w", encoding="utf-8", newline="\n") as out:
        out.write("// Generated from data/vehicles.tsv by tools/gen/vehicle_table.py. Do not edit.\n")
        out.write(f"inline constexpr std::size_t kVehicleCount = {len(rows)};\n")
        out.write("inline constexpr VehicleEntry kVehicleRows[kVehicleCount] = {\n")
        for code, display, short, packed in rows:
            out.write(f"    {{{c_string(code)}, {c_string(display)}, {c_string(short)}, 0x{packed:08X}ULL}},\n")
        out.write("};\n")


if __name__ == "__main__":
    main()
