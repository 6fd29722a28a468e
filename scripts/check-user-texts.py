#!/usr/bin/env python3
"""Finds user-visible texts written as string literals in the code.

Usage: check-user-texts.py SOURCE_DIR

Every text that a user reads comes from a message catalogue (data/*.msg) in
both languages. This check reads the C++ sources of the programs and
libraries (not the tests, benchmarks, fuzz targets, the developers' tools or
the simulated pod) and reports, as FILE:LINE, each string literal that
  - holds Chinese (a text in one language outside the catalogues), or
  - holds a word and stands in the arguments of a call that shows it: Qt's
    text setters and widget constructors, message boxes, the prompt layer,
    the message window and the progress and status texts,
and each catalogue number written as a bare three- or four-digit literal in
the arguments of a text function (a lookup, a message group or item), also
as a branch of a conditional: the code names a number by its catalogue
line's name.
A word is two or more letters with a lower-case one among them, or one of a
few English words written in capitals (OK, YES, ...); register and bit names
(EA, COMP, DATAVSIZE), numbers and formats such as "%1*%2" are no words.
Texts that stay fixed by design are listed in ALLOWED below with the reason.
Exit 1 when a literal is reported or an allowed entry no longer occurs.
"""
import errno
import os
import re
import sys
from pathlib import Path

FOLDERS = ["analyser", "common", "debuginfo", "driver51", "driverarm", "editor", "ide", "installer", "link",
           "tessio", "toolchain", "update", "views"]
SKIP_PARTS = {"imagegen"}  # build-time generators, not the programs

# Calls whose arguments are shown to the user.
SINKS = [
    "setText", "setWindowTitle", "setToolTip", "setStatusTip", "setWhatsThis", "setTitle", "setPlaceholderText",
    "setLabelText", "setHorizontalHeaderLabels", "setVerticalHeaderLabels", "setHeaderLabels", "setHeaderLabel",
    "setItemText", "setTabText", "addTab", "insertTab", "addItem", "addItems", "insertItem", "insertItems",
    "addAction", "addMenu", "showMessage", "setPrefix", "setSuffix", "setSpecialValueText", "setButtonText",
    "QLabel", "QPushButton", "QCheckBox", "QRadioButton", "QGroupBox", "QAction", "QMenu", "QToolButton",
    "QTableWidgetItem", "QListWidgetItem", "QTreeWidgetItem",
    "information", "warning", "critical", "question", "about", "getText", "getItem", "getInt",
    "Message", "Input", "Folder", "Choose", "Inform", "AddMessageGroup", "UpdateProgressShow", "ShowStatus",
    "SetStatusText", "StatusText", "SetCaption",
]
CAPITAL_WORDS = {"OK", "YES", "NO", "CANCEL", "HELP", "ERROR", "WARNING", "CLOSE", "APPLY", "ABORT", "RETRY"}

# (file, literal, reason): texts that stay as they are. "pending" entries are
# texts another change moves into a catalogue; remove them once it has.
ALLOWED = [
    # English in both languages by design.
    ("editor/forms/DasmWindow.cpp", "Disassembly", "window caption fixed in English"),
    ("ide/forms/MainForm.cpp", "&Chinese", "the language item reads the same in both languages"),
    ("ide/forms/MainForm.cpp", "OrloStc使用手册", "the manual item's Chinese caption, given as it is"),
    ("ide/forms/MainForm.cpp", "Can not load project: ", "fixed English notice"),
    ("ide/ProjectDesktop.cpp", "The File ", "fixed English notice"),
    ("ide/ProjectDesktop.cpp", " Does not Exsit!", "fixed English notice"),
    ("views/forms/MemoryViewForm.cpp", "Byte", "display format item fixed in English"),
    ("views/forms/MemoryViewForm.cpp", "Word", "display format item fixed in English"),
    ("views/forms/MemoryViewForm.cpp", "Longint", "display format item fixed in English"),
    ("views/forms/MemoryViewForm.cpp", "Real", "display format item fixed in English"),
    ("views/forms/MemoryViewForm.cpp", "宋体", "a font family name"),
    ("views/forms/TracerForm.cpp", "宋体", "a font family name"),
    ("editor/forms/ColourOptions.cpp", "Courier New", "a font family name"),
    ("editor/forms/ColourOptions.cpp", "Fixedsys", "a font family name"),
    ("driverarm/forms/TracerWindow.cpp", "Go", "tracer button fixed in English"),
    ("driverarm/forms/TracerWindow.cpp", "Mask", "tracer button fixed in English"),
    ("driverarm/forms/TraceDialogs.cpp", "Mask", "the mask dialog's caption, fixed in English"),
    ("installer/InstallMenu.cpp", "安装 USB 驱动", "the menu row's captions, given in both languages"),
    ("installer/InstallMenu.cpp", "安装 KEIL 驱动", "the menu row's captions, given in both languages"),
    ("link/pod/PodConnect.cpp", "更新分析功能", "given in Chinese only"),
    ("link/pod/PodLink.cpp", "USB 串行设备", "a port's friendly name that the search matches"),
    ("link/pod/PodLink.cpp", "选择通信端口", "the port chooser's own table, chosen by the code page"),
    ("link/pod/PodLink.cpp", "Select PORT", "the port chooser's own table, chosen by the code page"),
    ("link/pod/PodLink.cpp", "好", "the port chooser's own table, chosen by the code page"),
    ("link/pod/PodLink.cpp", "Ok", "the port chooser's own table, chosen by the code page"),
    ("ide/forms/MainForm.cpp", " Undefined Windows ", "fixed English notice"),
    ("ide/forms/MainForm.cpp", " does not exists!", "fixed English notice (after \"The Project \")"),
    ("ide/forms/MainFileCommands.cpp", " (1 to ", "fixed English part of the Goto line prompt"),
    ("editor/forms/CodeViews.cpp", "Can not found: ", "fixed English notice"),
    ("toolchain/forms/ProjectWindow.cpp", "Project", "the project window's caption, fixed in English"),
    ("views/forms/TracerForm.cpp", "Tracer", "the trace list's caption, fixed in English"),
    ("views/forms/PeripheralForms.cpp", "Ports", "design caption until the view is first shown"),
    ("views/forms/PeripheralForms.cpp", "Timer", "design caption until the view is first shown"),
    ("views/forms/PeripheralForms.cpp", "Timer2", "design caption until the view is first shown"),
    ("views/forms/PeripheralForms.cpp", "Serial", "design caption until the view is first shown"),
    ("views/forms/PeripheralForms.cpp", "Interrupt", "design caption until the view is first shown"),
    ("editor/forms/BreakListWindows.cpp", "Breakpoint", "design caption of the breakpoint list"),
    ("editor/forms/BreakListWindows.cpp", "Bookmark", "design caption of the bookmark list"),
    ("common/forms/SharedDialogs.cpp", "OK", "design caption; the dialogs' owners set it from their catalogue"),
    ("common/forms/SharedDialogs.cpp", "Cancel", "design caption; the dialogs' owners set it from their catalogue"),
    ("common/forms/SharedDialogs.cpp", "Help", "design caption; the dialogs' owners set it from their catalogue"),
    ("common/forms/SharedDialogs.cpp", "Init Pyxis II", "design caption of the pod update window"),
    ("driver51/PodBringUp.cpp", "Init Vasko", "the pod initialisation window's caption, fixed in English"),
    ("installer/forms/InstallerForms.cpp", "Keil ", "product name before the catalogue text"),
    ("editor/forms/DasmWindow.cpp", " Disassembly", "the close item's caption is \"Close\" and this fixed suffix"),
]
# Program names, in every file.
NAMES = {"OrloSTC", "orlo-install", "Tessio"}

STRING = re.compile(r'(?:u8|L|u|U)?"((?:[^"\\\n]|\\.)*)"')
CJK = re.compile(r"[\u3000-\u303f\u4e00-\u9fff\uff00-\uffef]")
SINK_CALL = re.compile(r"(?<![A-Za-z0-9_])(" + "|".join(SINKS) + r")\s*\(")
# The reasons that error texts give after a file's name: in a file that uses
# the reason table, each literal handed to these calls is one of its English
# keys, so that it has a text in both languages.
REASON_CALL = re.compile(r"(?<![A-Za-z0-9_])(Fail|fail|refuse|ReasonText)\s*\(")
REASON_ROW = re.compile(r'\{"((?:[^"\\]|\\.)*)",\s*\d+\}')
# Calls that take a catalogue number: the lookups of every catalogue, the
# message window's group and item numbers, the error boxes and the
# assembler's errors.
NUMBER_CALLS = ["GetMessageText", "QMsg", "Msg", "Text", "M", "msg_", "Texts", "LoadErrorText", "GetInstallerText",
                "AnalyserMessageText", "AnalyserWindowText", "DriverMessageText", "TracerText", "MessageText",
                "AddMessageGroup", "AddMessageItem", "ErrorBox", "AsmError", "Report", "Failed"]
NUMBER_CALL = re.compile(r"(?<![A-Za-z0-9_])(" + "|".join(NUMBER_CALLS) + r")\s*\(")
# A catalogue number written bare: a decimal literal of three or four digits
# that is a whole argument or a branch of a conditional one (after "(", ","
# "?" or ":", before ")", "," or ":"), not a part of a sum or a scale.
BARE_NUMBER = re.compile(r"(?<=[(,?:])\s*([1-9][0-9]{2,3})[uU]?\s*(?=[),:])")


def strip_comments(text):
    """Blanks out comments (keeping line breaks and string literals)."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def has_word(literal):
    if literal in NAMES or literal.startswith("\\t"):  # a name, or a menu item's shortcut column
        return False
    for w in re.findall(r"[A-Za-z]{2,}", literal.replace("&", "")):
        if any(ch.islower() for ch in w) or w in CAPITAL_WORDS:
            return True
    return False


def call_span(text, open_paren):
    """The text of a call's arguments, from its '(' to the matching ')'."""
    depth, i, n = 0, open_paren, len(text)
    while i < n:
        c = text[i]
        if c == '"':
            m = STRING.match(text, i)
            i = m.end() if m else i + 1
            continue
        if c == "'":
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            continue
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                return open_paren, i
        elif c == ";" or (c == "{" and text[open_paren:i].rstrip()[-1:] in (")", "]")):
            return open_paren, i  # a lambda's body or a broken call: stop at its start
        i += 1
    return open_paren, n


def scan(root):
    hits, used = [], set()
    allowed = {}
    for k, (path, literal, _why) in enumerate(ALLOWED):
        allowed.setdefault((path, literal), k)
    reasons_file = root / "common" / "Reasons.cpp"
    reasons = set(REASON_ROW.findall(reasons_file.read_text(encoding="utf-8"))) if reasons_file.exists() else set()
    files = []
    for folder in FOLDERS:
        files += sorted(p for p in (root / folder).rglob("*") if p.suffix in (".cpp", ".h"))
    for path in files:
        rel = path.relative_to(root).as_posix()
        if SKIP_PARTS & set(path.relative_to(root).parts):
            continue
        text = strip_comments(path.read_text(encoding="utf-8", errors="replace"))
        found = {}  # offset of a literal -> why it is reported
        for m in STRING.finditer(text):
            if CJK.search(m.group(1)):
                found[m.start()] = (m.group(1), "Chinese outside the catalogues")
        for m in SINK_CALL.finditer(text):
            start, end = call_span(text, m.end() - 1)
            for s in STRING.finditer(text, start, end):
                if s.start() not in found and has_word(s.group(1)):
                    found[s.start()] = (s.group(1), "text shown by " + m.group(1) + "()")
        # Every file: a reason handed on in English reaches a window in the
        # end (a load box, the message window), whether or not this file
        # looks it up itself.
        if True:
            for m in REASON_CALL.finditer(text):
                start, end = call_span(text, m.end() - 1)
                for s in STRING.finditer(text, start, end):
                    if s.start() not in found and has_word(s.group(1)) and s.group(1) not in reasons:
                        found[s.start()] = (s.group(1), "reason given to " + m.group(1) + "() that common/Reasons.cpp "
                                            "does not hold")
        hits += bare_number_faults(rel, text)
        for offset, (literal, why) in sorted(found.items()):
            key = next((k for k in ((rel, literal), (rel, "*")) if k in allowed), None)
            if key:
                used.add(allowed[key])
                continue
            line = text.count("\n", 0, offset) + 1
            hits.append("%s:%d: \"%s\": %s, with no catalogue number" % (rel, line, literal, why))
    hits += reason_table_faults(root)
    hits += errno_table_faults(root)
    stale = ["allowed entry no longer found: %s \"%s\" (%s)" % ALLOWED[k]
             for k in range(len(ALLOWED)) if k not in used and allowed.get(ALLOWED[k][:2]) == k]
    return hits, stale


def bare_number_faults(rel, text):
    """Each catalogue number handed to a text function as a bare literal
    (inside a conditional too), as FILE:LINE: the number goes by the name
    its catalogue line gives it."""
    blanked = STRING.sub(lambda m: '"' + " " * (len(m.group(0)) - 2) + '"', text)
    faults = []
    for m in NUMBER_CALL.finditer(blanked):
        start, end = call_span(blanked, m.end() - 1)
        # the call's own arguments: nested calls and brackets are blanked,
        # they are checked as calls of their own
        args, depth = [], 0
        for i in range(start + 1, end):
            c = blanked[i]
            if c in "([{":
                depth += 1
            elif c in ")]}":
                depth -= 1
            args.append(c if depth == 0 and c not in ")]}" else " ")
        own = "(" + "".join(args) + ")"
        for n in BARE_NUMBER.finditer(own):
            line = blanked.count("\n", 0, start + n.start(1)) + 1
            faults.append("%s:%d: %s: a catalogue number passed bare to %s(); use the name its catalogue line gives it"
                          % (rel, line, n.group(1), m.group(1)))
    return faults


def reason_table_faults(root):
    """Each row of the reason table names the catalogue text of its English
    words, and the Chinese text takes as many values (%s) as the English."""
    reasons_file, catalogue = root / "common" / "Reasons.cpp", root / "data" / "ide.msg"
    if not reasons_file.exists() or not catalogue.exists():
        return []
    texts = {}
    for line in catalogue.read_text(encoding="utf-8").splitlines():
        fields = line.split("\t")
        if len(fields) in (3, 4) and fields[0].isdigit():  # NUMBER, CHINESE, ENGLISH[, NAME]
            texts[int(fields[0])] = (fields[1][1:-1], fields[2][1:-1])
    faults = []
    for english, number in re.findall(r'\{"((?:[^"\\]|\\.)*)",\s*(\d+)\}', reasons_file.read_text(encoding="utf-8")):
        english = english.replace('\\"', '"')
        zh, en = texts.get(int(number), (None, None))
        if en != english:
            faults.append("common/Reasons.cpp: \"%s\": catalogue text %s is %r" % (english, number, en))
        elif zh.count("%s") != en.count("%s"):
            faults.append("data/ide.msg: %s: the Chinese text takes %d values, the English %d"
                          % (number, zh.count("%s"), en.count("%s")))
    return faults


# The errno values that the file, port and process layers meet and a window
# can show after a file's or a port's name: each needs its row in the errno
# table of common/Reasons.cpp.
SHOWN_ERRNOS = ("EACCES", "EPERM", "ENOENT", "EEXIST", "EISDIR", "ENOTDIR", "ENOSPC", "EDQUOT", "EROFS", "EFBIG",
                "EIO", "ELOOP", "ENAMETOOLONG", "ENOTEMPTY", "EBUSY", "ETXTBSY", "EMFILE", "ENFILE", "EXDEV",
                "EINVAL", "ENOMEM", "EAGAIN", "ENXIO", "ENODEV", "ENOTTY", "ENOEXEC", "EINTR", "EPIPE", "EMLINK",
                "EOVERFLOW", "EOPNOTSUPP", "ESTALE", "ETIMEDOUT", "ECONNREFUSED")


def errno_table_faults(root):
    """Each row {EXXX, N} of the errno table names a catalogue text whose
    English is the system's own words for that value (strerror) and whose
    Chinese is Chinese; every value a window can show has a row."""
    reasons_file, catalogue = root / "common" / "Reasons.cpp", root / "data" / "ide.msg"
    if not reasons_file.exists() or not catalogue.exists():
        return []
    texts = {}
    for line in catalogue.read_text(encoding="utf-8").splitlines():
        fields = line.split("\t")
        if len(fields) in (3, 4) and fields[0].isdigit():
            texts[int(fields[0])] = (fields[1][1:-1] if fields[1] != "-" else None, fields[2][1:-1])
    faults, seen = [], set()
    for name, number in re.findall(r"\{(E[A-Z0-9]+),\s*(\d+)\}", reasons_file.read_text(encoding="utf-8")):
        where = "common/Reasons.cpp: {%s, %s}" % (name, number)
        value = getattr(errno, name, None)
        if value is None:
            faults.append("%s: no errno value of that name" % where)
            continue
        if value in seen:
            faults.append("%s: the value %d has a row already" % (where, value))
        seen.add(value)
        zh, en = texts.get(int(number), (None, None))
        if en != os.strerror(value):
            faults.append("%s: catalogue text %s is %r, the system says %r" % (where, number, en, os.strerror(value)))
        elif not zh or not CJK.search(zh):
            faults.append("%s: catalogue text %s has no Chinese" % (where, number))
    if (root / "common" / "Reasons.cpp").exists() and seen:
        for name in SHOWN_ERRNOS:
            if getattr(errno, name) not in seen:
                faults.append("common/Reasons.cpp: no row for %s (%s) in the errno table"
                              % (name, os.strerror(getattr(errno, name))))
    return faults


def catalogue_stop_faults(root):
    """A Chinese text whose ASCII full stop follows a value (%s) or a Chinese
    character (or a quote after one): after a path it reads as part of the name ("tools."), and
    the catalogue's Chinese texts end their sentences without one. An
    ellipsis ("浏览...") is no full stop; the texts fixed word for word
    ("# given: N ...") keep theirs."""
    faults = []
    for catalogue in sorted((root / "data").glob("*.msg")):
        lines = catalogue.read_text(encoding="utf-8").splitlines()
        given = set()
        for line in lines:
            if line.startswith("# given:"):
                given.update(int(n) for n in line[len("# given:"):].split() if n.isdigit())
        for line in lines:
            fields = line.split("\t")
            if len(fields) < 3 or not fields[0].isdigit() or int(fields[0]) in given or fields[1] == "-":
                continue
            zh = fields[1][1:-1]
            for m in re.finditer(r"(%s|[\u3400-\u9fff]\"?)(\.)(?!\.)", zh):
                faults.append("%s: %s: an ASCII full stop after %r in the Chinese text: %s"
                              % (catalogue.relative_to(root), fields[0], m.group(1), zh))
    return faults


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    hits, stale = scan(root)
    hits += catalogue_stop_faults(root)
    for h in hits + stale:
        print(h)
    if hits:
        print("%d user text(s) outside the catalogues or numbers without their names: give each text a number in "
              "data/*.msg and look it up by the number's name" % len(hits))
    return 1 if hits or stale else 0


if __name__ == "__main__":
    sys.exit(main())
