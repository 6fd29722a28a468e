#!/usr/bin/env python3
"""The README's pod recipe runs as written.

The first recipe's BLINK.ASM is assembled with its own command, then the
commands of "Debugging on the pod" run one after the other in bash, in a
folder of their own whose build/bin is this build's, for a user whose
XDG_DATA_HOME is not ~/.local/share (the monitor file goes there). Every
command must succeed, the pod's monitor must stop at 0105H, and the run
control's steps must print their stops.

  readme_pod_recipe_test.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import subprocess
import sys
import tempfile


def block_after(readme, heading, lang):
    at = readme.index(heading)
    match = re.compile(r"```%s\n(.*?)```" % lang, re.S).search(readme, at)
    if not match:
        sys.exit("no %s block after %r" % (lang, heading))
    return match.group(1)


def main():
    source, build = (os.path.abspath(a) for a in sys.argv[1:3])
    readme = open(os.path.join(source, "README.md"), encoding="utf-8").read()
    program = block_after(readme, "### A first assembler program", "asm")
    assemble = [l for l in block_after(readme, "The same source assembles on the command line", "sh").splitlines()
                if "orlotool asm" in l]
    recipe = block_after(readme, "### Debugging on the pod", "sh")
    if not assemble or "BLINK.HEX" not in recipe:
        sys.exit("the recipes no longer read as this test expects:\n" + recipe)

    for tool in ("orlotool", "orlo-podsim"):
        if not os.access(os.path.join(build, "bin", tool), os.X_OK):
            sys.exit("build/bin/%s is not built" % tool)

    with tempfile.TemporaryDirectory() as work:
        home, data, run = (os.path.join(work, d) for d in ("home", "data", "run"))
        for d in (home, data, run):
            os.makedirs(d, mode=0o700)
        tree = os.path.join(work, "tree")
        os.makedirs(os.path.join(tree, "build"))
        os.symlink(os.path.join(build, "bin"), os.path.join(tree, "build", "bin"))
        with open(os.path.join(tree, "BLINK.ASM"), "w") as f:
            f.write(program)
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k != "ORLO_PORT_DIR"}
        env.update(HOME=home, XDG_DATA_HOME=data, XDG_RUNTIME_DIR=run)
        # Each command as a line of its own script; the pod started in the
        # background ends with the script.
        script = "set -euo pipefail\ntrap 'kill $(jobs -p) 2>/dev/null || true; wait' EXIT\n"
        # The recipe stops its own pod: the wait after it returns at once
        # (a pod left running would hold it until the time-out).
        script += assemble[0].split("#")[0] + "\n" + recipe + "wait || true\necho RECIPE-ENDED\n"
        try:
            done = subprocess.run(["bash", "-c", script], cwd=tree, env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, timeout=300)
            out, code = done.stdout, done.returncode
        except subprocess.TimeoutExpired as e:
            out = e.stdout.decode(errors="replace") if isinstance(e.stdout, bytes) else (e.stdout or "")
            code = "a time-out (300 s)"
        print(out)
        log = os.path.join(tree, "podsim.log")
        if os.path.exists(log):
            print("podsim.log:\n" + open(log).read())
        failures = []
        if code != 0:
            failures.append("the recipe ended with %s" % (code if isinstance(code, str) else "exit code %d" % code))
        if "RECIPE-ENDED" not in out:
            failures.append("the recipe left its orlo-podsim running")
        if not os.path.isfile(os.path.join(data, "orlo", "HDMON.BIN")):
            failures.append("no HDMON.BIN in $XDG_DATA_HOME/orlo")
        if "halted at PC 0105" not in out:
            failures.append("the monitor did not stop at 0105H")
        if out.count("STOP step") != 5:
            failures.append("the pod run did not print five step stops")
        if "STOP breakpoint" not in out or "PC=0105" not in out:
            failures.append("the simulator run did not stop at its breakpoint")
        if failures:
            sys.exit("\n".join(failures))
    print("the README's pod recipe ran as written")


if __name__ == "__main__":
    main()
