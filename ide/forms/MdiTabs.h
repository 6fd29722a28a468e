#pragma once
// The title row above the main window's MDI area and the maximised state of
// its children.
//
// HostTab has one tab per source window (the file name without folder),
// in the order of TMANForm::ChildInfos, and follows the active child; a
// click on a tab brings its window to the front, a right click also opens
// that window's popup menu. The navigation tool bar sits at the row's right
// end.
//
// While a child is maximised Qt shows its minimise, restore and close
// buttons at the right end of the menu bar; the rules of the three actions
// run on the children's state changes: minimise and restore bring every
// child back to the normal state and clear ChildMaximized, then minimise
// or front the child they were pressed for; closing the only child clears
// ChildMaximized.
#include <QObject>
#include <QPoint>

#include <functional>

class QMdiSubWindow;
class QTabBar;
class QWidget;

namespace orlo {

class TMANForm;

class TMdiTabs : public QObject {
public:
    explicit TMdiTabs(TMANForm &main);
    QTabBar *HostTab() const { return hostTab_; }
    QWidget *PnlTitle() const { return pnlTitle_; }
    // Rebuilds the tabs from ChildInfos and selects the active child's tab.
    void SyncTabs();
    // A tab chosen: its window comes to the front.
    void HostTabChange(int index);
    // A right click on a tab: selects it and opens the popup of the window.
    void HostTabMouseUp(QPoint pos);
    // The three caption-button actions.
    void sbMDIMinClick();
    void sbMDIRestoreClick();
    void sbMDICloseClick();
    // Opens a child's popup menu at a screen position; by default the
    // child's own context menu.
    std::function<void(QMdiSubWindow *, QPoint)> ChildPopup;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Applying;
    void Watch(QMdiSubWindow *w);
    void StateChanged(QMdiSubWindow *w, Qt::WindowStates before, Qt::WindowStates now);
    void AllNormal(QMdiSubWindow *except);
    // Every child normal, the flag cleared, then noted minimised or fronted.
    void EndMaximised(QMdiSubWindow *noted, bool minimise);
    void ScheduleSync();
    void KeepMaximised();
    TMANForm &main_;
    QWidget *pnlHost_ = nullptr;
    QWidget *pnlTitle_ = nullptr;
    QTabBar *hostTab_ = nullptr;
    bool syncing_ = false;
    bool applying_ = false;
    bool syncDue_ = false;
};

} // namespace orlo
