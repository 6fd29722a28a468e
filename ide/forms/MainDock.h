#pragma once
// The main window's dock panels and tool bars, and the dock arrangement in
// the layout file.
//
// Panels: the left, right and bottom dock areas of the main window. A panel
// takes no room while it holds no visible view (the last view closing, or
// leaving for a floating place, collapses it; moving into a tab group in
// the same panel keeps it open) and opens to a quarter of the window when a
// view arrives in it empty.
//
// Tool bars: the bars of the main window's tool-bar table (MainToolBars.h)
// that have an item, ToolBar1 to ToolBar6 (file, edit, debug, analyser,
// views, setup), dock in the top area or float; the "Toolbar" menu in the
// Window menu shows and hides them, and closing a floating bar's window
// unchecks its item.
//
// The arrangement: the main window's own state (panels, tab groups,
// floating views, tool bars) plus every dock host (kind, place, views,
// arrangement, visibility) in one blob of the layout file.
#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <vector>

class QAction;
class QMenu;
class QToolBar;

namespace orlo {

class TMANForm;
class TDockBase;

class TMainDock : public QObject {
public:
    explicit TMainDock(TMANForm &main);
    ~TMainDock() override;

    // Opens a panel for view (show) or collapses it when at most one view
    // (the one leaving) is visible in it.
    void ShowDockPanel(Qt::DockWidgetArea panel, bool show, TDockBase *view);
    // A view brought forward: its host shown with it, a panel view through
    // its panel (a collapsed panel opens to a quarter), a floating one shown.
    void BringForward(TDockBase *view);
    // True while a visible view sits in the panel.
    bool PanelOpen(Qt::DockWidgetArea panel) const;

    // The tool bars and their menu items, in the order of the menu.
    QToolBar *ToolBar(int i) const { return bars_[size_t(i)]; }
    QAction *ToolBarItem(int i) const { return items_[size_t(i)]; }
    QMenu *ToolbarMenu() const { return menu_; }
    void ToolBarsViewClick(QAction *item);

    // The dock arrangement of the layout file; RestoreState also takes the
    // main window's own state written by earlier versions.
    QByteArray SaveState() const;
    bool RestoreState(const QByteArray &state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetCaptions();
    TMANForm &main_;
    // The bars of the table that the menu offers, with their captions and
    // items, in the table's order.
    std::vector<QToolBar *> bars_;
    std::vector<uint16_t> captions_;
    std::vector<const char *> itemNames_;
    std::vector<QAction *> items_;
    QMenu *menu_ = nullptr;
};

} // namespace orlo
