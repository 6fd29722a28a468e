#!/usr/bin/env python3
"""The README's command-line recipes run as written.

Each block runs in bash in a folder of its own whose build/bin is this
build's, with its own HOME, XDG folders and port folder: the assembler's
command line (on the README's BLINK.ASM), the sdcc recipe (on the README's
prog.c; skipped without sdcc), Tessio's pod on the command line, the two
driver-host scripts (on the first recipe's BLINK.HEX; the analyser's window
on Qt's offscreen platform), the installer's Keil host (its last line starts
a stand-in for the installer's window, which checks the host the lines
made) and the HEX file for s51 (skipped without s51). Every command must
succeed, and what the comments say they print must be printed.

  readme_commands_test.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def block_after(readme, heading, lang):
    at = readme.index(heading)
    match = re.compile(r"```%s\n(.*?)```" % lang, re.S).search(readme, at)
    if not match:
        sys.exit("no %s block after %r" % (lang, heading))
    return match.group(1)


def run_block(build, name, script, files, timeout=300, env_extra=None, stand_ins=None):
    """Runs script in a fresh folder holding files; gives (output, failure).
    stand_ins: build/bin programs replaced by these scripts (name: text)."""
    with tempfile.TemporaryDirectory() as work:
        home, data, run, ports = (os.path.join(work, d) for d in ("home", "data", "run", "ports"))
        for d in (home, data, run, ports):
            os.makedirs(d, mode=0o700)
        tree = os.path.join(work, "tree")
        os.makedirs(os.path.join(tree, "build"))
        real_bin = os.path.join(build, "bin")
        if stand_ins:
            # The build's programs and libraries, but for the stand-ins.
            tree_bin = os.path.join(tree, "build", "bin")
            os.makedirs(tree_bin)
            for entry in os.listdir(real_bin):
                if entry not in stand_ins:
                    os.symlink(os.path.join(real_bin, entry), os.path.join(tree_bin, entry))
            for entry, text in stand_ins.items():
                with open(os.path.join(tree_bin, entry), "w") as f:
                    f.write(text)
                os.chmod(os.path.join(tree_bin, entry), 0o755)
        else:
            os.symlink(real_bin, os.path.join(tree, "build", "bin"))
        for file, text in files.items():
            with open(os.path.join(tree, file), "w") as f:
                f.write(text)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("XDG_") and k not in ("ORLO_PORT_DIR", "ORLO_PORT")}
        env.update(HOME=home, XDG_DATA_HOME=data, XDG_RUNTIME_DIR=run, ORLO_PORT_DIR=ports)
        env.update(env_extra or {})
        # A pod the block starts and does not stop ends with the script (and
        # is a failure: the block's wait would not return).
        full = "set -euo pipefail\ntrap 'kill $(jobs -p) 2>/dev/null || true' EXIT\n" + script + \
               "\nwait || true\necho BLOCK-ENDED\n"
        try:
            done = subprocess.run(["bash", "-c", full], cwd=tree, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout)
        except subprocess.TimeoutExpired as e:
            out = e.stdout.decode(errors="replace") if isinstance(e.stdout, bytes) else (e.stdout or "")
            return out, "%s: a time-out (%d s); a pod left running?" % (name, timeout)
        print("=== %s\n%s" % (name, done.stdout))
        if done.returncode != 0 or "BLOCK-ENDED" not in done.stdout:
            return done.stdout, "%s: ended with exit code %d" % (name, done.returncode)
        return done.stdout, None


def main():
    source, build = (os.path.abspath(a) for a in sys.argv[1:3])
    readme = open(os.path.join(source, "README.md"), encoding="utf-8").read()
    failures = []

    def expect(what, ok):
        if not ok:
            failures.append(what)

    # The assembler's command line, on the first recipe's program.
    blink = block_after(readme, "### A first assembler program", "asm")
    asm = block_after(readme, "The same source assembles on the command line", "sh")
    out, failed = run_block(build, "assembler", asm, {"BLINK.ASM": blink})
    expect(failed, failed is None)
    expect("assembler: the run stops at 0105H", "STOP breakpoint\nPC=0105 " in out)

    # The sdcc recipe, on the prog.c it shows.
    if shutil.which("sdcc"):
        program = block_after(readme, "### A C program with sdcc", "c")
        commands = block_after(readme, "The same files answer on the command line", "sh")
        out, failed = run_block(build, "sdcc", commands, {"prog.c": program})
        expect(failed, failed is None)
        # What the comments say the commands print.
        said = re.search(r'# "(  \d+ [0-9A-F]{4})": line (\d+) starts at ([0-9A-F]{4})H', commands)
        expect("sdcc: the omf command's comment names a line and its address", said)
        if said:
            expect("sdcc: orlotool omf prints %r" % said.group(1), said.group(1) + "\n" in out)
            expect("sdcc: the run stops at %sH" % said.group(3), "STOP breakpoint\nPC=%s " % said.group(3) in out)
            expect("sdcc: the run's --break is the line's address", "--break " + said.group(3) in commands)
    else:
        print("sdcc is not installed: the sdcc recipe is not run")

    # Tessio's pod on the command line: the capture names the port it read
    # and holds the signal's records; the block stops its pod.
    tessio = block_after(readme, "### The logic analyser and signal generator: Tessio", "sh")
    tessio = block_after(readme, "Without the script:", "sh")
    out, failed = run_block(build, "Tessio's pod", tessio, {})
    expect(failed, failed is None)
    expect("Tessio's pod: capture names its port", re.search(r"^port: \d+ ", out, re.M))
    expect("Tessio's pod: the capture's records", re.search(r"^records \d+ trigger \d+$", out, re.M))

    # The first recipe's BLINK.HEX, as its command line makes it, for the
    # recipes that load it.
    make_blink = [l.split("#")[0].strip() for l in asm.splitlines() if "orlotool asm" in l][0] + "\n"

    # The driver library under the test host, with BLINK.HEX.
    host = block_after(readme, "### A driver library under a host", "sh")
    out, failed = run_block(build, "driver host", make_blink + host, {"BLINK.ASM": blink})
    expect(failed, failed is None)
    expect("driver host: BLINK.HEX loads", re.search(r"^load range 0000 length \d+ result=0$", out, re.M))
    expect("driver host: the run stops at START (0100H)", "go result=0 pc=FF000100" in out)
    expect("driver host: no failure", "error:" not in out)

    # The analyser that the library carries, its window on Qt's offscreen
    # platform.
    analyser = block_after(readme, "With the option text `-WL2`", "sh")
    out, failed = run_block(build, "driver host's analyser", analyser, {},
                            env_extra={"QT_QPA_PLATFORM": "offscreen"})
    expect(failed, failed is None)
    expect("driver host's analyser: the window's controls", re.search(r"^control \w+ enabled=", out, re.M))
    expect("driver host's analyser: the capture was read out", 'pod-wait found "RX 3.98 len"' in out)

    # The installer and a Keil host: the lines as written, the installer's
    # window a stand-in that checks the host they made (a private folder
    # whose Keil folder holds C51/BIN/C51.EXE and TOOLS.INI's driver line).
    keil = block_after(readme, "### The installer and a Keil host", "sh")
    keil = block_after(readme, "numbered driver lines (`TDRV0=...`)", "sh")
    checker = """#!/usr/bin/env bash
set -eu
root="$ORLO_KEIL_ROOTS"
[ -O "$root" ] && [ "$(stat -c %a "$root")" = 700 ] || { echo "KEIL-ROOT not private: $root"; exit 1; }
[ -f "$root/Keil/C51/BIN/C51.EXE" ] || { echo "KEIL-ROOT without C51.EXE"; exit 1; }
grep -q '^TDRV0=BIN' "$root/Keil/TOOLS.INI" && grep -q '^\\[C51\\]' "$root/Keil/TOOLS.INI" || { echo "KEIL-ROOT TOOLS.INI"; exit 1; }
echo "KEIL-ROOT OK"
"""
    out, failed = run_block(build, "Keil host", keil, {}, stand_ins={"orlo-install": checker})
    expect(failed, failed is None)
    expect("Keil host: the installer found the host the lines made", "KEIL-ROOT OK" in out)
    expect("Keil host: no shared /tmp folder", "/tmp/keil" not in keil)

    # The HEX file for s51, on BLINK.HEX.
    if shutil.which("s51"):
        hexes = block_after(readme, "### HEX files in other tools", "sh")
        out, failed = run_block(build, "HEX for s51", make_blink + hexes, {"BLINK.ASM": blink})
        expect(failed, failed is None)
        said = re.search(r'# "(\d+ words read from [\w.-]+)"', hexes)
        expect("HEX for s51: the comment says what s51 reads", said)
        if said:
            expect("HEX for s51: s51 prints %r" % said.group(1), said.group(1) in out)
    else:
        print("s51 is not installed: the HEX recipe for s51 is not run")

    for f in failures:
        print("FAILED:", f)
    if failures:
        sys.exit(1)
    print("the README's command-line recipes ran as written")


if __name__ == "__main__":
    main()
