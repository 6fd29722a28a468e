#!/usr/bin/env python3
"""Runs test binaries many times over, several at once, to find the failures
that come once in a hundred runs (a race in a test or in the code).

  scripts/repeat-tests.py [--build DIR] [-n RUNS] [-j AT_ONCE] [-R REGEX] [-L LABEL] [NAME ...] [-- ARG ...]

NAME is a ctest test name (the test binary's name); with no NAME, -R or -L
every test of the build runs. Each is run RUNS times (default 96), AT_ONCE at
a time (default 24), one test after the other, with the command, environment
and time limit ctest gives it (tests marked WM under their own X server). Each
run has its own XDG folders and TMPDIR, so that runs of one binary share no
state. ARGs go to every run (for example --gtest_filter=Suite.*). A failure
(exit code, signal or time-out) is reported with its output, whose whole text
is kept in the work folder that the summary names. Exit code 1 when any run
failed.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

XDG = ("CONFIG", "STATE", "DATA", "CACHE", "RUNTIME")


def ctest_tests(build, args):
    cmd = ["ctest", "--show-only=json-v1"]
    if args.regex:
        cmd += ["-R", args.regex]
    if args.label:
        cmd += ["-L", args.label]
    out = subprocess.run(cmd, cwd=build, check=True, capture_output=True, text=True).stdout
    tests = []
    for t in json.loads(out)["tests"]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        tests.append({
            "name": t["name"],
            "command": t.get("command"),
            "env": props.get("ENVIRONMENT", []),
            "timeout": float(props.get("TIMEOUT", 1500)),
            "cwd": props.get("WORKING_DIRECTORY", build),
        })
    if args.names:
        by_name = {t["name"]: t for t in tests}
        missing = [n for n in args.names if n not in by_name]
        if missing:
            sys.exit("repeat-tests: no such test: " + ", ".join(missing))
        tests = [by_name[n] for n in args.names]
    return tests


def run_once(test, extra, index, work):
    """One run in a folder of its own; returns (ok, what, seconds, log)."""
    home = os.path.join(work, test["name"], str(index))
    env = dict(os.environ)
    for item in test["env"]:
        key, _, value = item.partition("=")
        env[key] = value
    for kind in XDG:
        path = os.path.join(home, kind.lower())
        os.makedirs(path, mode=0o700)
        env["XDG_%s_%s" % (kind, "DIR" if kind == "RUNTIME" else "HOME")] = path
    env["TMPDIR"] = os.path.join(home, "tmp")
    os.makedirs(env["TMPDIR"])
    log = os.path.join(home, "output.txt")
    start = time.monotonic()
    with open(log, "wb") as out:
        p = subprocess.Popen(test["command"] + extra, cwd=test["cwd"], env=env, stdout=out,
                             stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            code = p.wait(timeout=test["timeout"])
            what = "exit code %d" % code if code >= 0 else "signal %s" % signal.Signals(-code).name
        except subprocess.TimeoutExpired:
            code = None
            what = "time-out after %.0f s" % test["timeout"]
        # The run's own process group: what the test left behind goes with it.
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        p.wait()
    seconds = time.monotonic() - start
    ok = code == 0
    if ok:
        shutil.rmtree(home, ignore_errors=True)
    return ok, what, seconds, log


def failure_text(log, tail=40):
    """A failed run's output: whole when short, else each GoogleTest failure
    with its message and the output's last lines (a crash, a sanitizer)."""
    with open(log, "rb") as f:
        lines = f.read().decode("utf-8", "replace").splitlines()
    if len(lines) <= 2 * tail:
        return "\n".join(lines)
    picked = []
    block = False
    for line in lines:
        if re.search(r": Failure$", line):
            block = True
        elif line.startswith("["):
            block = False
        if block or line.startswith("[  FAILED  ]"):
            picked.append(line)
    return "\n".join(picked + ["  ... the output's last lines:"] + lines[-tail:])


def main():
    argv = sys.argv[1:]
    extra = []
    if "--" in argv:
        cut = argv.index("--")
        argv, extra = argv[:cut], argv[cut + 1:]
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("names", nargs="*", metavar="NAME")
    ap.add_argument("--build", default=os.environ.get("ORLO_BUILD_DIR", "build"))
    ap.add_argument("-n", "--runs", type=int, default=96)
    ap.add_argument("-j", "--at-once", type=int, default=24)
    ap.add_argument("-R", dest="regex")
    ap.add_argument("-L", dest="label")
    ap.add_argument("--work", help="folder for the runs (default: a new one under TMPDIR)")
    args = ap.parse_args(argv)
    if args.runs < 1 or args.at_once < 1:
        sys.exit("repeat-tests: -n and -j take a positive count")
    build = os.path.abspath(args.build)
    if not os.path.isfile(os.path.join(build, "CTestTestfile.cmake")):
        sys.exit("repeat-tests: %s is no configured build folder (cmake -S . -B build)" % build)
    tests = ctest_tests(build, args)
    if not tests:
        sys.exit("repeat-tests: no test matches")
    unbuilt = [t["name"] for t in tests if not t["command"]]
    if unbuilt:
        sys.exit("repeat-tests: not built (cmake --build %s --target %s)" % (args.build, " ".join(unbuilt)))
    work = args.work or tempfile.mkdtemp(prefix="orlo-repeat-")
    os.makedirs(work, exist_ok=True)
    print("repeat-tests: %d test(s), %d runs each, %d at once; work folder %s" %
          (len(tests), args.runs, args.at_once, work), flush=True)

    failed_tests = []
    print_lock = threading.Lock()
    for test in tests:
        failures = 0
        slowest = 0.0
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.at_once) as pool:
            jobs = {pool.submit(run_once, test, extra, i, work): i for i in range(args.runs)}
            for job in concurrent.futures.as_completed(jobs):
                ok, what, seconds, log = job.result()
                slowest = max(slowest, seconds)
                if not ok:
                    failures += 1
                    with print_lock:
                        print("\n=== FAIL %s, run %d: %s (%.1f s); whole output: %s\n%s\n" %
                              (test["name"], jobs[job], what, seconds, log, failure_text(log)), flush=True)
        print("%s: %d runs, %s (slowest %.1f s)" %
              (test["name"], args.runs, "%d failed" % failures if failures else "no failure", slowest), flush=True)
        if failures:
            failed_tests.append("%s (%d of %d)" % (test["name"], failures, args.runs))
        else:
            shutil.rmtree(os.path.join(work, test["name"]), ignore_errors=True)
    if failed_tests:
        print("repeat-tests: failed: " + ", ".join(failed_tests) + "; outputs in " + work)
        return 1
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    print("repeat-tests: every run passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
