#!/usr/bin/env python3
"""The folder check of scripts/check-layers.py on small fixture trees: a
window of a higher library that includes an adapter folder which includes
the window's own top folder back is a cycle of top folders, although each
include on its own goes down the layers; the same window as a program's own
file, and a plain downward include, are not. A file of the IDE that reaches
the whole session, the target session, the run control's pod or the pod
link past the session's operations, directly or through other headers, is a
fault; the operations alone, the façade's own source, or a program's own
file, is not. So is a statement of the IDE, over one line or several, that
takes or names the raw pod link or the whole session or changes the run
state itself; the session's named operations, reads of the run state and
the same lines in link/ or a program's own file are not.

Nine ways round the rule, each refused here, and (given the build folder)
those the types forbid shown not to compile against ide/IdeDebug.h, while
the operations and reads do. So, by type alone: the memory images written
through their read-only view, the target model or a setting of the run
control reached, where the named operations and the run commands compile.

Usage: check_layers_test.py SOURCE_DIR [BUILD_DIR]"""
import importlib.util
import json
import re
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

root = Path(sys.argv[1]).resolve()
spec = importlib.util.spec_from_file_location("layers", root / "scripts" / "check-layers.py")
layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(layers)
failures = []


def tree(files, targets):
    """A fixture tree: FILES maps a path to its includes (a list) or to its
    text, TARGETS maps a .cpp path to the library (or program) it is
    compiled into."""
    tmp = Path(tempfile.mkdtemp())
    for rel, includes in files.items():
        path = tmp / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(includes, str):
            path.write_text(includes)
        else:
            path.write_text("".join(f'#include "{i}"\n' for i in includes))
    commands = [{"file": str(tmp / rel), "command": f"c++ -o x/CMakeFiles/{target}.dir/{rel}.o"}
                for rel, target in targets.items()]
    return tmp, commands


def faults_of(files, targets):
    """What the layer check finds in a fixture tree of FILES and TARGETS."""
    source, commands = tree(files, targets)
    faults, _ = layers.check_folders(source, commands)
    return faults


base = {
    "analyser/core/Program.cpp": [],
    "analyser/core/Program.h": [],
    "analyser/forms/Window.cpp": ["analyser/core/Program.h"],
    "analyserlink/Session.cpp": ["analyserlink/Session.h"],
    "analyserlink/Session.h": ["analyser/core/Program.h"],
    "common/Text.cpp": [],
}
base_targets = {
    "analyser/core/Program.cpp": "orlo_analyser",
    "analyser/forms/Window.cpp": "orlo_analyser_forms",
    "analyserlink/Session.cpp": "orlo_analyserlink",
    "common/Text.cpp": "orlo_common",
}
cases = [
    # (what, extra files, extra targets, a cycle expected)
    ("a program frame inside the analyser's forms that includes the adapters",
     {"analyser/forms/Frame.cpp": ["analyserlink/Session.h", "common/Text.h"]},
     {"analyser/forms/Frame.cpp": "orlo_analyser_forms"}, True),
    ("the same frame as the program's own file beside its main",
     {"tessio/Frame.cpp": ["analyserlink/Session.h", "analyser/forms/Window.h"]},
     {"tessio/Frame.cpp": "Tessio"}, False),
    ("the adapters' own downward includes only", {}, {}, False),
]
for what, extra, extra_targets, cycle in cases:
    faults = faults_of({**base, **extra}, {**base_targets, **extra_targets})
    found = [f for f in faults if "include one another" in f]
    if bool(found) != cycle:
        failures.append(f"{what}: expected {'a' if cycle else 'no'} cycle, got {faults}")
    elif cycle and not ("analyser -> analyserlink" in found[0] and "analyserlink -> analyser" in found[0]):
        failures.append(f"{what}: the fault does not name both directions: {found[0]}")
    other = [f for f in faults if f not in found]
    if other:
        failures.append(f"{what}: unexpected faults {other}")

# The IDE reaches the pod session's parts through the session's façade only.
facade_base = {
    "link/session/DebugSession.cpp": ["link/session/DebugSession.h", "link/target/TargetSession.h"],
    "link/session/DebugSession.h": ["link/session/SessionOperations.h"],
    "link/session/SessionOperations.h": [],
    "link/run/RunControl.h": ["link/run/RunCommands.h"],
    "link/run/RunCommands.h": [],
    "link/run/MonitorPodTarget.cpp": ["link/run/MonitorPodTarget.h", "link/target/TargetSession.h"],
    "analyserlink/LinkAnalyserPod.h": ["link/pod/PodLink.h"],
    "ide/IdeDebug.h": ["link/session/SessionOperations.h"],
    "ide/IdeDebug.cpp": ["ide/IdeDebug.h", "link/session/DebugSession.h", "analyserlink/LinkAnalyserPod.h"],
}
facade_targets = {
    "link/session/DebugSession.cpp": "orlo_link",
    "link/run/MonitorPodTarget.cpp": "orlo_link",
    "ide/IdeDebug.cpp": "orlo_ide",
}
facade_cases = [
    # (what, extra files, extra targets, the header named in the fault or None)
    ("a window of the IDE that includes the target session",
     {"ide/forms/Main.cpp": ["ide/IdeDebug.h", "link/target/TargetSession.h"]},
     {"ide/forms/Main.cpp": "orlo_ide_forms"}, "link/target/TargetSession.h"),
    ("the IDE's session that includes the run control's pod",
     {"ide/IdeDebug.h": ["link/run/MonitorPodTarget.h"]}, {}, "link/run/MonitorPodTarget.h"),
    ("the IDE through the operations only", {"ide/forms/Main.cpp": ["ide/IdeDebug.h"]},
     {"ide/forms/Main.cpp": "orlo_ide_forms"}, None),
    ("a window of the IDE that includes the whole session",
     {"ide/forms/Main.cpp": ["ide/IdeDebug.h", "link/session/DebugSession.h"]},
     {"ide/forms/Main.cpp": "orlo_ide_forms"}, "link/session/DebugSession.h"),
    ("a window of the IDE that gets the pod link through the analyser's adapter",
     {"ide/forms/Main.cpp": ["analyserlink/LinkAnalyserPod.h"]},
     {"ide/forms/Main.cpp": "orlo_ide_forms"}, "link/pod/PodLink.h past link/session/SessionOperations.h: ide/forms/Main.cpp (through analyserlink/LinkAnalyserPod.h)"),
    ("the IDE's program file beside its main",
     {"ide/main.cpp": ["link/target/TargetSession.h"]}, {"ide/main.cpp": "OrloSTC"}, None),
    ("the IDE's session that includes the pod link",
     {"ide/IdeDebug.h": ["link/pod/PodLink.h"]}, {}, "link/pod/PodLink.h"),
    ("a window of the IDE that includes the run control with its settings",
     {"ide/forms/Main.cpp": ["ide/IdeDebug.h", "link/run/RunControl.h"]},
     {"ide/forms/Main.cpp": "orlo_ide_forms"}, "link/run/RunControl.h"),
    ("the IDE's session that includes the run control's commands only",
     {"ide/IdeDebug.h": ["link/run/RunCommands.h"], "ide/forms/Main.cpp": ["ide/IdeDebug.h"]},
     {"ide/forms/Main.cpp": "orlo_ide_forms"}, None),
]
for what, extra, extra_targets, header in facade_cases:
    faults = faults_of({**facade_base, **extra}, {**facade_targets, **extra_targets})
    found = [f for f in faults if "past link/session/SessionOperations.h" in f]
    if header is None and faults:
        failures.append(f"{what}: unexpected faults {faults}")
    elif header is not None and (len(found) != 1 or header not in found[0] or found != faults):
        failures.append(f"{what}: expected one fault naming {header}, got {faults}")

# The IDE's code takes no raw link and changes the run state only through
# the session's operations: each line below, in a window of the IDE, is one
# fault naming what it does.
WRAP = '#include "ide/IdeDebug.h"\nvoid F(TMANForm &f)\n{\n    %s\n}\n'
# The same lines where the whole session may be used (link/, a program).
WRAP_WHOLE = WRAP.replace("ide/IdeDebug.h", "link/session/DebugSession.h")
refused = [
    # (the line, what the fault says)
    ("TPodLink *link = f.Debug.Session().Link();", "names the pod link"),
    ("const bool failed = f.Debug.Session().Link()->LinkFailed;", "takes the raw pod link"),
    ("if (auto *l = session_->Link()) l->OpenLinkLog(true);", "takes the raw pod link"),
    ("f.Debug.Session().State().RefreshState = RefreshStopped;", "writes the run state"),
    ("form_.Debug.Session().State().SourceEdited = 1;", "writes the run state"),
    ("f.Debug.Session().State().HostSteps += 2;", "writes the run state"),
    ("f.Debug.Session().State().AutoRunOn.store(0);", "writes the run state"),
    ("f.Debug.Session().State().RefreshState.compare_exchange_strong(r, RefreshIdle);", "writes the run state"),
    ("++f.Debug.Session().State().HostSteps;", "writes the run state"),
    ("f.Debug.Session().State().AddStopAddress(0x100);", "writes the run state"),
    ("TRunState &state = f.Debug.Session().State();", "holds the run state writable"),
    ("auto &state = f.Debug.Session().State();", "holds the run state writable"),
]
accepted = [
    "f.Debug.Session().RequestRefresh(RefreshStopped);",
    "if (f.Debug.State().RefreshState == RefreshIdle && f.Debug.State().TargetPC <= 3) f.Go();",
    "const TRunState &state = f.Debug.State();",
    "const auto &state = f.Debug.Session().State();",
    "if (auto pod = f.Debug.AnalyserPod()) pod->Sleep(1);",
    "f.Debug.Session().BuildEnded(f.Debug.State().DebugInfoLoaded != 0, f.Debug.Control()->BuiltinAsmBuild());",
    "if (f.Debug.Control()->IsIdle() && (f.Debug.State().TargetPC & 1) == 0) f.Debug.Control()->RunTo(0x100);",
    "if (f.Debug.Session().LinkFailed() && !f.Debug.Session().PodAnswers()) f.Debug.Session().SetLinkDown();",
    "std::lock_guard lock(f.Debug.LinkLock()); // not Debug.Link()->LinkLock, nor State().X = 1",
    'f.Log("TPodLink: State().RefreshState = 0");',
    # The images' and the run control's named operations and reads.
    "if (f.Debug.MarkAllMemoryValid() || f.Debug.BeginMemoryRefresh()) f.Debug.Control()->AppMessage();",
    "const TMemoryImages &images = f.Debug.Images(); if (images.CodeImage[0] == 0x02) f.Debug.Control()->ResetTarget();",
    "if (std::span<uint8_t> code = f.Debug.BuildCodeImage(); !code.empty()) code[0] = 0x02;",
    "f.Debug.Control()->SetBreakpoints({{0x100, 1}}, {{-1, 0}});",
    # The one handover to the libraries that hold the model and the images.
    "auto [model, images] = f.Debug.TargetMemory(); TSfrAccess sfr(model, images);",
]
facade_use_cases = (
    [(f"refused: {line}", "ide/forms/Main.cpp", "orlo_ide_forms", line, what) for line, what in refused]
    + [(f"refused in a header: {refused[0][0]}", "ide/IdeBuild.h", None, refused[0][0], refused[0][1])]
    + [(f"accepted: {line}", "ide/forms/Main.cpp", "orlo_ide_forms", line, None) for line in accepted]
    + [(f"accepted in the link: {line}", "link/session/Other.cpp", "orlo_link", line, None) for line, _ in refused]
    + [(f"accepted in the IDE's program file: {line}", "ide/main.cpp", "OrloSTC", line, None)
       for line, _ in refused])
for what, rel, target, line, fault in facade_use_cases:
    targets = dict(facade_targets)
    if target:
        targets[rel] = target
    faults = faults_of({**facade_base, rel: (WRAP if target in ("orlo_ide_forms", None) else WRAP_WHOLE) % line}, targets)
    if fault is None and faults:
        failures.append(f"{what}: unexpected faults {faults}")
    elif fault is not None and (len(faults) != 1 or f"{fault} past link/session/SessionOperations.h: {rel}:4:" not in faults[0]):
        failures.append(f"{what}: expected one fault '{fault}' at {rel}:4, got {faults}")

# Nine ways round the rule: (what, the body of a function of a window of the
# IDE given f.Debug, the fault the check names or None, whether the types
# refuse it). The check refuses each; where the types forbid it as well, the
# body does not compile.
nine = [
    ("a write split over two lines", "f.Debug.Session().State()\n        .SourceEdited = 1;",
     "writes the run state", True),
    ("the state's address kept", "auto *s = &f.Debug.State();\n    s->SourceEdited = 1;",
     "takes the run state's address", True),
    ("a lambda given the state", "[](auto &s) { s.SourceEdited = 1; }(f.Debug.State());",
     "hands the run state on", True),
    ("the read-only view cast away", "const_cast<TRunState &>(f.Debug.State()).SourceEdited = 1;",
     "casts the read-only view away", False),
    ("the operations cast to the whole session",
     "static_cast<TDebugSession &>(f.Debug.Session()).State().SourceEdited = 1;", "names the whole session", True),
    ("a run control's setting written as a field", "f.Debug.Control()->BuiltinAsmBuild = true;",
     "writes a setting of the run control", True),
    ("the tests' way to the session", "TIdeDebugAccess::Session(f.Debug).State().SourceEdited = 1;",
     "names the whole session", True),
    ("the run control's state written", "f.Debug.Control()->State().RunToAddress = 0x100;",
     "writes the run state", True),
    ("a write the check cannot see, in a macro", "#define SET(x) x = 1\n    SET(f.Debug.State().SourceEdited);",
     None, True),
]
for what, body, fault, _ in nine:
    faults = faults_of({**facade_base, "ide/forms/Main.cpp": WRAP % body}, {**facade_targets, "ide/forms/Main.cpp": "orlo_ide_forms"})
    if fault is None:
        continue  # the types alone refuse it (below)
    if len(faults) != 1 or f"{fault} past link/session/SessionOperations.h: ide/forms/Main.cpp:4:" not in faults[0]:
        failures.append(f"nine: {what}: expected one fault '{fault}' at line 4, got {faults}")
if not any(f"(through analyserlink/LinkAnalyserPod.h)" in f for f in faults_of(
        {**facade_base, "ide/forms/Main.cpp": ["analyserlink/LinkAnalyserPod.h"]},
        {**facade_targets, "ide/forms/Main.cpp": "orlo_ide_forms"})):
    failures.append("nine: the pod link reached through another folder's header is not refused")
# What the IDE's types alone refuse of the memory images and the run
# control (the check reads some of them as well): (what, body), each a
# function that must not compile against ide/IdeDebug.h.
typed = [
    ("the code image written through the images' view", "f.Debug.Images().CodeImage[0] = 0x02;"),
    ("the images' maps changed through their view", "f.Debug.Images().MarkAllMemoryValid();"),
    ("the images held writable", "TMemoryImages &images = f.Debug.Images();"),
    ("the target model reached as a whole", "f.Debug.Model().WriteData(0x80, 1);"),
    ("a run control's setting written", "f.Debug.Control()->ChipStartAddress = 0x100;"),
    ("the run control's breakpoints written as a field", "f.Debug.Control()->BreakList.clear();"),
    ("the run control's wake-up replaced", "f.Debug.Control()->Published = nullptr;"),
    ("a run control's setter past the session's operations", "f.Debug.Control()->SetBuiltinAsmBuild(true);"),
]
compiled = 0
if len(sys.argv) > 2:
    # The same bodies compiled against the IDE's façade with the flags of
    # the façade's own source: those the types forbid do not compile; the
    # operations and reads do.
    build = Path(sys.argv[2]).resolve()
    commands = json.loads((build / "compile_commands.json").read_text())
    # The façade's own source, or (in a unity build, where the sources are
    # compiled in batches) any batch of the same library: its flags are the
    # library's.
    def output_of(e):
        words = shlex.split(e["command"])
        return e.get("output") or next((words[i + 1] for i, w in enumerate(words[:-1]) if w == "-o"), "")

    entry = next((e for e in commands if Path(e["file"]).resolve() == root / "ide" / "IdeDebug.cpp"), None) \
        or next(e for e in commands if "/orlo_ide.dir/" in output_of(e))
    args = shlex.split(entry["command"])
    args = [a for i, a in enumerate(args) if a not in ("-o", "-c") and args[i - 1] not in ("-o", "-c")]
    # Only errors count: the bodies are fragments, and a tree built with
    # warnings as errors (as CI's is) would refuse an unused variable.
    args = [a for a in args if not a.startswith("-Werror")] + ["-w"]
    # A folder of this run's own: runs at once never compile each other's
    # bodies.
    scratch = tempfile.TemporaryDirectory(dir=build, prefix="check_layers_test_")
    snippet = Path(scratch.name) / "snippet.cpp"
    prelude = ('#include "ide/IdeDebug.h"\n#include "analyserlink/LinkAnalyserPod.h"\n'
               '#include "sim51/TargetModel.h"\n#include "views/Peripherals.h"\n#include <utility>\n'
               "using namespace orlo;\nstruct TMANForm { TIdeDebug &Debug; };\n")

    def errors_by_body(bodies):
        """The compiler's errors for each body, each compiled as a function
        of its own in one file (the compiler goes on after an error)."""
        text, ranges = prelude, []
        for i, body in enumerate(bodies):
            first = text.count("\n") + 1
            text += f"void F{i}(TMANForm &f)\n{{\n{body}\n}}\n"
            ranges.append((first, text.count("\n")))
        snippet.write_text(text)
        run = subprocess.run(args + ["-fsyntax-only", "-fmax-errors=0", str(snippet)], cwd=entry["directory"],
                             capture_output=True, text=True)
        lines = [int(m.group(1)) for m in re.finditer(rf"{re.escape(snippet.name)}:(\d+):\d+:(?: error:|\s+required from here)", run.stderr)]
        return [[n for n in lines if a <= n <= b] for a, b in ranges], run.stderr

    allowed = [line for line in accepted if "Log(" not in line and "Go()" not in line]
    found, errors = errors_by_body(allowed)
    for line, lines in zip(allowed, found):
        if lines:
            failures.append(f"compiled: {line}: does not compile:\n{errors}")
    forbidden = [(what, body) for what, body, _, by_type in nine if by_type] + typed
    found, errors = errors_by_body([body for _, body in forbidden])
    for (what, _), lines in zip(forbidden, found):
        compiled += 1
        if not lines:
            failures.append(f"compiled: {what}: compiles against ide/IdeDebug.h")
    scratch.cleanup()

for f in failures:
    print("FAIL: " + f)
print(f"{len(cases) + len(facade_cases) + len(facade_use_cases) + len(nine) + compiled - len(failures)} passed, "
      f"{len(failures)} failed")
sys.exit(1 if failures else 0)
