#!/usr/bin/env python3
"""An installed suite works on its own.

Usage: install_test.py CMAKE BUILD_DIR PROBE

cmake --install lays the suite out in a temporary prefix, which is then moved
to another folder (nothing may depend on the path it was installed to). Only
the moved programs run, in an empty working folder, with a home, XDG folders
and port folder of their own, a PATH without the build tree and none of the
variables that name the build or source tree:

- the prefix holds exactly the files the README's install paragraph names;
- orlotool assembles a program that uses the chip's register names;
- no installed program or library names the build or source tree (debug
  information apart);
- orlo-podsim starts and orlotool pod connect connects to it;
- OrloSTC writes the demo project (whose code uses the chip's names) and its
  Make, started from the Project menu, ends without errors;
- orlo-install finds its INSTALL.INI (a button for each program it names);
- each program with texts of its own shows them in Chinese, and orlo-agdihost
  runs the installed driver library against the installed orlo-podsim, also
  when started by its name through PATH.

The Qt programs run on the offscreen platform with PROBE preloaded: it writes
what their windows show into a file and starts a menu command (see
InstallProbe.cpp); it reads none of the programs' files.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

DEADLINE = 240  # seconds for any one wait; the machine may be busy

# What the install lays out, relative to the prefix (the README says the same).
LAYOUT = {
    "bin/OrloSTC", "bin/Tessio", "bin/Tessio-wg", "bin/orlo-install", "bin/orlotool", "bin/orlo-podsim",
    "bin/orlo-agdihost", "bin/INSTALL.INI", "bin/libVSK_51.so", "bin/libVSK_ARM.so",
    "lib/libVSK_51.so", "lib/libVSK_ARM.so", "data/CPUSTC1T.INI", "Drivers/60-orlo-pod.rules",
}
PROGRAMS = {p for p in LAYOUT if p.startswith("bin/") and "." not in p}

# MOV SP,#5FH; MOV P1,#0AAH; MOV AUXR,#1; SETB EA; SJMP $: the chip's names
# (AUXR is one of this chip family's own).
ASM = "        ORG 0\r\n        MOV SP,#5FH\r\n        MOV P1,#0AAH\r\n        MOV AUXR,#1\r\n" \
      "        SETB EA\r\n        SJMP $\r\n        END\r\n"
ASM_CODE = "75815F" "7590AA" "758E01" "D2AF" "80FE"

CJK = re.compile("[\u4e00-\u9fff]")

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, flush=True)


def wait_for(what, condition, deadline=DEADLINE):
    """Polls condition until it gives a true value or the deadline passes."""
    end = time.monotonic() + deadline
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            fail("timed out waiting for " + what)
            return None
        time.sleep(0.1)


def stop(process):
    """Ends a program the test started: SIGTERM, then SIGKILL when it stays."""
    process.terminate()
    try:
        process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Suite:
    def __init__(self, tmp, prefix):
        self.tmp = tmp
        self.prefix = prefix
        self.bin = prefix / "bin"
        self.work = tmp / "work"
        self.work.mkdir()
        home = tmp / "home"
        # The environment of a user on this machine, less anything that
        # points into the build or the source tree.
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("ORLO_", "LD_", "XDG_", "QT_", "WINE"))}
        env.update(HOME=str(home), PATH="/usr/local/bin:/usr/bin:/bin",
                   XDG_CONFIG_HOME=str(home / "config"), XDG_STATE_HOME=str(home / "state"),
                   XDG_DATA_HOME=str(home / "data"), XDG_CACHE_HOME=str(home / "cache"),
                   XDG_RUNTIME_DIR=str(home / "run"), ORLO_PORT_DIR=str(tmp / "ports"),
                   ORLO_KEIL_ROOTS=str(tmp / "no-keil"), QT_QPA_PLATFORM="offscreen", ORLO_LANG="en")
        for d in ("config", "state", "data", "cache", "run"):
            (home / d).mkdir(parents=True)
        (home / "run").chmod(0o700)
        (tmp / "ports").mkdir()
        self.env = env

    def program(self, name):
        return str(self.bin / name)

    def run(self, name, args, lang="en", timeout=DEADLINE, env=None):
        env = dict(self.env, ORLO_LANG=lang, **(env or {}))
        return subprocess.run([self.program(name)] + args, cwd=self.work, env=env, capture_output=True,
                              text=True, timeout=timeout)

    def windows(self, name, args, lang, until, trigger=None):
        """Starts a Qt program with the probe and returns what its windows show
        once until(text) holds (None when it never does)."""
        out = self.tmp / "probe-{}-{}.txt".format(name, lang)
        if out.exists():
            out.unlink()
        # The box that a start on the simulator shows (About) is closed with
        # its OK button, as a user does.
        env = dict(self.env, ORLO_LANG=lang, LD_PRELOAD=self.probe, ORLO_PROBE_OUT=str(out),
                   ORLO_PROBE_CLICK="OKBtn")
        if trigger:
            env["ORLO_PROBE_TRIGGER"] = trigger
        log = open(self.tmp / "log-{}-{}.txt".format(name, lang), "w")
        p = subprocess.Popen([self.program(name)] + args, cwd=self.work, env=env, stdout=log,
                             stderr=subprocess.STDOUT)
        shown = {"text": ""}

        def ready():
            try:
                shown["text"] = out.read_text(encoding="utf-8", errors="replace")
            except FileNotFoundError:
                pass
            if p.poll() is not None:
                return "ended"
            return until(shown["text"])

        result = wait_for("{} ({}) to show {}".format(name, lang, until.__doc__), ready)
        if p.poll() is None:
            stop(p)
        else:
            fail("{} ({}) ended by itself with {}: {}".format(
                name, lang, p.returncode, (self.tmp / "log-{}-{}.txt".format(name, lang)).read_text()))
        log.close()
        if result is None or result == "ended":
            print(shown["text"])
            return None
        return shown["text"]


def chinese(text):
    """Chinese characters"""
    return CJK.search(text) is not None


def check_layout(prefix):
    found = set()
    for path in prefix.rglob("*"):
        if path.is_file() or path.is_symlink():
            found.add(path.relative_to(prefix).as_posix())
    if found != LAYOUT:
        fail("the prefix holds {} besides and lacks {}".format(sorted(found - LAYOUT), sorted(LAYOUT - found)))
    for p in PROGRAMS:
        if (prefix / p).exists() and not os.access(prefix / p, os.X_OK):
            fail(p + " is not executable")


def check_no_tree_paths(prefix, build):
    """No installed program or library names the build or the source tree
    outside its debug information (which nothing reads at run time): no
    run path, no folder to look in."""
    trees = [str(build.resolve())]
    cache = build / "CMakeCache.txt"
    for line in cache.read_text(errors="replace").splitlines() if cache.exists() else []:
        if line.startswith("CMAKE_HOME_DIRECTORY:"):
            trees.append(line.split("=", 1)[1])
    with tempfile.TemporaryDirectory() as t:
        for path in sorted(prefix.rglob("*")):
            if not path.is_file() or path.read_bytes()[:4] != b"\x7fELF":
                continue
            stripped = Path(t) / path.name
            r = subprocess.run(["objcopy", "--strip-debug", str(path), str(stripped)], capture_output=True, text=True)
            if r.returncode != 0:
                fail("objcopy --strip-debug {}: {}".format(path, r.stderr))
                continue
            data = stripped.read_bytes()
            for tree in trees:
                if tree.encode() in data:
                    fail("{} names {}".format(path.relative_to(prefix), tree))


def check_orlotool(s):
    source = s.work / "CHIP.ASM"
    source.write_text(ASM)
    r = s.run("orlotool", ["asm", str(source), "-o", str(s.work / "CHIP.HEX")])
    if r.returncode != 0:
        fail("orlotool asm with the chip's names: {}\n{}{}".format(r.returncode, r.stdout, r.stderr))
    else:
        data = "".join(line[9:-2] for line in (s.work / "CHIP.HEX").read_text().split() if line[7:9] == "00")
        if data != ASM_CODE:
            fail("orlotool asm: code {} instead of {}".format(data, ASM_CODE))
    r = s.run("orlotool", ["msg", "2122"], lang="zh")
    if r.returncode != 0 or not chinese(r.stdout):
        fail("orlotool msg 2122 in Chinese: {}\n{}{}".format(r.returncode, r.stdout, r.stderr))


def check_pod(s):
    env = dict(s.env)
    pod = subprocess.Popen([s.program("orlo-podsim"), "--preload", "current", "--parent", str(os.getpid())],
                           cwd=s.work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        line = pod.stdout.readline()
        if not line.startswith("READY "):
            fail("orlo-podsim did not get ready: {}{}".format(line, pod.stderr.read() if pod.poll() is not None else ""))
            return
        r = s.run("orlotool", ["pod", "connect"])
        if r.returncode != 0 or "kind: " not in r.stdout or "programmed: nothing" not in r.stdout:
            fail("orlotool pod connect to orlo-podsim: {}\n{}{}".format(r.returncode, r.stdout, r.stderr))
        # The test host loads the installed driver library (from ../lib) and
        # starts the installed orlo-podsim beside it.
        script = s.work / "host.txt"
        script.write_text("sink\nenum\nhandover\ninit 0100\nregs\n")
        r = s.run("orlo-agdihost", ["--podsim", "--preload current", str(script)])
        if r.returncode != 0 or "init 0100 result=0" not in r.stdout or "regs R0=" not in r.stdout:
            fail("orlo-agdihost with the driver and a pod: {}\n{}{}".format(r.returncode, r.stdout, r.stderr))
        # Started by its name through PATH from a folder of its own, as a
        # user starts it: it finds its library and its pod from where it is.
        r = subprocess.run(["orlo-agdihost", "--podsim", "--preload current", str(script)], cwd=s.work,
                           env=dict(s.env, PATH=str(s.bin) + os.pathsep + s.env["PATH"]), capture_output=True,
                           text=True, timeout=DEADLINE)
        if r.returncode != 0 or "init 0100 result=0" not in r.stdout or "regs R0=" not in r.stdout:
            fail("orlo-agdihost through PATH with the driver and a pod: {}\n{}{}".format(r.returncode, r.stdout,
                                                                                         r.stderr))
        # Without a pod the driver's box says so, in Chinese.
        (s.tmp / "no-ports").mkdir(exist_ok=True)
        r = s.run("orlo-agdihost", [str(script)], lang="zh", env={"ORLO_PORT_DIR": str(s.tmp / "no-ports")})
        if not any(line.startswith("message ") and chinese(line) for line in r.stdout.splitlines()):
            fail("orlo-agdihost's driver shows no Chinese text: {}\n{}{}".format(r.returncode, r.stdout, r.stderr))
    finally:
        stop(pod)


def check_ide(s):
    demo = s.tmp / "demo"
    make = ("Make finished without errors", "Error")

    def made(text):
        """the end of Make"""
        return "triggered Make1" in text and any(
            line.startswith(("status ", "row ")) and any(m in line for m in make) for line in text.splitlines())

    shown = s.windows("OrloSTC", ["--sim", "--demo", str(demo)], "en", made, trigger="Make1")
    if shown is not None:
        if "status Make finished without errors" not in shown or re.search(r"^row .*Error", shown, re.M):
            fail("OrloSTC's Make of the demo:\n" + shown)
        elif not (demo / "DEMO.HEX").is_file():
            fail("OrloSTC's Make wrote no DEMO.HEX")
    source = (demo / "DEMO.ASM").read_text(errors="replace") if (demo / "DEMO.ASM").exists() else ""
    if not re.search(r"\bSP\b", source) or not re.search(r"\bP1\b", source):
        fail("the demo's code does not use the chip's names SP and P1")

    def menus_in_chinese(text):
        """its menus in Chinese"""
        return any(line.startswith("action Make1\t") and chinese(line) for line in text.splitlines())

    s.windows("OrloSTC", ["--sim", str(demo / "DEMO.PRJ")], "zh", menus_in_chinese)


def check_installer(s):
    # The rows of the installed INSTALL.INI: kind, file, Chinese and English captions.
    rows = [re.findall(r'"([^"]*)"', line) for line in (s.bin / "INSTALL.INI").read_text(encoding="utf-8").splitlines()
            if line.startswith("ORLO,")]
    if not rows:
        fail("INSTALL.INI names no program")
        return
    for lang, caption in (("en", 2), ("zh", 1)):
        wanted = ["button " + r[caption] for r in rows]

        def buttons(text, wanted=wanted):
            """a button for each program of INSTALL.INI"""
            return all(w in text.splitlines() for w in wanted)

        s.windows("orlo-install", [], lang, buttons)


def check_analyser(s):
    def texts_in_chinese(text):
        """its texts in Chinese"""
        return any(line.startswith(("action ", "button ", "label ", "window ")) and chinese(line)
                   for line in text.splitlines())

    for name in ("Tessio", "Tessio-wg"):
        s.windows(name, [], "zh", texts_in_chinese)


def main():
    cmake, build, probe = sys.argv[1], Path(sys.argv[2]), sys.argv[3]
    with tempfile.TemporaryDirectory() as t:
        tmp = Path(t)
        stage = tmp / "stage"
        r = subprocess.run([cmake, "--install", str(build), "--prefix", str(stage)], capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit("cmake --install failed:\n" + r.stdout + r.stderr)
        prefix = tmp / "moved" / "orlo"
        prefix.parent.mkdir()
        stage.rename(prefix)
        check_layout(prefix)
        check_no_tree_paths(prefix, build)
        s = Suite(tmp, prefix)
        # The probe is copied next to the test's files: the programs see no
        # path of the build tree.
        s.probe = str(tmp / "probe.so")
        shutil.copy(probe, s.probe)
        for check in (check_orlotool, check_pod, check_ide, check_installer, check_analyser):
            started = time.monotonic()
            check(s)
            print("{} {:.1f} s".format(check.__name__, time.monotonic() - started), flush=True)
    if failures:
        sys.exit("{} failure(s)".format(len(failures)))
    print("ok")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    main()
