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
        box->setText(QString::fromStdString(GetMessageText(2400, zh)));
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

for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
