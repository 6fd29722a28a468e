#!/usr/bin/env python3
"""The README's first command builds every program its recipes call.

`bash scripts/run.sh` runs as a user runs it, in a copy of its folder whose
setup step does nothing (the real build step stays), on a build folder that
does not exist yet, with a stand-in for cmake on PATH that records what it is
asked to build (and builds nothing). The targets it was asked for must
produce, in this build tree's ninja graph, every build/bin/... program the
README names (benchmarks aside) and the driver libraries the recipes load.

  readme_programs_test.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

STAND_IN = """#!/usr/bin/env bash
printf '%s\\n' "$*" >> "$ORLO_TEST_CMAKE_LOG"
"""


def main():
    source, build = (os.path.abspath(a) for a in sys.argv[1:3])
    readme = open(os.path.join(source, "README.md"), encoding="utf-8").read()
    named = sorted({n for n in re.findall(r"build/bin/([A-Za-z0-9_-][A-Za-z0-9_.-]*)", readme) if not n.startswith("bench_")})
    if "OrloSTC" not in named or "orlotool" not in named:
        sys.exit("the README names no build/bin programs any more: %s" % named)
    wanted = ["bin/" + n for n in named]
    # orlo-agdihost loads the driver libraries from lib/, the installer
    # registers the copies beside it in bin/.
    for lib in sorted(set(re.findall(r"\blib(VSK_[A-Z0-9]+)\.so\b", readme))):
        wanted += ["lib/lib%s.so" % lib, "bin/lib%s.so" % lib]

    with tempfile.TemporaryDirectory() as work:
        scripts = os.path.join(work, "tree", "scripts")
        os.makedirs(scripts)
        for step in ("run.sh", "build.sh"):
            shutil.copy(os.path.join(source, "scripts", step), scripts)
        with open(os.path.join(scripts, "setup.sh"), "w") as f:
            f.write("exit 0\n")
        stand_ins = os.path.join(work, "path")
        os.mkdir(stand_ins)
        cmake = os.path.join(stand_ins, "cmake")
        with open(cmake, "w") as f:
            f.write(STAND_IN)
        os.chmod(cmake, 0o755)
        log = os.path.join(work, "cmake.log")
        env = dict(os.environ, PATH=stand_ins + os.pathsep + os.environ["PATH"], ORLO_TEST_CMAKE_LOG=log,
                   ORLO_DEMO_DIR=os.path.join(work, "demo"))
        env.pop("ORLO_BUILD_DIR", None)
        # Nothing is built, so the program it would start is not there: the
        # script ends there, after its build step.
        r = subprocess.run(["bash", os.path.join(scripts, "run.sh")], env=env, capture_output=True,
                           text=True, stdin=subprocess.DEVNULL, timeout=600)
        calls = open(log).read().splitlines() if os.path.exists(log) else []
    builds = [shlex.split(c) for c in calls if c.startswith("--build")]
    if not builds:
        sys.exit("scripts/run.sh asked cmake for no build (exit code %d):\n%s%s" % (r.returncode, r.stdout, r.stderr))
    targets = []
    for words in builds:
        targets += [words[i + 1] for i, w in enumerate(words) if w == "--target" and i + 1 < len(words)]
    if not targets:
        # A build without --target builds everything, tests and benchmarks too.
        sys.exit("scripts/run.sh builds the whole tree, not the suite's programs: cmake %s" % calls)

    # Every file that building those targets makes or reads, from ninja's
    # graph of the build.
    q = subprocess.run(["ninja", "-C", build, "-t", "graph"] + targets, capture_output=True, text=True)
    if q.returncode != 0:
        sys.exit("ninja does not know the targets %s:\n%s%s" % (targets, q.stdout, q.stderr))
    produced = set(re.findall(r'label="([^"]*)"', q.stdout))
    missing = [w for w in wanted if w not in produced]
    if missing:
        sys.exit("the README calls %s, which `bash scripts/run.sh` (targets %s) does not build" %
                 (", ".join("build/" + m for m in missing), " ".join(targets)))
    print("scripts/run.sh builds %s: every one of %s" % (" ".join(targets), ", ".join(wanted)))


if __name__ == "__main__":
    main()
