#!/usr/bin/env python3
"""Feeds broken copies of data/texts.tsv through the build's own steps and checks that each
one stops the build: the generator refuses a row without one of its three languages and a
key given twice; the compiler refuses a table that lacks a key the code reads (a field of
Texts) or has one it does not know. The real table passes both.

Usage: table_checks.py GENERATOR TABLE SOURCE_DIR CXX
"""
import os
import subprocess
import sys
import tempfile

GENERATOR, TABLE, SOURCE_DIR, CXX = sys.argv[1:5]
failures = []


def generate(rows, folder):
    table = os.path.join(folder, "texts.tsv")
    with open(table, "w", encoding="utf-8", newline="") as f:
        f.write("\n".join(rows) + "\n")
    inc = os.path.join(folder, "i18n", "texts_data.inc")
    os.makedirs(os.path.dirname(inc), exist_ok=True)
    run = subprocess.run([sys.executable, GENERATOR, table, inc], capture_output=True, text=True)
    return run.returncode, run.stderr + run.stdout


def compiles(folder):
    # The generated records shadow the build's own through the first include folder.
    run = subprocess.run([CXX, "-std=c++23", "-fsyntax-only", "-I", folder, "-I", os.path.join(SOURCE_DIR, "src"),
                          os.path.join(SOURCE_DIR, "src", "i18n", "texts.cpp")], capture_output=True, text=True)
    return run.returncode == 0, run.stderr


def check(name, ok, detail=""):
    if not ok:
        failures.append(f"{name}: {detail}")


with open(TABLE, encoding="utf-8", newline="") as f:
    real = f.read().rstrip("\n").split("\n")
header, rows = real[0], real[1:]
index = next(i for i, r in enumerate(rows) if r.startswith("sys_autorun_enabled\t"))

with tempfile.TemporaryDirectory() as tmp:
    code, out = generate(real, tmp)
    check("the real table generates", code == 0, out)
    built, err = compiles(tmp)
    check("the real table compiles", built, err)

    for language, column in (("uk", 1), ("en", 2), ("ru", 3)):
        fields = rows[index].split("\t")
        fields[column] = ""
        code, out = generate([header] + rows[:index] + ["\t".join(fields)] + rows[index + 1:], tmp)
        check(f"a row without {language} is refused", code != 0 and f"has no {language} text" in out, out)
    fields = rows[index].split("\t")
    code, out = generate([header] + rows[:index] + ["\t".join(fields[:3])] + rows[index + 1:], tmp)
    check("a row missing its last column is refused", code != 0 and "fields" in out, out)

    code, out = generate([header] + rows + [rows[index]], tmp)
    check("a key given twice is refused", code != 0 and "duplicate key sys_autorun_enabled" in out, out)

    # Generated fine, but the code reads sys_autorun_enabled: the build must stop.
    code, out = generate([header] + rows[:index] + rows[index + 1:], tmp)
    check("a table without a used key generates", code == 0, out)
    built, err = compiles(tmp)
    check("a table without a key the code reads does not compile", not built and "data/texts.tsv" in err, err[-400:])

    code, out = generate([header] + rows + ["no_such_field\ta\tb\tc"], tmp)
    built, err = compiles(tmp)
    check("a key the code does not know does not compile", code == 0 and not built, out + err[-400:])

    swapped = rows[:]
    swapped[index], swapped[index + 1] = swapped[index + 1], swapped[index]
    code, out = generate([header] + swapped, tmp)
    built, err = compiles(tmp)
    check("rows out of the field order do not compile", code == 0 and not built, out + err[-400:])

for f in failures:
    print("FAILED:", f)
print("table checks:", "all passed" if not failures else f"{len(failures)} failed")
sys.exit(1 if failures else 0)
