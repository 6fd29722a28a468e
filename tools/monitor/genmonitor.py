#!/usr/bin/env python3
"""Makes the monitor records that the program carries.

The monitor template (monitor.asm) is assembled with sdas8051 and linked with
sdld once per record, filling the two 512-byte flash sectors that end at the
chip's highest code address (erasing the user's sectors never touches it). Each record is 1286 bytes, numbers big-endian:

  MonitorStart, MonitorEnd, BreakEntry, the code, the pin patch list
  (0-terminated), ClockPatchA, ClockPatchB, ClockPatchC, two unused bytes,
  the vector-less list (0-terminated), the entry list (0-terminated, command
  64 + n for the n-th entry), StubBase, the 128-byte SFR access map
  (bit 0 read stub, bit 1 write stub), zeros to the end.

Chips that share a record (indexes n and n + 9 for n = 0..8, 18/30, 19/31,
20/32, 23/25, 24/26) get it placed under the lower of their top addresses.

Usage: genmonitor.py [--root DIR] [--out FILE]
The output is a C++ initializer list included by podproto/MonitorRecords.cpp.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

RECORD_SIZE = 1286

# SFRs the monitor serves through its halt frame, the halt state, SP
# commands or not at all (the core's private state): no stubs.
# The IAP registers belong to the monitor's flash programming.
NO_STUB = {0x81, 0x82, 0x83, 0x87, 0x88, 0xA8, 0xD0, 0xD8, 0xE0, 0xFC, 0xFD, 0xFE, 0xFF,
           0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7}
# The monitor fills whole flash sectors at the top of the chip.
SECTOR = 512
MONITOR_SIZE = 2 * SECTOR

# Entry list: label of the routine serving command 64 + n.
ENTRIES = ["ent_idle", "ent_reti", "ent_stop", "ent_setsp", "ent_sfr", "ent_rdi", "ent_wri", "ent_rdx",
           "ent_wrx", "ent_idle", "ent_wrp", "ent_query", "ent_prog", "ent_erase", "ent_resb", "ent_ress"]
# The third pin site is the one followed by the port-mode instruction.
PIN_SITES = ["pin_start", "pin_get", "pin_mode", "pin_put", "pin_stop"]
VECTORLESS = ["nov_start", "nov_flag"]


def shared_with(index):
    """The chip index whose record a chip index uses (the record's owner)."""
    if 9 <= index <= 17:
        return index - 9
    return {30: 18, 31: 19, 32: 20, 25: 23, 26: 24}.get(index, index)


def read_chip_table(root):
    text = open(os.path.join(root, "podproto/ChipModels.cpp"), encoding="utf-8").read()
    rows = re.findall(r'\{0, "([^"]*)", 0x([0-9A-Fa-f]+), (0|Pod\((\d)\))\}', text)
    chips = [(name, int(top, 16), int(pod)) for name, top, _, pod in rows if name]
    if len(chips) != 51:
        sys.exit("genmonitor: expected 51 chips in ChipModels.cpp, found %d" % len(chips))
    return chips


def assemble(template, origin, hsfr, stub_sfrs, work, pad=0):
    stub_lines = []
    for sfr in range(0x80, 0x100):
        if sfr in stub_sfrs:
            stub_lines.append("        mov     a,0x%02X\n        ret" % sfr)
            stub_lines.append("        mov     0x%02X,a\n        ret" % sfr)
    source = template.replace("        STUBS", "\n".join(stub_lines))
    source = source.replace("        PAD", "        .ds     %d" % pad if pad else "")
    head = "        .module orlomon\n        .area   MON (ABS)\n        .org    0x%04X\nHSFR    = 0x%02X\n" % (origin, hsfr)
    asm = os.path.join(work, "mon.asm")
    with open(asm, "w") as f:
        f.write(head + source)
    subprocess.run(["sdas8051", "-losw", asm], check=True, cwd=work, stdout=subprocess.DEVNULL)
    subprocess.run(["sdld", "-i", "mon.ihx", "mon.rel"], check=True, cwd=work, stdout=subprocess.DEVNULL)
    code = {}
    for line in open(os.path.join(work, "mon.ihx")):
        line = line.strip()
        n, addr, kind = int(line[1:3], 16), int(line[3:7], 16), int(line[7:9], 16)
        if kind == 0:
            for i in range(n):
                code[addr + i] = int(line[9 + 2 * i:11 + 2 * i], 16)
    symbols = {}
    for name, value in re.findall(r"(\w+)\s+=?\s*([0-9A-F]{6})\s+[RLG]", open(os.path.join(work, "mon.sym")).read()):
        symbols[name] = int(value, 16)
    return code, symbols


def build_record(template, end, hsfr, work):
    stub_sfrs = [s for s in range(0x80, 0x100) if s not in NO_STUB and s != hsfr]
    code, sym = assemble(template, 0, hsfr, stub_sfrs, work)
    size = max(code) + 1
    if size > MONITOR_SIZE:
        sys.exit("genmonitor: the monitor takes %d bytes, more than %d" % (size, MONITOR_SIZE))
    start = end - MONITOR_SIZE + 1
    if start % SECTOR:
        sys.exit("genmonitor: the top %04X does not end a flash sector" % end)
    code, sym = assemble(template, start, hsfr, stub_sfrs, work, MONITOR_SIZE - size)
    if min(code) != start or max(code) != end or sym["mon_end"] != end:
        sys.exit("genmonitor: the monitor does not end at %04X" % end)

    def word(v):
        return [(v >> 8) & 0xFF, v & 0xFF]

    rec = word(start) + word(end) + word(sym["mon_break"])
    rec += [code.get(a, 0xFF) for a in range(start, end + 1)]
    for name in PIN_SITES:
        rec += word(sym[name])
    rec += [0, 0]
    rec += word(sym["clk_a"]) + word(sym["clk_b"]) + word(sym["clk_c"]) + [0, 0]
    for name in VECTORLESS:
        rec += word(sym[name])
    rec += [0, 0]
    for name in ENTRIES:
        rec += word(sym[name])
    rec += [0, 0]
    rec += word(sym["mon_stubs"])
    rec += [3 if s in stub_sfrs else 0 for s in range(0x80, 0x100)]
    if len(rec) > RECORD_SIZE:
        sys.exit("genmonitor: record of %d bytes exceeds %d" % (len(rec), RECORD_SIZE))
    return rec + [0] * (RECORD_SIZE - len(rec))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=os.path.normpath(os.path.join(here, "../..")))
    ap.add_argument("--out", default=None)
    args = ap.parse_args()
    out = args.out or os.path.join(args.root, "data/monitor/MonitorRecords.inc")
    chips = read_chip_table(args.root)
    template = open(os.path.join(here, "monitor.asm"), encoding="utf-8").read()
    lines = ["// Generated by tools/monitor/genmonitor.py from tools/monitor/monitor.asm; do not edit.",
             "// One record per owning chip index: {chip index, {1286 bytes}}."]
    with tempfile.TemporaryDirectory() as work:
        for owner in range(51):
            if shared_with(owner) != owner:
                continue
            users = [i for i in range(51) if shared_with(i) == owner]
            end = min(chips[i][1] for i in users)
            pod = chips[owner][2]
            hsfr = 0xE3 if pod in (3, 4) else 0x97
            rec = build_record(template, end, hsfr, work)
            lines.append("// %s" % ", ".join("%d %s" % (i, chips[i][0]) for i in users))
            lines.append("{%d, {" % owner)
            for i in range(0, RECORD_SIZE, 16):
                lines.append("    " + ", ".join("0x%02X" % b for b in rec[i:i + 16]) + ",")
            lines.append("}},")
    data = "\n".join(lines) + "\n"
    tmp = out + ".tmp"
    with open(tmp, "w") as f:
        f.write(data)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
