#pragma once
// Dockable views and the hosts made when one view is dropped on another.
//
// A dockable view is a TDockBase (a QDockWidget with our caption strip)
// carrying its window tag in Tag/ViewIndex. A view floats, sits in a dock
// panel of the main window, or lives in a host: a tab host (one page per
// view, tabs at the bottom) or a conjoin host (views side by side with
// caption strips). Both hosts are floating tool windows whose dock areas
// take the re-parented views; their caption lists their views (" A, B")
// and a host with one view left closes and floats that view.
//
// TDockFramework::DropOn(target, dragged, point) runs the drop rule: the
// zone of the point in the target (left/top/right/bottom fifths, centre)
// picks a split beside the target or a tab group.
#include "ide/DockLayout.h"
#include "ide/forms/DockCaption.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QPointer>

#include <optional>
#include <vector>

namespace orlo {

class TDockFramework;
class TDockHost;

class TDockBase : public QDockWidget {
public:
    TDockBase(const QString &caption, int tag, TDockFramework &fw, QWidget *parent = nullptr);
    int ViewIndex = 0;
    int Tag() const { return ViewIndex; }
    TDockCaption *Caption() const { return caption_; }
    // The host this view lives in, or null.
    TDockHost *Host() const;

protected:
    void closeEvent(QCloseEvent *) override;
    bool event(QEvent *) override;

private:
    TDockFramework &fw_;
    TDockCaption *caption_;
    std::optional<QPoint> pressedAt_;
};

class TDockHost : public QMainWindow {
public:
    enum TKind { TabHost, ConjoinHost };
    TDockHost(TKind kind, TDockFramework &fw, QWidget *parent);
    ~TDockHost() override;
    TKind Kind() const { return kind_; }
    // The views in the host, in order (tab order for a tab host).
    std::vector<TDockBase *> Clients() const;
    // Rebuilds the caption without `excluded` (may be null).
    void UpdateCaption(TDockBase *excluded = nullptr);
    void AddView(TDockBase *view, TDockBase *beside = nullptr, TDockZone zone = ZoneClient);
    TDockManagerPro DockPro;

protected:
    void closeEvent(QCloseEvent *) override;

private:
    friend class TDockFramework;
    TKind kind_;
    TDockFramework &fw_;
    std::vector<QPointer<TDockBase>> order_;
};

class TDockFramework {
public:
    explicit TDockFramework(QMainWindow *main);
    QMainWindow *Main() const { return main_; }
    // The caption look of the main window's dock panels.
    TDockManagerPro PanelPro;

    // The drop rule; target and dragged are views or hosts. Returns false
    // when nothing happens (a control that is neither, or a drop of a
    // view on itself or on the host that already holds it).
    bool DropOn(QWidget *target, QWidget *dragged, QPoint pointInTarget);
    // Takes a view out of its host and floats it at its screen place; a host
    // left with one view closes.
    void Undock(TDockBase *view);
    // A view's activation: its caption becomes the highlighted one.
    void Activated(TDockBase *view);
    // True when the view sits in one of the main window's dock panels.
    bool InPanel(const TDockBase *view) const;
    std::vector<TDockHost *> Hosts() const;
    // The floating view (or a conjoin host's view) or host under a screen
    // point, other than dragged; null over anything else.
    QWidget *TargetAt(QPoint global, const QWidget *dragged) const;
    // A new empty host at a screen place (the layout file's hosts).
    TDockHost *CreateHost(TDockHost::TKind kind, QRect screen) { return NewHost(kind, screen); }
    // Opens a panel (left, right or bottom area) for view: a panel that held
    // no other visible view opens to a quarter of the main window's width
    // (height for the bottom). An emptied panel takes no room by itself.
    void ShowDockPanel(Qt::DockWidgetArea area, TDockBase *view);
    // Runs when a panel view closes (the panel may collapse).
    std::function<void(Qt::DockWidgetArea)> ViewClosedInPanel;

    void Repaint();

private:
    friend class TDockHost;
    friend class TDockBase;
    void Float(TDockBase *view, QRect screen);
    void FloatedOutOfHost(TDockBase *view);
    void HostEmptied(TDockHost *host);
    TDockHost *NewHost(TDockHost::TKind kind, QRect screen);
    QMainWindow *main_;
    std::vector<QPointer<TDockHost>> hosts_;
};

} // namespace orlo
