#include "ide/forms/MainDock.h"
#include "common/MessageNumbers.h"
#include "common/forms/Guarded.h"

#include "common/Messages.h"
#include "ide/forms/DockHost.h"
#include "ide/forms/MainForm.h"
#include "ide/forms/MainToolBars.h"

#include <QAction>
#include <QCloseEvent>
#include <QDataStream>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QToolBar>

namespace orlo {

namespace {

// The dock arrangement blob: this marker, a version, the main window's
// state, then the hosts.
const char StateMarker[] = "OrloDockState";
constexpr qint32 MaxHosts = 32;
constexpr qint32 MaxHostViews = 64;

} // namespace

TMainDock::TMainDock(TMANForm &main) : main_(main)
{
    // The bars the menu offers, built by the main window from the table.
    for (const TToolBarDef &d : ToolBarTable()) {
        if (!d.item)
            continue;
        QToolBar *b = main.findChild<QToolBar *>(d.name);
        // Bars dock in the control bar at the top, or float.
        b->setAllowedAreas(Qt::TopToolBarArea);
        b->setFloatable(true);
        b->setMovable(true);
        b->installEventFilter(this);
        bars_.push_back(b);
        captions_.push_back(d.caption);
        itemNames_.push_back(d.item);
    }
    // Window > Toolbar, a submenu of the main window's menu table.
    QMenu *window = main.findChild<QMenu *>("View1");
    menu_ = main.findChild<QMenu *>("ToolBarMenu");
    for (const char *name : itemNames_) {
        QAction *item = menu_->addAction(QString());
        item->setObjectName(name);
        item->setCheckable(true);
        item->setChecked(true);
        connect(item, &QAction::triggered, this, Guard([this, item] { ToolBarsViewClick(item); }));
        items_.push_back(item);
    }
    connect(menu_, &QMenu::aboutToShow, this, Guard([this] {
        SetCaptions();
        // The checks follow the bars (also after the layout file hid one).
        for (size_t i = 0; i < bars_.size(); ++i)
            items_[i]->setChecked(!bars_[i]->isHidden());
    }));
    if (window)
        connect(window, &QMenu::aboutToShow, this, Guard([this] { SetCaptions(); }));
    SetCaptions();

    main.Docks().ViewClosedInPanel = [this](Qt::DockWidgetArea area) { ShowDockPanel(area, false, nullptr); };
}

TMainDock::~TMainDock()
{
    main_.Docks().ViewClosedInPanel = nullptr;
    for (QToolBar *b : bars_)
        if (b)
            b->removeEventFilter(this);
}

void TMainDock::SetCaptions()
{
    const bool zh = main_.Chinese();
    menu_->setTitle(QString::fromStdString(GetMessageText(MsgToolbar, zh)));
    for (size_t i = 0; i < bars_.size(); ++i) {
        const QString t = QString::fromStdString(GetMessageText(captions_[i], zh));
        items_[i]->setText(t);
        bars_[i]->setWindowTitle(t);
    }
}

void TMainDock::ToolBarsViewClick(QAction *item)
{
    for (size_t i = 0; i < bars_.size(); ++i)
        if (items_[i] == item)
            // A floating bar is its own window: it is shown or hidden with it.
            bars_[i]->setVisible(item->isChecked());
}

bool TMainDock::eventFilter(QObject *watched, QEvent *event)
{
    // A click on the debug tool bar ends an automatic trace or step run.
    if (event->type() == QEvent::MouseButtonRelease && watched->objectName() == QLatin1String("ToolBar3") &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && main_.Debug.State().AutoRunOn)
        main_.Run->StopAutoRun();
    if (event->type() == QEvent::Close) {
        // The window of a floating bar closing: the bar is hidden and its
        // item unchecked.
        for (size_t i = 0; i < bars_.size(); ++i)
            if (bars_[i] == watched)
                items_[i]->setChecked(false);
    }
    return false;
}

void TMainDock::ShowDockPanel(Qt::DockWidgetArea panel, bool show, TDockBase *view)
{
    if (show) {
        if (view)
            main_.Docks().ShowDockPanel(panel, view);
        return;
    }
    // Collapsing: a dock area of the main window that holds no visible view
    // takes no room, and its splitter goes with it; with another visible
    // view it stays as it is. Reopened empty, it takes a quarter again.
}

void TMainDock::BringForward(TDockBase *view)
{
    if (!view)
        return;
    if (TDockHost *h = view->Host()) {
        view->show();
        h->UpdateCaption();
        h->show();
        h->raise();
    } else if (main_.Docks().InPanel(view)) {
        ShowDockPanel(main_.dockWidgetArea(view), true, view);
    } else {
        view->show();
    }
    view->raise();
}

bool TMainDock::PanelOpen(Qt::DockWidgetArea panel) const
{
    for (TDockBase *v : main_.findChildren<TDockBase *>())
        if (v->parentWidget() == &main_ && !v->isFloating() && !v->isHidden() && main_.dockWidgetArea(v) == panel)
            return true;
    return false;
}

QByteArray TMainDock::SaveState() const
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_6_0);
    s << QByteArray(StateMarker) << qint32(1) << main_.saveState();
    const std::vector<TDockHost *> hosts = main_.Docks().Hosts();
    s << qint32(hosts.size());
    for (TDockHost *h : hosts) {
        const std::vector<TDockBase *> clients = h->Clients();
        s << qint32(h->Kind()) << h->geometry() << !h->isHidden() << qint32(clients.size());
        for (TDockBase *c : clients)
            s << c->objectName();
        s << h->saveState();
    }
    return out;
}

bool TMainDock::RestoreState(const QByteArray &state)
{
    QDataStream s(state);
    s.setVersion(QDataStream::Qt_6_0);
    QByteArray marker;
    s >> marker;
    if (s.status() != QDataStream::Ok || marker != StateMarker)
        return main_.restoreState(state); // the main window's state alone
    qint32 version = 0, count = 0;
    QByteArray mainState;
    s >> version >> mainState >> count;
    if (s.status() != QDataStream::Ok || version != 1)
        return false;
    const bool ok = main_.restoreState(mainState);
    TDockFramework &fw = main_.Docks();
    for (qint32 i = 0; i < std::min(count, MaxHosts); ++i) {
        qint32 kind = 0, clients = 0;
        QRect where;
        bool visible = false;
        s >> kind >> where >> visible >> clients;
        // Counts are checked before anything is read for them: a damaged
        // file never makes a large list.
        if (s.status() != QDataStream::Ok || clients < 0 || clients > MaxHostViews)
            return false;
        QStringList names;
        for (qint32 c = 0; c < clients; ++c) {
            QString n;
            s >> n;
            names << n;
        }
        QByteArray hostState;
        s >> hostState;
        if (s.status() != QDataStream::Ok)
            return false;
        if (kind != TDockHost::TabHost && kind != TDockHost::ConjoinHost)
            continue;
        // The views named, each once and not yet in a host.
        std::vector<TDockBase *> views;
        for (const QString &n : names) {
            TDockBase *v = nullptr;
            for (TDockBase *c : main_.findChildren<TDockBase *>(n))
                if (c->objectName() == n && !c->Host())
                    v = c;
            if (v && std::find(views.begin(), views.end(), v) == views.end())
                views.push_back(v);
        }
        if (views.size() < 2)
            continue; // a host keeps at least two views
        TDockHost *h = fw.CreateHost(TDockHost::TKind(kind), where);
        for (TDockBase *v : views)
            h->AddView(v);
        h->restoreState(hostState);
        h->setGeometry(where);
        h->UpdateCaption();
        h->setVisible(visible);
    }
    return ok;
}

} // namespace orlo
