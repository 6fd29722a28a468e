#!/usr/bin/env python3
"""Writes one 8051 program of 38,800 lines in two dialects: PROGRAM.ASM for
the built-in assembler and program.s for sdas8051 (same code bytes). Used by
bench_tool_asm to compare the two assemblers as whole processes.

usage: gen-asm-program.py OUTDIR [BLOCKS]   (ten lines a block, 3880 blocks)
"""
import os
import sys


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    out = sys.argv[1]
    blocks = int(sys.argv[2]) if len(sys.argv) > 2 else 3880
    os.makedirs(out, exist_ok=True)
    ours = ["; generated program\n", "\tORG 0\n"]
    theirs = ["; generated program\n", "\t.area CODE (ABS)\n", "\t.org 0\n"]
    for i in range(blocks):
        sym = 0x30 + (i & 0x3F)
        n = i & 0xFF
        r = i & 7
        dp = (i * 3) & 0xFFFF
        # Sixteen code bytes a block: 3880 blocks fill 62,080 bytes.
        ours.append(
            f"; block {i}\n"
            f"SY{i}\tEQU\t0{sym:02X}H\n"
            f"LP{i}:\tMOV A,#{n}\n"
            f"\tADD A,SY{i}\n"
            f"\tMOV R{r},A\n"
            f"\tJNZ FW{i}\t; forward\n"
            f"\tDJNZ R7,LP{i}\n"
            f"FW{i}:\tMOV DPTR,#0{dp:04X}H\n"
            f"\tMOVX A,@DPTR\n"
            f"\tCJNE A,#5,LP{i}\n")
        theirs.append(
            f"; block {i}\n"
            f"SY{i}\t=\t0x{sym:02X}\n"
            f"LP{i}:\tmov a,#{n}\n"
            f"\tadd a,SY{i}\n"
            f"\tmov r{r},a\n"
            f"\tjnz FW{i}\t; forward\n"
            f"\tdjnz r7,LP{i}\n"
            f"FW{i}:\tmov dptr,#0x{dp:04X}\n"
            f"\tmovx a,@dptr\n"
            f"\tcjne a,#5,LP{i}\n")
    ours.append("\tEND\n")
    with open(os.path.join(out, "PROGRAM.ASM"), "w") as f:
        f.write("".join(ours))
    with open(os.path.join(out, "program.s"), "w") as f:
        f.write("".join(theirs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
