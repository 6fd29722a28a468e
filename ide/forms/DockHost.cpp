/*
 * Runs docking for the main window and its floating hosts. Each TDockBase is a dockable view with
 * its own caption strip, and each TDockHost is a tool window that holds views either as tabbed
 * pages or side by side (conjoined). One TDockFramework tracks the hosts and applies the drop
 * rule. A drag of a floating view ends in TDockBase::event, and a drag out of a host ends in
 * FloatedOutOfHost's poll; both find the target with TargetAt and hand it to DropOn, which moves
 * views between the main window's panels, existing hosts and new hosts. Activating a view sets the
 * framework's TopTag, which is copied into every host before all captions repaint.
 */
#include "ide/forms/DockHost.h"

#include "common/forms/Guarded.h"
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>

namespace orlo {

namespace {
Qt::Orientation OrientationOfZone(TDockZone z)
{
    // A top or bottom zone stacks the views, so the split is vertical.
    return z == ZoneTop || z == ZoneBottom ? Qt::Vertical : Qt::Horizontal;
}
// Puts `d` beside `v` (already in `w`) on the zone's side.
void SplitBeside(QMainWindow *w, TDockBase *v, TDockBase *d, TDockZone z)
{
    const Qt::DockWidgetArea area = w->dockWidgetArea(v);
    d->setFloating(false);
    if (!w->tabifiedDockWidgets(v).isEmpty()) {
        // A tab group cannot be split: the view goes beside the group.
        w->addDockWidget(area, d, OrientationOfZone(z));
        d->show();
        return;
    }
    // splitDockWidget puts d after v; for the left or top zone a second split moves v after d, so
    // d ends up first.
    w->addDockWidget(area, d);
    w->splitDockWidget(v, d, OrientationOfZone(z));
    if (z == ZoneLeft || z == ZoneTop)
        w->splitDockWidget(d, v, OrientationOfZone(z));
    d->show();
}
QRect ScreenRect(QWidget *w)
{
    // The widget's global position with its size, used as the geometry of a floating view or a new
    // host.
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}
} // namespace

// ---------------------------------------------------------------------------

TDockBase::TDockBase(const QString &caption, int tag, TDockFramework &fw, QWidget *parent)
    : QDockWidget(caption, parent), ViewIndex(tag), fw_(fw)
{
    setProperty("Tag", tag);
    caption_ = new TDockCaption(this, &fw.PanelPro);
    // A standalone view is active only for its own index.
    caption_->ActiveTags = [this] { return std::vector<int>{ViewIndex}; };
    setTitleBarWidget(caption_);
    connect(this, &QDockWidget::dockLocationChanged, this, Guard([this](Qt::DockWidgetArea a) {
        const bool vertical = a == Qt::TopDockWidgetArea || a == Qt::BottomDockWidgetArea;
        // Views in the top or bottom area get a vertical strip, which the caption picks up through
        // featuresChanged.
        setFeatures(vertical ? features() | DockWidgetVerticalTitleBar : features() & ~DockWidgetVerticalTitleBar);
    }));
    // Dragged out of a host (a page's tab or a conjoin host's caption).
    connect(this, &QDockWidget::topLevelChanged, this, Guard([this](bool floating) {
        // The view is still parented to its host here, so Host() tells a drag out of a host from a
        // drag in the main window.
        if (floating && Host())
            fw_.FloatedOutOfHost(this);
    }));
    connect(this, &QDockWidget::windowTitleChanged, this, Guard([this] {
        if (TDockHost *h = Host())
            h->UpdateCaption();
    }));
}

TDockHost *TDockBase::Host() const { return dynamic_cast<TDockHost *>(parentWidget()); }

void TDockBase::closeEvent(QCloseEvent *e)
{
    // Closing hides the view; a conjoin host with at most one visible view
    // left is hidden, a panel may collapse.
    QDockWidget::closeEvent(e);
    // A refused close leaves the host and the panel as they are.
    if (!e->isAccepted())
        return;
    if (TDockHost *h = Host()) {
        h->UpdateCaption(this);
        if (h->Kind() == TDockHost::ConjoinHost) {
            int visible = 0;
            for (TDockBase *c : h->Clients())
                visible += c != this && c->isVisible();
            // The closing view is not counted: with three views, one closing and another already
            // hidden, the count is 1 and the host hides.
            if (visible <= 1)
                h->hide();
        }
    } else if (fw_.InPanel(this) && fw_.ViewClosedInPanel) {
        // The owner learns which area lost a view, so it can collapse that panel.
        fw_.ViewClosedInPanel(fw_.Main()->dockWidgetArea(this));
    }
}

bool TDockBase::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::FocusIn || e->type() == QEvent::MouseButtonPress)
        fw_.Activated(this);
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton)
        pressedAt_ = pos();
    if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
        // The end of a drag of this floating view: dropped on a floating
        // view or host, the drop rule runs (on the main window's panels Qt
        // docks it itself).
        const bool wasFloating = isFloating();
        const bool moved = pressedAt_ && *pressedAt_ != pos();
        const QPoint global = static_cast<QMouseEvent *>(e)->globalPosition().toPoint();
        pressedAt_.reset();
        // Qt handles the release first, so isFloating afterwards shows whether Qt docked the view
        // into a panel itself.
        const bool done = QDockWidget::event(e);
        if (wasFloating && moved && isFloating() && !Host())
            if (QWidget *target = fw_.TargetAt(global, this))
                fw_.DropOn(target, this, target->mapFromGlobal(global));
        return done;
    }
    return QDockWidget::event(e);
}

// ---------------------------------------------------------------------------

TDockHost::TDockHost(TKind kind, TDockFramework &fw, QWidget *parent)
    : QMainWindow(parent, Qt::Tool), kind_(kind), fw_(fw)
{
    setObjectName(kind == TabHost ? "TabDockHost" : "ConjoinHost");
    // Closing never deletes the host; HostEmptied removes it with deleteLater.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Grouped dragging lets a page be dragged out of the tab row.
    setDockOptions(AnimatedDocks | AllowNestedDocks | AllowTabbedDocks | (kind == TabHost ? GroupedDragging : DockOption(0)));
    setTabPosition(Qt::AllDockWidgetAreas, QTabWidget::South);
    DockPro.CaptionStartColor = QColor(0, 0, 128);
    DockPro.CaptionEndColor = QColor(0, 0, 255);
    // A new host starts with the framework's active tag, so its captions match the rest.
    DockPro.TopTag = fw.PanelPro.TopTag;
}

TDockHost::~TDockHost() = default;

std::vector<TDockBase *> TDockHost::Clients() const
{
    std::vector<TDockBase *> out;
    // order_ holds QPointers, so deleted views come back null, and views that now belong to
    // another parent are skipped; the clients keep the order in which they were added.
    for (const auto &p : order_)
        if (p && p->parentWidget() == this)
            out.push_back(p);
    return out;
}

void TDockHost::UpdateCaption(TDockBase *excluded)
{
    std::vector<TDockClientInfo> info;
    for (TDockBase *c : Clients())
        info.push_back({c->windowTitle().toStdString(), !c->isHidden(), c == excluded});
    setWindowTitle(QString::fromStdString(DockHostCaption(info)));
}

void TDockHost::AddView(TDockBase *view, TDockBase *beside, TDockZone zone)
{
    // The view leaves its previous QMainWindow (another host or the main window) and that host's
    // order_ before it is added here.
    if (QMainWindow *old = qobject_cast<QMainWindow *>(view->parentWidget()); old && old != this)
        old->removeDockWidget(view);
    if (TDockHost *h = view->Host(); h && h != this) {
        std::erase_if(h->order_, [view](const QPointer<TDockBase> &p) { return p == view; });
    }
    // The view is erased first, so adding it again moves it to the end instead of listing it
    // twice.
    std::erase_if(order_, [view](const QPointer<TDockBase> &p) { return p == view; });
    order_.push_back(view);
    view->setFloating(false);
    // Pages of a tab host show the tabs only; conjoin hosts keep strips.
    view->Caption()->SetManager(&DockPro);
    if (kind_ == TabHost) {
        // An empty title-bar widget hides the strip; Float puts the caption back when the view
        // floats again.
        view->setTitleBarWidget(new QWidget(view));
        view->Caption()->hide();
        std::vector<TDockBase *> cs = Clients();
        TDockBase *first = nullptr;
        for (TDockBase *c : cs)
            if (c != view) {
                first = c;
                break;
            }
        addDockWidget(Qt::TopDockWidgetArea, view);
        // A new page is tabbed onto the first other client; the first page stands alone.
        if (first)
            tabifyDockWidget(first, view);
    } else if (beside && beside->parentWidget() == this && zone != ZoneClient && zone != ZoneNone) {
        view->setTitleBarWidget(view->Caption());
        SplitBeside(this, beside, view, zone);
    } else {
        view->setTitleBarWidget(view->Caption());
        addDockWidget(Qt::LeftDockWidgetArea, view);
    }
    view->show();
    UpdateCaption();
}

void TDockHost::closeEvent(QCloseEvent *e)
{
    // One view or none left: the host goes; more: it is only hidden.
    if (Clients().size() <= 1) {
        e->accept();
        QTimer::singleShot(0, this, [this] { fw_.HostEmptied(this); });
        return;
    }
    e->accept();
}

// ---------------------------------------------------------------------------

TDockFramework::TDockFramework(QMainWindow *main) : main_(main)
{
    PanelPro.CaptionStartColor = QColor(0, 0, 128);
    PanelPro.CaptionEndColor = QColor(16, 132, 208);
}

bool TDockFramework::InPanel(const TDockBase *v) const
{
    return v->parentWidget() == main_ && !v->isFloating();
}

void TDockFramework::ShowDockPanel(Qt::DockWidgetArea area, TDockBase *view)
{
    bool others = false;
    // Other visible views already in the area mean the panel is open, so its size is kept.
    for (QDockWidget *d : main_->findChildren<QDockWidget *>())
        if (d != view && d->parentWidget() == main_ && !d->isFloating() && d->isVisible() &&
            main_->dockWidgetArea(d) == area)
            others = true;
    if (view->parentWidget() != main_ || main_->dockWidgetArea(view) != area || view->isFloating()) {
        if (view->Host())
            Undock(view);
        main_->addDockWidget(area, view);
        view->setFloating(false);
    }
    view->show();
    if (others)
        return;
    const bool bottom = area == Qt::BottomDockWidgetArea || area == Qt::TopDockWidgetArea;
    const QSize client = main_->size();
    // A panel opened empty takes a quarter of the window: a 1200-pixel-wide window gives a
    // 300-pixel side panel.
    main_->resizeDocks({view}, {bottom ? client.height() / 4 : client.width() / 4},
                       bottom ? Qt::Vertical : Qt::Horizontal);
}

QWidget *TDockFramework::TargetAt(QPoint global, const QWidget *dragged) const
{
    auto under = [&](const QWidget *w) {
        return w != dragged && w->isVisible() && QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).contains(global);
    };
    // Floating hosts and views lie above the main window.
    for (TDockHost *h : Hosts())
        if (under(h)) {
            // Over a conjoin host, the view under the cursor is returned so the drop can split
            // beside it; a tab host is returned whole.
            if (h->Kind() == TDockHost::ConjoinHost)
                for (TDockBase *c : h->Clients())
                    if (under(c))
                        return c;
            return h;
        }
    for (TDockBase *v : main_->findChildren<TDockBase *>())
        if (v->parentWidget() == main_ && v->isFloating() && under(v))
            return v;
    return nullptr;
}

std::vector<TDockHost *> TDockFramework::Hosts() const
{
    std::vector<TDockHost *> out;
    for (const auto &h : hosts_)
        if (h)
            out.push_back(h);
    return out;
}

TDockHost *TDockFramework::NewHost(TDockHost::TKind kind, QRect screen)
{
    // The host is a Qt::Tool child of the main window and is tracked through a QPointer in hosts_.
    auto *h = new TDockHost(kind, *this, main_);
    hosts_.push_back(h);
    h->setGeometry(screen);
    return h;
}

void TDockFramework::Float(TDockBase *view, QRect screen)
{
    // The view leaves its host's order and QMainWindow before it goes back under the main window,
    // where it floats.
    if (TDockHost *h = view->Host())
        std::erase_if(h->order_, [view](const QPointer<TDockBase> &p) { return p == view; });
    if (auto *old = qobject_cast<QMainWindow *>(view->parentWidget()); old && old != main_)
        old->removeDockWidget(view);
    view->setTitleBarWidget(view->Caption());
    view->Caption()->SetManager(&PanelPro);
    view->Caption()->show();
    if (view->parentWidget() != main_) {
        // A floating view belongs to the main window; the right area matters only if it is docked
        // later.
        main_->addDockWidget(Qt::RightDockWidgetArea, view);
    }
    view->setFloating(true);
    view->setGeometry(screen);
    view->show();
}

void TDockFramework::HostEmptied(TDockHost *host)
{
    const QRect where = ScreenRect(host);
    for (TDockBase *c : host->Clients())
        Float(c, QRect(c->mapToGlobal(QPoint(0, 0)), c->size()).isValid() ? QRect(where.topLeft(), c->size()) : where);
    std::erase_if(hosts_, [host](const QPointer<TDockHost> &p) { return p == host; });
    // deleteLater, because DropOn and closeEvent may still be running on this host.
    host->deleteLater();
}

void TDockFramework::Undock(TDockBase *view)
{
    TDockHost *h = view->Host();
    if (!h) {
        view->setFloating(true);
        return;
    }
    const QRect where(view->mapToGlobal(QPoint(0, 0)), view->size());
    // The host caption is updated once without the view, then again after the view has left.
    h->UpdateCaption(view);
    Float(view, where);
    h->UpdateCaption();
    // A host left with one view closes, and through closeEvent that view floats and the host is
    // deleted.
    if (h->Clients().size() <= 1)
        h->close();
}

void TDockFramework::FloatedOutOfHost(TDockBase *view)
{
    // The drag ends when the button comes up; then the view leaves the host
    // for good (a host left with one view closes) and may drop on a target.
    auto *poll = new QTimer(view);
    // Every 30 ms the poll checks the mouse buttons; it stops at the first tick with the left
    // button up.
    poll->setInterval(30);
    QObject::connect(poll, &QTimer::timeout, view, Guard([this, view, poll] {
        if (QGuiApplication::mouseButtons() & Qt::LeftButton)
            return;
        poll->deleteLater();
        // The view was docked back into its host, so there is nothing to move.
        if (!view->isFloating() || !view->Host())
            return; // docked back into its host
        const QPoint global = QCursor::pos();
        Undock(view);
        if (QWidget *target = TargetAt(global, view))
            DropOn(target, view, target->mapFromGlobal(global));
    }));
    poll->start();
}

void TDockFramework::Activated(TDockBase *view)
{
    const uint32_t bit = DockWindowBit(view->ViewIndex);
    // A zero bit, or the bit that is already active, changes nothing, so repeated focus events do
    // not repaint.
    if (bit == 0 || bit == PanelPro.TopTag)
        return;
    PanelPro.TopTag = bit;
    Repaint();
}

void TDockFramework::Repaint()
{
    for (TDockHost *h : Hosts()) {
        h->DockPro.TopTag = PanelPro.TopTag;
        h->update();
    }
    // Hosts are the main window's children, so this also reaches views inside hosts; those are
    // updated again below.
    for (TDockBase *v : main_->findChildren<TDockBase *>())
        v->Caption()->update();
    for (TDockHost *h : Hosts())
        for (TDockBase *v : h->Clients())
            v->Caption()->update();
}

bool TDockFramework::DropOn(QWidget *target, QWidget *dragged, QPoint p)
{
    if (target == dragged)
        return false;
    auto *D = dynamic_cast<TDockBase *>(dragged);
    auto *DH = dynamic_cast<TDockHost *>(dragged);
    if (!D && !DH)
        return false;
    // A drop on a page of a tab host goes to the host.
    if (auto *tv = dynamic_cast<TDockBase *>(target); tv && tv->Host() && tv->Host()->Kind() == TDockHost::TabHost) {
        // The point is mapped into host coordinates, since the zone is worked out on the host's
        // size.
        p = tv->mapTo(tv->Host(), p);
        target = tv->Host();
    }
    const TDockZone z = GetDockZone(target->width(), target->height(), p.x(), p.y()).Zone;
    if (z == ZoneNone)
        return false;
    const QRect tbounds = ScreenRect(target);

    if (auto *V = dynamic_cast<TDockBase *>(target)) {
        TDockHost *S = V->Host();
        const bool panel = InPanel(V);
        if (D) {
            if (panel) {
                if (D->Host())
                    Undock(D);
                // An edge zone splits beside the panel view; the middle tabs the dragged view with
                // it.
                if (z != ZoneClient) {
                    if (D->parentWidget() != main_)
                        main_->addDockWidget(main_->dockWidgetArea(V), D);
                    SplitBeside(main_, V, D, z);
                } else {
                    if (D->parentWidget() != main_)
                        main_->addDockWidget(main_->dockWidgetArea(V), D);
                    D->setFloating(false);
                    main_->tabifyDockWidget(V, D);
                    D->show();
                    D->raise();
                }
                return true;
            }
            if (S) { // a view in a conjoin host: the dragged view joins it
                // Dropping on the middle of its own host changes nothing.
                if (D->Host() == S && z == ZoneClient)
                    return false;
                // The middle of a view in a conjoin host counts as its right side.
                S->AddView(D, V, z == ZoneClient ? ZoneRight : z);
                return true;
            }
            TDockHost *oldHost = D->Host();
            // For two floating views, the middle makes a tab host and an edge makes a conjoin
            // host, placed where the target was.
            TDockHost *h = NewHost(z == ZoneClient ? TDockHost::TabHost : TDockHost::ConjoinHost, tbounds);
            h->AddView(V);
            h->AddView(D, V, z);
            h->show();
            if (oldHost && oldHost->Clients().size() <= 1)
                oldHost->close();
            return true;
        }
        // A tab host dropped on a view.
        if (DH->Kind() != TDockHost::TabHost)
            return false;
        // A panel view, or the middle of a floating view, joins the dropped host's pages at the
        // target's place; an edge of a view inside a host builds a conjoin host from that view and
        // every page.
        if (panel || S || z != ZoneClient) {
            if (z == ZoneClient || panel) {
                // The view joins the dropped host's pages.
                DH->setGeometry(tbounds);
                DH->AddView(V);
                DH->show();
                return true;
            }
            TDockHost *h = NewHost(TDockHost::ConjoinHost, tbounds);
            h->AddView(V);
            for (TDockBase *c : DH->Clients())
                h->AddView(c, V, z);
            h->show();
            DH->close();
            return true;
        }
        DH->setGeometry(tbounds);
        DH->AddView(V);
        DH->show();
        return true;
    }

    if (auto *T = dynamic_cast<TDockHost *>(target)) {
        if (D) {
            if (D->Host() == T && T->Kind() == TDockHost::TabHost)
                return false; // already one of its pages
            TDockHost *oldHost = D->Host();
            if (z == ZoneClient && T->Kind() == TDockHost::TabHost)
                T->AddView(D);
            else if (T->Kind() == TDockHost::ConjoinHost) {
                std::vector<TDockBase *> cs = T->Clients();
                // A view dropped on a conjoin host goes beside its last view.
                T->AddView(D, cs.empty() ? nullptr : cs.back(), z == ZoneClient ? ZoneRight : z);
            } else {
                // An edge of a tab host: a conjoin host with the pages and the view.
                TDockHost *h = NewHost(TDockHost::ConjoinHost, tbounds);
                std::vector<TDockBase *> cs = T->Clients();
                for (TDockBase *c : cs)
                    h->AddView(c);
                h->AddView(D, cs.empty() ? nullptr : cs.front(), z);
                h->show();
                // The pages now belong to the new host, so HostEmptied has nothing to float and
                // only removes and deletes the tab host.
                HostEmptied(T);
            }
            if (oldHost && oldHost != T && oldHost->Clients().size() <= 1)
                oldHost->close();
            return true;
        }
        // Only a tab host dropped on the middle of another tab host merges; any other host-on-host
        // drop is refused.
        if (DH->Kind() == TDockHost::TabHost && T->Kind() == TDockHost::TabHost && z == ZoneClient) {
            // Merge the dropped host's pages; it closes when emptied.
            for (TDockBase *c : DH->Clients())
                T->AddView(c);
            HostEmptied(DH);
            return true;
        }
        return false;
    }
    return false;
}

} // namespace orlo
