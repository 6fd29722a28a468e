#pragma once
// The main window's key handler. An application-wide key filter runs the
// main window's key table for keys typed in the main window, its dockable
// views and dock hosts and the source windows (dialogs and menus keep their
// keys). The key is left in place: the focused control receives it too.
//
// A key of the table runs the main window's menu item of the row (the
// action of that object name), so the windows that bring a command (Find,
// Goto line, Add breakpoint...) plug in by naming their action.
#include <QKeySequence>
#include <QObject>

#include <string>
#include <string_view>

class QAction;
class QMainWindow;
class QWidget;

namespace orlo {

// The menu item a key with its shift state runs, or nullptr. Ctrl alone selects
// the Ctrl column; any other state (none, Shift, Alt, Ctrl+Shift...) the
// other one.
const char *KeyCommandOf(int key, Qt::KeyboardModifiers shift);
// The key a menu item of the main window shows (empty: none), from the same
// table; and whether the editor keeps that key while it has the focus.
QKeySequence KeyOfItem(std::string_view item);
bool EditorKeepsKey(std::string_view item);

class TKeyDispatch : public QObject {
public:
    explicit TKeyDispatch(QMainWindow &main);
    ~TKeyDispatch() override;
    // Runs the table for key and shift; true when a command ran.
    bool FormKeyDown(int key, Qt::KeyboardModifiers shift);
    // The main window's action of a menu item's name.
    QAction *ActionFor(const std::string &name) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool Ours(QObject *watched) const;
    QMainWindow &main_;
    const QEvent *lastEvent_ = nullptr;
    quint64 lastStamp_ = 0;
    int running_ = 0; // a key's command is running
};

} // namespace orlo
