#!/usr/bin/env python3
"""The user-text check (scripts/check-user-texts.py): run over the tree it
finds nothing; run over a small fixture tree it reports each kind of bare
text with its file and line, and lets formats, names and shortcuts pass."""
import importlib.util
import sys
import tempfile
import textwrap
from pathlib import Path

root = Path(sys.argv[1]).resolve()
spec = importlib.util.spec_from_file_location("check", root / "scripts" / "check-user-texts.py")
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)
failures = []


def expect(what, ok):
    if not ok:
        failures.append(what)


# The tree itself.
hits, stale = check.scan(root)
for h in hits + stale:
    print(h)
expect("the tree holds no user text outside the catalogues", not hits and not stale)

# A fixture: one file of the IDE with every kind of text.
fixture = textwrap.dedent('''\
    void F(bool zh) {
        label->setText("Hello world");                         // 2: a word
        box->setText(QString::fromStdString(GetMessageText(MsgFileWriteError, zh)));
        QMessageBox::warning(this, "OrloSTC",                  // 4: a program name passes
                             "Port busy");                     // 5: the message
        Prompt().Message(PromptKind::Error, "",
            zh ? "断点太多" : "Too many");                      // 7: both halves
        item->setText("\\tCtrl+F8");                           // 8: a shortcut passes
        title->setWindowTitle(QString("DWT%1 ").arg(n));       // 9: a format and a name pass
        grid->setHorizontalHeaderLabels({"COMP", "Ok"});       // 10: "Ok" is a word, COMP a register
        const char *x = "plain data, not shown";               // 11: no sink, no Chinese
        // label->setText("in a comment");
        /* setText("in a block comment") */
        auto *b = new QPushButton(
            "Cancel", this);                                   // 15: a constructor's caption
    }
    ''')
with tempfile.TemporaryDirectory() as d:
    tree = Path(d)
    (tree / "ide").mkdir()
    (tree / "ide" / "Fixture.cpp").write_text(fixture, encoding="utf-8")
    hits, _ = check.scan(tree)
    where = [h.split(": ")[0] for h in hits]
    for h in hits:
        print("fixture:", h)
    expect("fixture hits, as FILE:LINE, at lines 2, 5, 7 (both halves), 10 and 15",
           where == ["ide/Fixture.cpp:%d" % n for n in (2, 5, 7, 7, 10, 15)])

# The errno table: a row whose catalogue text is another value's, a row
# without Chinese, a name that is no errno, a value twice, and a value a
# window can show with no row are each reported; the right rows pass.
catalogue = "\n".join([
    '2583\t"权限不足"\t"Permission denied"',
    '2584\t"文件或文件夹不存在"\t"No such file or directory"',
    '2440\t"符号链接层数过多"\t"Too many levels of symbolic links"',
    '2441\t-\t"File name too long"',
    '2442\t"文件夹不是空的"\t"Directory not empty"',
])
table = "{EACCES, 2583}, {ENOENT, 2584}, {EBUSY, 2440}, {ENAMETOOLONG, 2441}, {ENOTEMPTY, 2442}, {ENOSUCH, 2442}, " \
        "{EACCES, 2583}"
with tempfile.TemporaryDirectory() as d:
    tree = Path(d)
    (tree / "common").mkdir()
    (tree / "data").mkdir()
    (tree / "common" / "Reasons.cpp").write_text("constexpr TErrnoReason ErrnoReasons[] = {%s};\n" % table,
                                                   encoding="utf-8")
    (tree / "data" / "ide.msg").write_text(catalogue + "\n", encoding="utf-8")
    faults = check.errno_table_faults(tree)
    for f in faults:
        print("errno fixture:", f)
    rows = [f.split(": ")[1] for f in faults if f.startswith("common/Reasons.cpp: {")]
    expect("errno fixture: the faulty rows, in order",
           rows == ["{EBUSY, 2440}", "{ENAMETOOLONG, 2441}", "{ENOSUCH, 2442}", "{EACCES, 2583}"])
    expect("errno fixture: the other-value text names what the system says",
           any("'Too many levels of symbolic links', the system says 'Device or resource busy'" in f for f in faults))
    expect("errno fixture: ELOOP has no row (its text is EBUSY's)",
           any(f.startswith("common/Reasons.cpp: no row for ELOOP ") for f in faults))
    expect("errno fixture: EACCES, ENOENT and ENOTEMPTY have their rows",
           not any("no row for " + n + " " in f for f in faults for n in ("EACCES", "ENOENT", "ENOTEMPTY")))

# Catalogue numbers: a bare three- or four-digit literal handed to a text
# function is reported, also as a branch of a conditional or as a message
# group's number; names, sums, scales, other calls' numbers and strings pass.
numbers = textwrap.dedent('''\
    void G(bool zh, bool on) {
        a = GetMessageText(2400, zh);                          // 2
        b = QMsg(on ? 1231 : MsgShowSource, zh);               // 3: one branch
        c = Msg(on ?
                612 : 613);                                    // 5: both branches
        sink.AddMessageItem(0, 4, "", -1, -1, Text(MsgLine), 353);   // 6: the group
        d = GetMessageText(MsgFileWriteError, zh);             // 7: a name passes
        e = Text(MsgFirst + 100);                              // 8: a sum passes
        f = Message(std::to_string(ms / 1000));                // 9: a scale passes
        g = LoadErrorText(405u, zh) + BoundedText(s, 1023);    // 10: 405; another call's number passes
        h = GetMessageText(zh ? 0x100 : 12, zh);               // 11: hexadecimal and short pass
        i = M(msg_, "1131", Lookup(Table[1132]));              // 12: strings and nested calls pass
        sink.AddMessageGroup(2, 1, out, Text(MsgDisassembleTitle),
                             1063);                            // 14
    }
    ''')
with tempfile.TemporaryDirectory() as d:
    tree = Path(d)
    (tree / "views").mkdir()
    (tree / "views" / "Numbers.cpp").write_text(numbers, encoding="utf-8")
    hits, _ = check.scan(tree)
    for h in hits:
        print("numbers fixture:", h)
    found = [(h.split(": ")[0], h.split(": ")[1]) for h in hits]
    expect("numbers fixture: the bare numbers, as FILE:LINE and number",
           found == [("views/Numbers.cpp:%d" % line, n) for line, n in
                     ((2, "2400"), (3, "1231"), (5, "612"), (5, "613"), (6, "353"), (10, "405"), (14, "1063"))])

for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
