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

// The main window's keys, all of them. A row is a key with Ctrl alone or
// with any other shift state (none, Shift, Alt, Ctrl+Shift...); the command
// the key table runs for it (none: the key is not the table's); the menu
// item that shows the key (without Ctrl when the row is not the Ctrl one);
// and whether the editor keeps the key while it has the focus, in which
// case the item's key works only inside its open menu.
struct TKeyRow {
    int Key;
    bool Ctrl;
    const char *Command;
    const char *Item;
    bool EditorKeeps;
};

const TKeyRow KeyTable[] = {
    {Qt::Key_A, true, "GotoAddress1", "GotoAddress1", false},
    {Qt::Key_C, true, nullptr, "Copy1", true},
    {Qt::Key_F, true, "Find1", "Find1", false},
    {Qt::Key_G, true, "GotoLine1", "GotoLine1", false},
    {Qt::Key_L, true, "FindNext1", "FindNext1", false},
    {Qt::Key_P, true, "GotoPC1", "GotoPC1", false},
    {Qt::Key_V, true, nullptr, "Paste1", true},
    {Qt::Key_X, true, nullptr, "Cut1", true},
    {Qt::Key_Z, true, "Undo1", "Undo1", true},
    {Qt::Key_F2, true, "Reset1", "Reset1", false},
    {Qt::Key_F2, false, "SaveFile1", "SaveFile1", false},
    {Qt::Key_F3, true, "SetPC1", "SetPC1", false},
    {Qt::Key_F3, false, "OpenFile1", "OpenFile1", false},
    {Qt::Key_F4, false, "RuntoCursor1", "RuntoCursor1", false},
    {Qt::Key_F5, true, "EditWatch1", "EditWatch1", false},
    // Add to watch, hidden in its menu: a shortcut of the main window.
    {Qt::Key_F7, true, nullptr, "AddWatch1", false},
    {Qt::Key_F7, false, "Traceinto1", "TraceInto1", false},
    {Qt::Key_F8, true, "AddBreakpoint1", "ToggleBreak1", false},
    {Qt::Key_F8, false, "StepOver1", "StepOver1", false},
    {Qt::Key_F9, true, "RunBtn", "Run2", false},
    {Qt::Key_F9, false, "Make1", "Make1", false},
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
    const bool ctrl = shift == Qt::ControlModifier;
    for (const TKeyRow &r : KeyTable)
        if (r.Key == key && r.Ctrl == ctrl)
            return r.Command;
    return nullptr;
}

QKeySequence KeyOfItem(std::string_view item)
{
    for (const TKeyRow &r : KeyTable)
        if (r.Item && item == r.Item)
            return r.Ctrl ? QKeySequence(Qt::CTRL | Qt::Key(r.Key)) : QKeySequence(r.Key);
    return {};
}

bool EditorKeepsKey(std::string_view item)
{
    for (const TKeyRow &r : KeyTable)
        if (r.Item && item == r.Item)
            return r.EditorKeeps;
    return false;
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
