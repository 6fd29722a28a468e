#!/usr/bin/env python3
"""Generates a C++ message catalogue from a .msg data file.

Format of the data file (UTF-8), one entry a line:

    NUMBER <TAB> CHINESE <TAB> ENGLISH [<TAB> NAME]

where CHINESE and ENGLISH are each either "-" (no text in that language: the
lookup gives the fallback) or a text in double quotes. A text runs from the
first to the last double quote of its field, so quotes inside belong to the
text. Inside a text only \\r and \\n are escapes; every other backslash is
literal. Blank lines and lines starting with '#' are ignored.

Every text, and each fallback, must be encodable in GBK (code page 936) and
take at most 255 bytes there, as the program's short strings hold them.
Numbers lie in FIRST..LAST and appear once. The output defines
`const orlo::TMessageCatalogue &NAME()`, which the owner declares in a header.

NAME, when given, is what the code calls the number by: CamelCase words that
say what the message says (an identifier, given to one number only). With
--header the generator also writes a header that declares, in NAMESPACE, one
`constexpr uint16_t PREFIX + NAME = NUMBER` for each named entry, so that code
looks a text up by its name instead of a bare number. The header is rewritten
only when the names change, so that an edit to a text recompiles nothing but
the table.

Texts that code walks through as a run (the items of a list box, the
columns of a table) are marked as elements of an array: NAME[INDEX] in the
last field, beside the entry's own name if it has one, separated by a blank
(`1221 ... Ports PeripheralPages[0]`). Each array's indexes run from 0 up
without a gap, and the header declares
`constexpr std::array<uint16_t, N> PREFIX + NAME` of the numbers in index
order, so that no code counts on the order of the catalogue.

Usage: msggen.py INPUT OUTPUT --name NAME --first N --last N
                 --zh-fallback TEXT --en-fallback TEXT
                 [--header HEADER [--namespace NAMESPACE] [--prefix PREFIX]]
"""
import argparse
import os
import re


def parse_text(field, where):
    if field == "-":
        return None
    if len(field) < 2 or field[0] != '"' or field[-1] != '"':
        raise SystemExit(f"{where}: a text must be '-' or stand in double quotes: {field!r}")
    body = field[1:-1]
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body) and body[i + 1] in "rn":
            out.append("\r" if body[i + 1] == "r" else "\n")
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def check_short_string(text, where):
    try:
        size = len(text.encode("gbk"))
    except UnicodeEncodeError as e:
        raise SystemExit(f"{where}: text has a character without a GBK form: {text[e.start]!r}")
    if size > 255:
        raise SystemExit(f"{where}: text takes {size} bytes in GBK, more than 255")


def c_literal(text):
    if text is None:
        return "nullptr"
    data = text.encode("utf-8")
    parts = []
    for b in data:
        if b == 0x22:
            parts.append('\\"')
        elif b == 0x5C:
            parts.append("\\\\")
        elif 0x20 <= b < 0x7F and b != 0x3F:  # '?' escaped against trigraphs
            parts.append(chr(b))
        else:
            parts.append("\\%03o" % b)
    return '"' + "".join(parts) + '"'


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("input")
    ap.add_argument("output")
    ap.add_argument("--name", required=True)
    ap.add_argument("--first", type=int, required=True)
    ap.add_argument("--last", type=int, required=True)
    ap.add_argument("--zh-fallback", required=True)
    ap.add_argument("--en-fallback", required=True)
    ap.add_argument("--header")
    ap.add_argument("--namespace", default="orlo")
    ap.add_argument("--prefix", default="Msg")
    a = ap.parse_args()
    if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", a.name):
        raise SystemExit(f"--name must be a C++ identifier: {a.name!r}")
    if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*", a.namespace):
        raise SystemExit(f"--namespace must be a C++ namespace name: {a.namespace!r}")
    if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", a.prefix):
        raise SystemExit(f"--prefix must start a C++ identifier: {a.prefix!r}")
    if not 0 <= a.first <= a.last <= 65535:
        raise SystemExit(f"bad number range {a.first}..{a.last}")
    check_short_string(a.zh_fallback, "--zh-fallback")
    check_short_string(a.en_fallback, "--en-fallback")

    entries = {}
    names = {}
    arrays = {}
    with open(a.input, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n").rstrip("\r")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            fields = line.split("\t")
            where = f"{a.input}:{lineno}"
            if len(fields) not in (3, 4):
                raise SystemExit(f"{where}: expected NUMBER<TAB>CHINESE<TAB>ENGLISH[<TAB>NAME]")
            try:
                number = int(fields[0])
            except ValueError:
                raise SystemExit(f"{where}: bad number {fields[0]!r}")
            if not a.first <= number <= a.last:
                raise SystemExit(f"{where}: number {number} outside {a.first}..{a.last}")
            if number in entries:
                raise SystemExit(f"{where}: number {number} given twice")
            zh = parse_text(fields[1], where)
            en = parse_text(fields[2], where)
            for t in (zh, en):
                if t is not None:
                    check_short_string(t, where)
            entries[number] = (zh, en)
            if len(fields) == 4:
                read_names(fields[3], number, where, names, arrays)

    # Written beside the output and renamed, so that a failed run leaves no half table.
    partial = a.output + ".partial"
    with open(partial, "w", encoding="utf-8") as out:
        out.write("// Generated by tools/msggen/msggen.py from %s. Do not edit.\n" % a.input.split("/")[-1])
        out.write('#include "common/Messages.h"\n\nnamespace orlo {\n\nnamespace {\n')
        out.write("const TMessageEntry kEntries[] = {\n")
        for number in sorted(entries):
            zh, en = entries[number]
            out.write("    {%d, %s, %s},\n" % (number, c_literal(zh), c_literal(en)))
        if not entries:
            out.write("    {0, nullptr, nullptr},\n")
        out.write("};\n} // namespace\n\n")
        count = len(entries)
        out.write("const TMessageCatalogue &%s()\n{\n" % a.name)
        out.write("    static const TMessageCatalogue catalogue(kEntries, %d, %d, %d, %s, %s);\n"
                  % (count, a.first, a.last, c_literal(a.zh_fallback), c_literal(a.en_fallback)))
        out.write("    return catalogue;\n}\n\n} // namespace orlo\n")
    for name, elements in arrays.items():
        if name in names:
            raise SystemExit(f"{a.input}: {name} names both the number {names[name]} and an array")
        gaps = [i for i in range(max(elements) + 1) if i not in elements]
        if gaps:
            raise SystemExit(f"{a.input}: array {name} has no element {gaps[0]}")
    if a.header:
        write_header(a, names, arrays)
    os.replace(partial, a.output)


def read_names(field, number, where, names, arrays):
    """The entry's own name and its places in arrays, from the last field."""
    own = None
    for token in field.split(" "):
        m = re.fullmatch(r"([A-Z][A-Za-z0-9]*)(?:\[(0|[1-9][0-9]{0,3})\])?", token)
        if not m:
            raise SystemExit(f"{where}: a name is a CamelCase identifier, an array's element "
                             f"NAME[INDEX]: {token!r}")
        name, index = m.group(1), m.group(2)
        if index is None:
            if own is not None:
                raise SystemExit(f"{where}: two names for one number: {own} and {name}")
            if name in names:
                raise SystemExit(f"{where}: name {name} already names {names[name]}")
            own = name
            names[name] = number
        else:
            elements = arrays.setdefault(name, {})
            if int(index) in elements:
                raise SystemExit(f"{where}: {name}[{index}] already is {elements[int(index)]}")
            elements[int(index)] = number


def write_header(a, names, arrays):
    text = "#pragma once\n"
    text += "// Generated by tools/msggen/msggen.py from %s. Do not edit.\n" % a.input.split("/")[-1]
    text += "// The numbers of the catalogue %s() by name.\n" % a.name
    text += "#include <array>\n" if arrays else ""
    text += "#include <cstdint>\n\nnamespace %s {\n\n" % a.namespace
    for name, number in sorted(names.items(), key=lambda item: item[1]):
        text += "inline constexpr uint16_t %s%s = %d;\n" % (a.prefix, name, number)
    if arrays:
        text += "\n// Runs of texts that code walks through, in their order there.\n"
    for name, elements in sorted(arrays.items(), key=lambda item: (min(item[1].values()), item[0])):
        numbers = ", ".join(str(elements[i]) for i in range(len(elements)))
        text += "inline constexpr std::array<uint16_t, %d> %s%s = {%s};\n" % (len(elements), a.prefix, name, numbers)
    text += "\n} // namespace %s\n" % a.namespace
    try:
        with open(a.header, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    partial = a.header + ".partial"
    with open(partial, "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(partial, a.header)


if __name__ == "__main__":
    main()
