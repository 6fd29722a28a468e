#!/usr/bin/env python3
"""scripts/run.sh starts OrloSTC on the demo project the first time only, and
never over a DEMO.ASM of the user's.

Usage: run_script_test.py ORLOSTC SOURCE_DIR

The script runs in a copy of its folder whose setup and build steps do
nothing and whose OrloSTC records its arguments and then runs the real
program with --help added: the real command line writes the demo project
(--demo DIR) and ends before any window opens.
"""
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path


def main():
    orlostc, source = Path(sys.argv[1]), Path(sys.argv[2])
    with tempfile.TemporaryDirectory() as tmp:
        tree = Path(tmp) / "tree"
        (tree / "scripts").mkdir(parents=True)
        shutil.copy(source / "scripts" / "run.sh", tree / "scripts" / "run.sh")
        for step in ("setup.sh", "build.sh"):
            (tree / "scripts" / step).write_text("exit 0\n")
        bin_dir = tree / "build" / "bin"
        bin_dir.mkdir(parents=True)
        calls = Path(tmp) / "calls"
        stand_in = bin_dir / "OrloSTC"
        stand_in.write_text('#!/usr/bin/env bash\nprintf "%s\\n" "$*" >> "{}"\nexec "{}" "$@" --help > /dev/null\n'
                            .format(calls, orlostc))
        stand_in.chmod(0o755)
        demo = Path(tmp) / "demo"
        env = dict(os.environ, ORLO_DEMO_DIR=str(demo), ORLO_BUILD_DIR="build")

        def start():
            r = subprocess.run(["bash", str(tree / "scripts" / "run.sh")], env=env, capture_output=True,
                               text=True, timeout=120)
            if r.returncode != 0:
                sys.exit("run.sh failed ({}): {}{}".format(r.returncode, r.stdout, r.stderr))
            return calls.read_text().splitlines()[-1]

        failures = []
        first = start()
        if first != "--sim --demo {}".format(demo):
            failures.append("first start: OrloSTC " + first)
        if not (demo / "DEMO.PRJ").is_file() or not (demo / "DEMO.ASM").is_file():
            failures.append("first start: no demo project in " + str(demo))
        # Later starts name no project: the IDE opens what it had open last.
        for n in (2, 3):
            later = start()
            if later != "--sim":
                failures.append("start {}: OrloSTC {}".format(n, later))
        # A demo folder removed: the next start writes it again.
        shutil.rmtree(demo)
        again = start()
        if again != "--sim --demo {}".format(demo):
            failures.append("after the demo was removed: OrloSTC " + again)
        # A folder that holds a DEMO.ASM of the user's and no DEMO.PRJ: the
        # start is refused with a word, and the file keeps its text.
        shutil.rmtree(demo)
        demo.mkdir()
        (demo / "DEMO.ASM").write_text("; the user's own program\n")
        r = subprocess.run(["bash", str(tree / "scripts" / "run.sh")], env=env, capture_output=True, text=True,
                           timeout=120)
        if r.returncode == 0:
            failures.append("a DEMO.ASM of the user's: run.sh did not fail")
        if str(demo / "DEMO.ASM") not in r.stderr or "not written over" not in r.stderr:
            failures.append("a DEMO.ASM of the user's: no word of it: " + r.stderr)
        if (demo / "DEMO.ASM").read_text() != "; the user's own program\n":
            failures.append("a DEMO.ASM of the user's was written over")
        if (demo / "DEMO.PRJ").exists():
            failures.append("a DEMO.ASM of the user's: a DEMO.PRJ was written beside it")
        if failures:
            sys.exit("\n".join(failures))
    print("ok")


if __name__ == "__main__":
    main()
