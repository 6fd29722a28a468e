#!/usr/bin/env python3
"""Checks that the library graph follows the layers of the README.

Usage: check-layers.py SOURCE_DIR [GRAPH.dot]

Without GRAPH.dot it configures SOURCE_DIR in a temporary folder with
`cmake --graphviz` and reads the graph from there. Fails (exit 1) when a
library links one of its own layer or of a higher one, when a library of the
tree is missing from the layer table, when a core library links Qt, when
orlo-podsim reaches the host link or Qt through any path, or when orlotool
reaches Qt.

It also reads the include graph between folders: every library lives in a
folder of its own (`x/` for `orlo_x`, `x/forms/` for `orlo_x_forms`), and a
file of a library includes only its own folder and folders of lower layers,
so the folders have no cycle and their order is the layers'. The top
folders are checked as wholes as well: whatever library a file belongs to
(`x/` or `x/forms/`), no top folder includes one that includes it back.
The IDE's folders reach the debugging session only through its
operations (link/session/SessionOperations.h), which ide/IdeDebug.cpp hands
them: by type, their view of the run state is read-only and the session's
parts are out of reach. This check is the backstop: no file of theirs but
the façade's own reaches the session's parts (the whole session, the target
session, the run control with its settings, the run control's pod, the pod
link) through its includes, followed
from header to header; and no statement of theirs, read whole over its
lines, names the whole session or the tests' way to it, takes or names the
raw pod link (`Link()`, `TPodLink`), changes the run state (an assignment,
increment or atomic operation on a `State()` member, a stop-list change), or
gets around the read-only view (a writable `TRunState` reference, the
state's address, the state handed to a call, a `const_cast`, a run
control's setting written as a field): the session's named operations
change the state. Programs (`main*.cpp`, `tools/`, `tessio/`, the shared
libraries) may include and use any folder.
"""
import json
import re
import subprocess
import sys
import tempfile
from pathlib import Path

# Lowest layer first; a library may link only libraries of lower layers.
LAYERS = [
    ["orlo_common"],
    # The 8051 itself: the lowest step of the machine layer.
    ["orlo_mcs51"],
    ["orlo_sim51", "orlo_podproto", "orlo_serial", "orlo_analyser", "orlo_update"],
    ["orlo_toolchain"],
    ["orlo_debuginfo"],
    ["orlo_link", "orlo_podsim"],
    ["orlo_analyserlink"],
    ["orlo_views", "orlo_installer", "orlo_builder", "orlo_driver51", "orlo_editor"],
    # The test host speaks the driver interface that the 8051 driver defines.
    ["orlo_ide", "orlo_driverarm", "orlo_agdihost"],
    ["orlo_common_forms"],
    ["orlo_link_forms", "orlo_views_forms", "orlo_installer_forms", "orlo_debuginfo_forms", "orlo_toolchain_forms",
     "orlo_editor_forms"],
    ["orlo_analyser_forms", "orlo_builder_forms"],
    ["orlo_ide_forms", "orlo_driver51_forms"],
    # The ARM driver's forms build on the driver frame's (analyser window,
    # pod initialisation window, prompts), as its core builds on the frame.
    ["orlo_driverarm_forms"],
]
# Core libraries whose own files use Qt (the update check's network access,
# the installer's port search).
QT_CORE = {"orlo_update", "orlo_installer", "orlo_builder", "orlo_driver51", "orlo_agdihost", "orlo_driverarm", "orlo_ide"}
# Parts of the host link that the folders above it reach only through the
# debugging session's façade (link/session/DebugSession.h), by the folders
# that hold to it; the run control with its settings among them (they get
# its commands, link/run/RunCommands.h).
BEHIND_FACADE = {"link/session/DebugSession.h", "link/target/TargetSession.h", "link/run/MonitorPodTarget.h",
                 "link/pod/PodLink.h", "link/run/RunControl.h"}
FACADE_USERS = {"ide"}
# The façade itself, which holds the whole session: its header names it, its
# implementation includes it (the header's includes are followed in each
# file that includes it).
FACADE_HEADER, FACADE_SOURCE = "ide/IdeDebug.h", "ide/IdeDebug.cpp"
# What those folders' code may not do with the session's parts, read line by
# line with comments and string literals left out: (what, pattern), the
# first that matches names the fault.
_STATE = r"\bState\s*\(\s*\)\s*(?:\.|->)\s*"
_ATOMIC_WRITE = r"(?:store|exchange|compare_exchange_weak|compare_exchange_strong|fetch_\w+)"
_STOP_LIST = r"(?:AddStopAddress|AppendStopAddress|RemoveStopAddress|ClearStops|BreakSpacingOk)"
PAST_FACADE_USES = [
    ("names the whole session", re.compile(r"\b(?:TDebugSession|TIdeDebugAccess)\b")),
    ("names the pod link", re.compile(r"\bTPodLink\b")),
    ("takes the raw pod link", re.compile(r"(?:\.|->)\s*Link\s*\(\s*\)")),
    ("casts the read-only view away", re.compile(r"\bconst_cast\b")),
    ("writes the run state", re.compile(
        _STATE + r"(?:\w+\s*(?:(?:[-+*/%|&^]|<<|>>)?=(?!=)|\+\+|--|\.\s*" + _ATOMIC_WRITE + r"\s*\()"
        r"|" + _STOP_LIST + r"\s*\()")),
    ("writes the run state", re.compile(r"(?:\+\+|--)\s*[\w.>()-]*" + _STATE + r"\w+")),
    ("holds the run state writable", re.compile(r"(?<!const )\bTRunState\s*[&*]")),
    ("holds the run state writable",
     re.compile(r"(?<!const )\bauto\s*&{1,2}\s*\w+\s*=\s*[\w.>()-]*\bState\s*\(\s*\)\s*;")),
    ("takes the run state's address",
     re.compile(r"(?:^|[=(,?:]|\breturn)\s*&\s*[\w.>()-]*\bState\s*\(\s*\)")),
    ("hands the run state on", re.compile(r"[(,]\s*[\w.>()-]*\bState\s*\(\s*\)\s*[,)]")),
    ("writes a setting of the run control", re.compile(r"\bControl\s*\(\s*\)\s*->\s*\w+\s*(?:[-+*/%|&^]|<<|>>)?=(?!=)")),
]
RANK = {name: i for i, layer in enumerate(LAYERS) for name in layer}
FORMS = {name for name in RANK if name.endswith("_forms")}


def read_graph(path):
    labels, edges = {}, []
    for line in Path(path).read_text().splitlines():
        m = re.match(r'\s*"(node\d+)" \[ label = "([^"]+)"', line)
        if m:
            labels[m.group(1)] = m.group(2)
            continue
        m = re.match(r'\s*"(node\d+)" -> "(node\d+)"', line)
        if m:
            edges.append((m.group(1), m.group(2)))
    graph = {}
    for a, b in edges:
        graph.setdefault(labels[a], set()).add(labels[b])
    return set(labels.values()), graph


def reachable(graph, start):
    seen, todo = set(), [start]
    while todo:
        for n in graph.get(todo.pop(), ()):
            if n not in seen:
                seen.add(n)
                todo.append(n)
    return seen


def folder_of(rel):
    """The folder node of a source path: its top folder, or top/forms."""
    parts = rel.parts
    if len(parts) > 2 and parts[1] == "forms":
        return parts[0] + "/forms"
    return parts[0]


def code_lines(text):
    """The lines of a C++ source with comments and the contents of string
    and character literals blanked, numbered from 1."""
    out = re.sub(r'/\*.*?\*/|//[^\n]*|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                 lambda m: "\n" * m.group(0).count("\n") if m.group(0).startswith("/") else '""', text,
                 flags=re.S)
    return enumerate(out.splitlines(), 1)


def statements(text):
    """The statements of a C++ source with comments and literals blanked,
    each read whole over its lines (up to a `;`, `{` or `}`) with its white
    space made single spaces, and the line it starts on; preprocessor lines
    stand alone."""
    out, current, start = [], [], None
    for number, line in code_lines(text):
        if line.lstrip().startswith("#"):
            continue
        for ch in line + "\n":
            if start is None and not ch.isspace():
                start = number
            if ch in ";{}":
                if start is not None:
                    out.append((start, re.sub(r"\s+", " ", "".join(current)).strip()))
                current, start = [], None
            else:
                current.append(ch)
    if start is not None:
        out.append((start, re.sub(r"\s+", " ", "".join(current)).strip()))
    return out


def past_facade_uses(text):
    """(line number, what, line) of each statement of TEXT that uses the
    session past its operations, by the line it starts on."""
    found = []
    lines = text.splitlines()
    for number, statement in statements(text):
        for what, pattern in PAST_FACADE_USES:
            if pattern.search(statement + ";"):
                found.append((number, what, lines[number - 1].strip()))
                break
    return found


INCLUDE = re.compile(r'\s*#\s*include\s*"([^"]+)"')


def behind_facade_chain(source, rel, cache):
    """The first header behind the façade that the file REL reaches through
    its includes, followed from header to header, with the chain of includes
    that leads there; None when it reaches none."""
    seen, todo = {str(rel)}, [(rel, [])]
    while todo:
        path, chain = todo.pop(0)
        if path not in cache:
            file = source / path
            text = file.read_text(errors="replace") if file.is_file() else ""
            cache[path] = [m.group(1) for m in map(INCLUDE.match, text.splitlines()) if m and "/" in m.group(1)]
        for header in cache[path]:
            if header in BEHIND_FACADE:
                return header, chain + [header]
            if header not in seen and (source / header).is_file():
                seen.add(header)
                todo.append((Path(header), chain + [header]))
    return None


def check_folders(source, commands):
    """Faults of the include graph between the libraries' folders."""
    faults = []
    target_of = {}
    for entry in commands:
        path = Path(entry["file"])
        try:
            rel = path.resolve().relative_to(source.resolve())
        except ValueError:
            continue  # generated sources
        m = re.search(r"CMakeFiles/([^/]+)\.dir/", entry.get("output", "") or entry["command"])
        if m:
            target_of[rel] = m.group(1)
    libraries = {}
    for rel, target in target_of.items():
        if target in RANK:
            libraries.setdefault(target, set()).add(folder_of(rel))
    owner = {}
    for lib, folders in sorted(libraries.items()):
        if len(folders) > 1:
            faults.append(f"{lib} has sources in several folders: {', '.join(sorted(folders))}")
        for folder in folders:
            if owner.get(folder, lib) != lib:
                faults.append(f"folder {folder} holds two libraries: {owner[folder]} and {lib}")
            owner.setdefault(folder, lib)
    # Only the libraries' folders are read (not tests, tools or build trees).
    tops = sorted({folder.split("/")[0] for folder in owner})
    files = sorted(p for top in tops for p in (source / top).rglob("*") if p.suffix in (".cpp", ".h") and p.is_file())
    include = INCLUDE
    includes_cache = {}
    seen = set()
    top_edges = {}
    for path in files:
        rel = path.relative_to(source)
        if rel.suffix == ".cpp" and target_of.get(rel) not in RANK:
            continue  # a program's own file
        a = folder_of(rel)
        if a not in owner:
            continue
        text = path.read_text(errors="replace")
        if a.split("/")[0] in FACADE_USERS and str(rel) not in (FACADE_HEADER, FACADE_SOURCE):
            for number, what, line in past_facade_uses(text):
                faults.append(f"folder {a} {what} past link/session/SessionOperations.h: {rel}:{number}: {line}")
        if a.split("/")[0] in FACADE_USERS and str(rel) != FACADE_SOURCE:
            reached = behind_facade_chain(source, rel, includes_cache)
            if reached:
                header, chain = reached
                via = f" (through {' -> '.join(chain[:-1])})" if len(chain) > 1 else ""
                faults.append(f"folder {a} reaches {header} past link/session/SessionOperations.h: {rel}{via}")
        for line in text.splitlines():
            m = include.match(line)
            if not m or "/" not in m.group(1):
                continue
            b = folder_of(Path(m.group(1)))
            if b.split("/")[0] != a.split("/")[0] and b.split("/")[0] in tops:
                top_edges.setdefault(a.split("/")[0], {}).setdefault(b.split("/")[0], f"{rel} -> {m.group(1)}")
            if b == a or b not in owner:
                continue
            if RANK[owner[b]] >= RANK[owner[a]] and (a, b) not in seen:
                seen.add((a, b))
                faults.append(f"folder {a} ({owner[a]}) includes folder {b} ({owner[b]}): {rel} -> {m.group(1)}")
    faults += folder_cycles(top_edges)
    return faults, len(owner)


def folder_cycles(edges):
    """Faults for each group of top folders that include one another round:
    EDGES maps a folder to the folders it includes, each with one example."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, {})):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    faults = []
    for group in groups:
        links = [f"{a} -> {b} ({edges[a][b]})" for a in group for b in sorted(edges.get(a, {})) if b in group]
        faults.append(f"folders {', '.join(group)} include one another: " + "; ".join(links))
    return faults


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    source = Path(sys.argv[1])
    with tempfile.TemporaryDirectory() as tmp:
        dot = sys.argv[2] if len(sys.argv) == 3 else None
        if dot is None:
            dot = Path(tmp) / "graph" / "orlo.dot"
            dot.parent.mkdir()
            subprocess.run(["cmake", "-S", str(source), "-B", str(Path(tmp) / "build"), "-G", "Ninja",
                            "-DORLO_BUILD_BENCH=OFF", "-DORLO_BUILD_TESTS=OFF", f"--graphviz={dot}"],
                           check=True, stdout=subprocess.DEVNULL)
        nodes, graph = read_graph(dot)
        commands_path = Path(tmp) / "build" / "compile_commands.json"
        if len(sys.argv) == 3:
            commands_path = Path(dot).parent / "compile_commands.json"
        commands = json.loads(commands_path.read_text()) if commands_path.exists() else None

    faults = []
    for name in sorted(n for n in nodes if n.startswith("orlo_") and not n.startswith(("orlo_test", "orlo_fuzz"))):
        if name not in RANK:
            faults.append(f"{name} is in no layer of scripts/check-layers.py (and the README)")
    for a in sorted(graph):
        if a not in RANK:
            continue
        for b in sorted(graph[a]):
            if b in RANK and RANK[b] >= RANK[a]:
                faults.append(f"{a} (layer {RANK[a]}) links {b} (layer {RANK[b]})")
            if b.startswith("Qt6::") and a not in FORMS and a not in QT_CORE:
                faults.append(f"core library {a} links {b}")
    for bad in sorted(n for n in reachable(graph, "orlo-podsim") if n == "orlo_link" or n.startswith("Qt6::")):
        faults.append(f"orlo-podsim reaches {bad}")
    for bad in sorted(n for n in reachable(graph, "orlotool") if n.startswith("Qt6::")):
        faults.append(f"orlotool reaches {bad}")
    if commands is None:
        faults.append("no compile_commands.json beside the graph: the folders were not checked")
        folders = 0
    else:
        folder_faults, folders = check_folders(source, commands)
        faults += folder_faults
    for f in faults:
        print("layers: " + f, file=sys.stderr)
    if not faults:
        print(f"layers: {sum(len(v) for v in graph.values())} edges follow the layers; "
              f"the includes of {folders} library folders follow them too")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
