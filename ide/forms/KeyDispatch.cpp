#include "ide/forms/KeyDispatch.h"

#include "editor/forms/TextEditor.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMainWindow>

namespace orlo {

namespace {

// The main window's keys, all of them. A row is a key with Ctrl alone or
// with any other shift state (none, Shift, Alt, Ctrl+Shift...); the menu
// item of the main window that the key belongs to (its shortcut shows the
// key, without Ctrl when the row is not the Ctrl one); whether the key table
// runs that item for the key (else the key is not the table's: the editor's
// own or a shortcut of the main window); and whether the editor keeps the
// key while it has the focus, in which case the item's key works only
// inside its open menu.
struct TKeyRow {
    int Key;
    bool Ctrl;
    const char *Item;
    bool Runs;
    bool EditorKeeps;
};

const TKeyRow KeyTable[] = {
    {Qt::Key_A, true, "GotoAddress1", true, false},
    {Qt::Key_C, true, "Copy1", false, true},
    {Qt::Key_F, true, "Find1", true, false},
    {Qt::Key_G, true, "GotoLine1", true, false},
    {Qt::Key_L, true, "FindNext1", true, false},
    {Qt::Key_P, true, "GotoPC1", true, false},
    {Qt::Key_V, true, "Paste1", false, true},
    {Qt::Key_X, true, "Cut1", false, true},
    {Qt::Key_Z, true, "Undo1", true, true},
    {Qt::Key_F2, true, "Reset1", true, false},
    {Qt::Key_F2, false, "SaveFile1", true, false},
    {Qt::Key_F3, true, "SetPC1", true, false},
    {Qt::Key_F3, false, "OpenFile1", true, false},
    {Qt::Key_F4, false, "RuntoCursor1", true, false},
    {Qt::Key_F5, true, "EditWatch1", true, false},
    // Add to watch, hidden in its menu: a shortcut of the main window.
    {Qt::Key_F7, true, "AddWatch1", false, false},
    {Qt::Key_F7, false, "TraceInto1", true, false},
    {Qt::Key_F8, true, "ToggleBreak1", true, false},
    {Qt::Key_F8, false, "StepOver1", true, false},
    {Qt::Key_F9, true, "Run2", true, false},
    {Qt::Key_F9, false, "Make1", true, false},
};

const TKeyRow *RowOfItem(std::string_view item)
{
    for (const TKeyRow &r : KeyTable)
        if (item == r.Item)
            return &r;
    return nullptr;
}

} // namespace

const char *KeyCommandOf(int key, Qt::KeyboardModifiers shift)
{
    shift &= ~Qt::KeypadModifier;
    const bool ctrl = shift == Qt::ControlModifier;
    for (const TKeyRow &r : KeyTable)
        if (r.Key == key && r.Ctrl == ctrl)
            return r.Runs ? r.Item : nullptr;
    return nullptr;
}

QKeySequence KeyOfItem(std::string_view item)
{
    if (const TKeyRow *r = RowOfItem(item))
        return r->Ctrl ? QKeySequence(Qt::CTRL | Qt::Key(r->Key)) : QKeySequence(r->Key);
    return {};
}

bool EditorKeepsKey(std::string_view item)
{
    const TKeyRow *r = RowOfItem(item);
    return r && r->EditorKeeps;
}

TKeyDispatch::TKeyDispatch(QMainWindow &main) : main_(main) { qApp->installEventFilter(this); }

TKeyDispatch::~TKeyDispatch() { qApp->removeEventFilter(this); }

QAction *TKeyDispatch::ActionFor(const std::string &name) const
{
    // The first of the name in the window's tree: the menu's, made before
    // the windows that bring actions of the same name.
    const QString n = QString::fromStdString(name);
    for (QAction *a : main_.findChildren<QAction *>())
        if (a->objectName() == n)
            return a;
    return nullptr;
}

bool TKeyDispatch::FormKeyDown(int key, Qt::KeyboardModifiers shift)
{
    const char *name = KeyCommandOf(key, shift);
    if (!name)
        return false;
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
