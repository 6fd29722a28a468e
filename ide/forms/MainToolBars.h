#pragma once
// The main window's tool bars, one table: each bar with its menu item in
// Window > Toolbar and its caption, each button with its hint, picture and
// what it does. The main window builds the bars from it (CreateToolBars);
// the dock (MainDock) shows, hides and captions the bars it names.
#include <QStyle>

#include <cstdint>
#include <initializer_list>
#include <span>

namespace orlo {

class TMANForm;

// How a menu's command or a bar's button behaves: checkable; hidden (a
// menu command whose key is a shortcut of its owner's); off while the
// target runs (UpdateButtons); on a bar, the menu's own command (named by
// the button) placed there rather than a button of its own.
namespace CommandFlag {
enum : uint8_t { Checkable = 1, Hidden = 2, OffWhileRunning = 4, MenuCommand = 8 };
}

// A button: its object name, hint, picture (a theme's name first when
// given; SP_CustomBase is the scissors drawn here), the menu command it
// gives (or, without one, what it does; with neither it only opens its
// drop-down), and its flags.
struct TToolButtonDef {
    const char *name;
    uint16_t hint;
    QStyle::StandardPixmap icon;
    const char *action;
    void (*run)(TMANForm &);
    uint8_t flags = 0;
    const char *theme = nullptr;
};

// A bar: its object name, its item in Window > Toolbar (none for a bar the
// menu does not offer) and caption, and its buttons in their order.
struct TToolBarDef {
    const char *name;
    const char *item;
    uint16_t caption;
    std::initializer_list<TToolButtonDef> buttons;
};

// The bars in the order they stand in the main window.
std::span<const TToolBarDef> ToolBarTable();

} // namespace orlo
