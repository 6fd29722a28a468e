#!/usr/bin/env python3
"""scripts/setup.sh and a package lock that another apt-get holds.

The script runs as a user runs it, in a copy of its folder, with stand-ins
for dpkg-query (one package missing) and apt-get on PATH. While the stand-in
apt-get answers as apt-get does when another apt-get or dpkg holds the lock,
the script says once that it waits for the lock, and goes on once the lock
is free; a lock held past the bound fails the script, which says so; any
other failure of apt-get fails it at once.

  setup_script_test.py SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

DPKG_QUERY = """#!/usr/bin/env bash
# Every package installed but one.
for a in "$@"; do [ "$a" = cmake ] && exit 1; done
printf 'install ok installed'
"""

# Fails with apt-get's lock message while $LOCKED_RUNS runs are left, then
# with $OTHER_ERROR when set, else succeeds; each run is logged.
APT_GET = """#!/usr/bin/env bash
echo "$*" >> "$APT_LOG"
left=$(cat "$LOCKED_RUNS")
if [ "$left" -gt 0 ]; then
  echo $((left - 1)) > "$LOCKED_RUNS"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
  exit 100
fi
if [ -n "${OTHER_ERROR:-}" ]; then echo "E: $OTHER_ERROR" >&2; exit 100; fi
exit 0
"""


def run_setup(source, work, locked_runs, wait, other_error=""):
    scripts = os.path.join(work, "tree", "scripts")
    shutil.rmtree(os.path.join(work, "tree"), ignore_errors=True)
    os.makedirs(scripts)
    shutil.copy(os.path.join(source, "scripts", "setup.sh"), scripts)
    stand_ins = os.path.join(work, "path")
    os.makedirs(stand_ins, exist_ok=True)
    for name, text in (("dpkg-query", DPKG_QUERY), ("apt-get", APT_GET), ("sudo", '#!/bin/sh\nexec "$@"\n')):
        with open(os.path.join(stand_ins, name), "w") as f:
            f.write(text)
        os.chmod(os.path.join(stand_ins, name), 0o755)
    log, runs = os.path.join(work, "apt.log"), os.path.join(work, "locked")
    open(log, "w").close()
    with open(runs, "w") as f:
        f.write(str(locked_runs))
    env = dict(os.environ, PATH=stand_ins + os.pathsep + os.environ["PATH"], APT_LOG=log, LOCKED_RUNS=runs,
               ORLO_APT_LOCK_WAIT=str(wait), OTHER_ERROR=other_error)
    r = subprocess.run(["bash", os.path.join(scripts, "setup.sh")], env=env, capture_output=True, text=True,
                       stdin=subprocess.DEVNULL, timeout=240)
    return r, open(log).read().splitlines()


def main():
    source = os.path.abspath(sys.argv[1])
    failures = []

    def expect(what, ok, r=None):
        if not ok:
            failures.append(what + ("" if r is None else "\n  exit %d, stderr:\n%s" % (r.returncode, r.stderr)))

    waiting = "another apt-get or dpkg holds the package lock; waiting for it"
    with tempfile.TemporaryDirectory() as work:
        # The lock held for the first run: waited for, said once, then done.
        r, calls = run_setup(source, work, 1, 600)
        expect("a lock held for a while: the set-up succeeds", r.returncode == 0, r)
        expect("the wait is said once, with apt-get's words", r.stderr.count(waiting) == 1 and "4242" in r.stderr, r)
        expect("apt-get update is run again, then install", [c.split()[0] for c in calls] == ["update", "update",
                                                                                            "install"], r)
        expect("the missing package is installed", calls[-1:] and "cmake" in calls[-1].split(), r)

        # A lock held past the bound: the script fails and says so.
        r, calls = run_setup(source, work, 1000, 1)
        expect("a lock held past the bound fails the set-up", r.returncode != 0, r)
        expect("the bound is said", "the package lock was still held after 1 s" in r.stderr, r)
        expect("no install after update failed", not any(c.startswith("install") for c in calls), r)

        # Another failure is no lock: no wait, apt-get's words on stderr.
        r, calls = run_setup(source, work, 0, 600, "Unable to locate package cmake-x")
        expect("another failure fails at once", r.returncode != 0 and waiting not in r.stderr, r)
        expect("apt-get's own words are shown", "Unable to locate package" in r.stderr, r)
        expect("another failure is not tried again", len(calls) == 1, r)

    for f in failures:
        print("FAILED:", f)
    if failures:
        sys.exit(1)
    print("setup.sh waits for a held package lock, within its bound")


if __name__ == "__main__":
    main()
