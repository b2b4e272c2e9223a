#!/usr/bin/env python3
"""Turns data/texts.tsv into the three constant text records the i18n library compiles in.

Usage: texts.py INPUT_TSV OUTPUT_INC

The table has one row per field: key, then the Ukrainian, English and Russian texts (the
UiLanguage order). Inside a text, \\n is a line break, \\t a tab and \\\\ a backslash; any
other backslash is refused, so a typo cannot turn into a visible escape. Rows are written
as designated initialisers in table order, so the compiler checks that the table and the
fields of Texts agree in names and order.
"""
import re
import sys

HEADER = ["key", "uk", "en", "ru"]
LANGUAGES = ["uk", "en", "ru"]
KEY = re.compile(r"[a-z][a-z0-9_]*\Z")
ESCAPES = {"n": "\n", "t": "\t", "\\": "\\"}


def fail(message: str) -> None:
    sys.exit("texts.py: " + message)


def unescape(text: str, line: int) -> str:
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            if i + 1 >= len(text) or text[i + 1] not in ESCAPES:
                fail(f"line {line}: unknown escape in {text!r}")
            out.append(ESCAPES[text[i + 1]])
            i += 2
            continue
        if ord(c) < 0x20 or ord(c) == 0x7F:
            fail(f"line {line}: control character U+{ord(c):04X}")
        out.append(c)
        i += 1
    return "".join(out)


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


def read_rows(path: str):
    with open(path, encoding="utf-8", newline="") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if not lines or lines[0].rstrip("\r").split("\t") != HEADER:
        fail("unexpected header line")
    rows = []
    seen = set()
    for number, line in enumerate(lines[1:], 2):
        fields = line.rstrip("\r").split("\t")
        if len(fields) != len(HEADER):
            fail(f"line {number}: {len(fields)} fields, want {len(HEADER)}")
        key = fields[0]
        if not KEY.match(key):
            fail(f"line {number}: bad key {key!r}")
        if key in seen:
            fail(f"line {number}: duplicate key {key}")
        seen.add(key)
        texts = [unescape(t, number) for t in fields[1:]]
        for language, text in zip(LANGUAGES, texts):
            if not text:
                fail(f"line {number}: {key} has no {language} text")
        rows.append((key, texts))
    if not rows:
        fail("no rows")
    return rows


def main() -> None:
    if len(sys.argv) != 3:
        fail("usage: texts.py INPUT_TSV OUTPUT_INC")
    rows = read_rows(sys.argv[1])
    with open(sys.argv[2], "w", encoding="utf-8", newline="\n") as out:
        out.write("// Generated from data/texts.tsv by tools/gen/texts.py. Do not edit.\n")
        out.write(f"inline constexpr std::size_t kGeneratedFieldCount = {len(rows)};\n")
        out.write("inline constexpr Texts kGeneratedRecords[3] = {\n")
        for index, language in enumerate(LANGUAGES):
            out.write(f"    {{  // {language}\n")
            for key, texts in rows:
                out.write(f"        .{key} = {c_string(texts[index])},\n")
            out.write("    },\n")
        out.write("};\n")
        out.write("inline constexpr TextField kGeneratedFields[kGeneratedFieldCount] = {\n")
        for key, _ in rows:
            out.write(f"    {{{c_string(key)}, &Texts::{key}}},\n")
        out.write("};\n")


if __name__ == "__main__":
    main()
