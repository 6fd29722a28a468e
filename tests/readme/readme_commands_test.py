#!/usr/bin/env python3
"""The README's command-line recipes run as written.

Each block runs in bash in a folder of its own whose build/bin is this
build's, with its own HOME, XDG folders and port folder: the assembler's
command line (on the README's BLINK.ASM), the sdcc recipe (on the README's
prog.c; skipped without sdcc) and Tessio's pod on the command line. Every
command must succeed, and what the comments say they print must be printed.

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


def run_block(build, name, script, files, timeout=300):
    """Runs script in a fresh folder holding files; gives (output, failure)."""
    with tempfile.TemporaryDirectory() as work:
        home, data, run, ports = (os.path.join(work, d) for d in ("home", "data", "run", "ports"))
        for d in (home, data, run, ports):
            os.makedirs(d, mode=0o700)
        tree = os.path.join(work, "tree")
        os.makedirs(os.path.join(tree, "build"))
        os.symlink(os.path.join(build, "bin"), os.path.join(tree, "build", "bin"))
        for file, text in files.items():
            with open(os.path.join(tree, file), "w") as f:
                f.write(text)
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k != "ORLO_PORT_DIR"}
        env.update(HOME=home, XDG_DATA_HOME=data, XDG_RUNTIME_DIR=run, ORLO_PORT_DIR=ports)
        # A pod the block starts and does not stop ends with the script (and
        # is a failure: the block's wait would not return).
        full = "set -euo pipefail\ntrap 'kill $(jobs -p) 2>/dev/null || true' EXIT\n" + script + \
               "\nwait || true\necho BLOCK-ENDED\n"
        try:
            done = subprocess.run(["bash", "-c", full], cwd=tree, env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, timeout=timeout)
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

    for f in failures:
        print("FAILED:", f)
    if failures:
        sys.exit(1)
    print("the README's command-line recipes ran as written")


if __name__ == "__main__":
    main()
