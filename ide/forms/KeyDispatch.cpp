#include "ide/forms/KeyDispatch.h"

#include "editor/forms/TextEditor.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMainWindow>

#include <cstring>

namespace orlo {

namespace {

struct TKeyRow {
    int Key;
    const char *CtrlOnly; // with Ctrl alone
    const char *Other;    // with any other shift state, or none
};

const TKeyRow KeyTable[] = {
    {Qt::Key_A, "GotoAddress1", nullptr},
    {Qt::Key_F, "Find1", nullptr},
    {Qt::Key_G, "GotoLine1", nullptr},
    {Qt::Key_L, "FindNext1", nullptr},
    {Qt::Key_P, "GotoPC1", nullptr},
    {Qt::Key_Z, "Undo1", nullptr},
    {Qt::Key_F2, "Reset1", "SaveFile1"},
    {Qt::Key_F3, "SetPC1", "OpenFile1"},
    {Qt::Key_F4, nullptr, "RuntoCursor1"},
    {Qt::Key_F5, "EditWatch1", nullptr},
    {Qt::Key_F7, nullptr, "Traceinto1"},
    {Qt::Key_F8, "AddBreakpoint1", "StepOver1"},
    {Qt::Key_F9, "RunBtn", "Make1"},
};

// Older action names of the main window for the same commands.
const std::pair<const char *, const char *> Aliases[] = {
    {"SaveFile1", "Save1"},       {"OpenFile1", "Open1"},       {"GotoPC1", "ShowExec1"},
    {"AddBreakpoint1", "ToggleBreak1"}, {"RunBtn", "Run2"},
};

} // namespace

const char *KeyCommandOf(int key, Qt::KeyboardModifiers shift)
{
    shift &= ~Qt::KeypadModifier;
    for (const TKeyRow &r : KeyTable)
        if (r.Key == key)
            return shift == Qt::ControlModifier ? r.CtrlOnly : r.Other;
    return nullptr;
}

TKeyDispatch::TKeyDispatch(QMainWindow &main) : main_(main) { qApp->installEventFilter(this); }

TKeyDispatch::~TKeyDispatch() { qApp->removeEventFilter(this); }

void TKeyDispatch::Register(const std::string &name, std::function<void()> command)
{
    commands_[name] = std::move(command);
}

QAction *TKeyDispatch::ActionFor(const std::string &name) const
{
    auto find = [this](const char *n) -> QAction * {
        for (QAction *a : main_.findChildren<QAction *>())
            if (a->objectName().compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
                return a;
        return nullptr;
    };
    if (QAction *a = find(name.c_str()))
        return a;
    for (const auto &[spec, old] : Aliases)
        if (name == spec)
            return find(old);
    return nullptr;
}

bool TKeyDispatch::FormKeyDown(int key, Qt::KeyboardModifiers shift)
{
    const char *name = KeyCommandOf(key, shift);
    if (!name)
        return false;
    if (auto it = commands_.find(name); it != commands_.end() && it->second) {
        it->second();
        return true;
    }
    QAction *a = ActionFor(name);
    if (!a || !a->isEnabled())
        return false;
    a->trigger();
    return true;
}

bool TKeyDispatch::Ours(QObject *watched) const
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w)
        return false;
    QWidget *top = w->window();
    if (top == &main_)
        return true;
    // Floating views and the dock hosts; never dialogs or menus.
    return (qobject_cast<QDockWidget *>(top) || qobject_cast<QMainWindow *>(top)) && main_.isAncestorOf(top);
}

bool TKeyDispatch::eventFilter(QObject *watched, QEvent *event)
{
    // A key release ends the press (a test's next press may reuse the
    // event's address) unless it comes while the press's command runs: a
    // box it shows takes its own keys, and the press goes on to the
    // parents of the focused control after the box has closed.
    if (event->type() == QEvent::KeyRelease && running_ == 0)
        lastEvent_ = nullptr;
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    auto *k = static_cast<QKeyEvent *>(event);
    if (!KeyCommandOf(k->key(), k->modifiers()) || !Ours(watched))
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // The key is ours: no menu shortcut takes it, it arrives as a key
        // press at the focused control (and here).
        k->accept();
        return false;
    }
    // The source and disassembly editors hand their keys to the table
    // themselves, after their own keys.
    for (QObject *o = watched; o; o = o->parent())
        if (qobject_cast<TOvcCustomEditor *>(o))
            return false;
    // A key press travels up the parents of the focused control: once.
    if (event == lastEvent_ && k->timestamp() == lastStamp_)
        return false;
    lastEvent_ = event;
    lastStamp_ = k->timestamp();
    ++running_;
    struct TEnd {
        int &n;
        ~TEnd() { --n; }
    } end{running_};
    FormKeyDown(k->key(), k->modifiers());
    return false; // left in place
}

} // namespace orlo
