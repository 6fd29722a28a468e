#!/usr/bin/env python3
"""Writes the chip definition file CPUSTC1T.INI from the family tables.

Each chip of chips.txt gets one section: the 8051 core table followed by its
family's table (families/<family>.txt), so that a family's registers are
written once, then the chip's own tables (chips/<table>.txt) where its line
of chips.txt names them: "FAMILY + TABLE ...: NAME ...". A name or a
register's address that one table of a section holds and another repeats is
refused, and so is a chip table that no chip uses.

    chipdefs.py [--output FILE]    write the file (default: stdout)
    chipdefs.py --check FILE       exit 1 when FILE differs from what would be written
    --tables DIR                   read chips.txt and the tables from DIR (default: beside this script)

Table lines: KIND NAME ADDR [CONTROL], KIND BYTE, WORD, SBIT, BIT or CONSTANT,
ADDR hexadecimal without suffix, CONTROL SYMBOL, DISPLAY or SYMBOL+DISPLAY
(the default). "#" starts a comment line.
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
KINDS = ("CONSTANT", "BYTE", "WORD", "SBIT", "BIT")
CONTROLS = ("SYMBOL", "DISPLAY", "SYMBOL+DISPLAY")


class TableError(Exception):
    pass


def read_table(path, root):
    entries = []
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            words = line.split()
            where = "%s:%d" % (os.path.relpath(path, root), number)
            if len(words) not in (3, 4):
                raise TableError(where + ": expected KIND NAME ADDR [CONTROL]")
            kind, name, addr = words[0], words[1].upper(), words[2].upper()
            control = words[3] if len(words) == 4 else "SYMBOL+DISPLAY"
            if kind not in KINDS:
                raise TableError(where + ": unknown kind " + kind)
            if control not in CONTROLS:
                raise TableError(where + ": unknown control " + control)
            if len(name) > 20:
                raise TableError(where + ": name longer than 20 characters")
            try:
                value = int(addr, 16)
            except ValueError:
                raise TableError(where + ": address is not hexadecimal")
            if kind in ("BYTE", "WORD", "SBIT") and value > 0xFF:
                raise TableError(where + ": address beyond FF")
            if kind == "BIT" and (value > 0xFFFF or (value & 0xFF) > 7):
                raise TableError(where + ": bit address is not byte * 256 + bit 0-7")
            entries.append((kind, name, value, control, where))
    return entries


def read_chips(path):
    chips = []
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            head, _, names = line.partition(":")
            family, *own = [word.strip() for word in head.split("+")]
            if not names.split() or not family or not all(own):
                raise TableError("chips.txt:%d: expected FAMILY [+ TABLE ...]: NAME ..." % number)
            for name in names.split():
                chips.append((name, family, tuple(own)))
    return chips


def check_section(chip, entries):
    names = {}
    registers = {}
    for kind, name, value, _, where in entries:
        if name in names:
            raise TableError("%s: %s is defined twice in the section of %s (first at %s)"
                             % (where, name, chip, names[name]))
        names[name] = where
        if kind in ("BYTE", "WORD"):
            if value in registers:
                raise TableError("%s: address %02X holds %s too in the section of %s"
                                 % (where, value, registers[value], chip))
            registers[value] = name


def generate(root=HERE):
    core = read_table(os.path.join(root, "families", "core8051.txt"), root)
    families = {}
    own_tables = {}
    out = [
        "; Chip definition file: the special function registers and bits of each chip.",
        "; Written by tools/chipdefs/chipdefs.py from its family tables; change those",
        "; and run the generator again rather than editing this file.",
        "; Lines: NAME ADDR TYPE CONTROL (ADDR hexadecimal without suffix).",
    ]
    seen = set()
    for chip, family, own in read_chips(os.path.join(root, "chips.txt")):
        if chip in seen:
            raise TableError("chip %s is listed twice" % chip)
        seen.add(chip)
        if family not in families:
            families[family] = read_table(os.path.join(root, "families", family + ".txt"), root)
        entries = core + families[family]
        for table in own:
            if table not in own_tables:
                own_tables[table] = read_table(os.path.join(root, "chips", table + ".txt"), root)
            entries = entries + own_tables[table]
        check_section(chip, entries)
        out.append("")
        out.append("[%s]" % chip)
        for kind, name, value, control, _ in entries:
            width = 2 if value <= 0xFF else 4
            out.append("%-20s %-6s %-8s %s" % (name, "%0*X" % (width, value), kind, control))
    chips_dir = os.path.join(root, "chips")
    unused = sorted(name[:-4] for name in (os.listdir(chips_dir) if os.path.isdir(chips_dir) else [])
                    if name.endswith(".txt") and name[:-4] not in own_tables)
    if unused:
        raise TableError("chips/%s.txt is the table of no chip in chips.txt" % unused[0])
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output")
    parser.add_argument("--check")
    parser.add_argument("--tables", default=HERE)
    args = parser.parse_args()
    try:
        text = generate(args.tables)
    except (TableError, OSError) as e:
        print("chipdefs: %s" % e, file=sys.stderr)
        return 2
    if args.check:
        with open(args.check, encoding="ascii") as f:
            if f.read() != text:
                print("chipdefs: %s is not up to date; run tools/chipdefs/chipdefs.py --output %s"
                      % (args.check, args.check), file=sys.stderr)
                return 1
        return 0
    if args.output:
        tmp = args.output + ".tmp"
        with open(tmp, "w", encoding="ascii", newline="\n") as f:
            f.write(text)
        os.replace(tmp, args.output)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
