#include "ide/forms/MdiTabs.h"
#include "common/forms/Guarded.h"

#include "editor/forms/DasmWindow.h"
#include "editor/forms/SourceWindow.h"
#include "ide/forms/MainForm.h"

#include <QApplication>
#include <QBoxLayout>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>

#include <filesystem>

namespace orlo {

namespace {
QMdiSubWindow *TabWindow(const QTabBar *bar, int i)
{
    return static_cast<QMdiSubWindow *>(bar->tabData(i).value<void *>());
}

// The popup menu of a source or disassembly window, opened above its text
// (so with its Close item).
void OpenContextMenu(QMdiSubWindow *w, QPoint global)
{
    QWidget *target = w ? w->widget() : nullptr;
    if (auto *source = qobject_cast<TSRCForm *>(target))
        source->PopupAt(global);
    else if (auto *dasm = qobject_cast<TDASMForm *>(target))
        dasm->PopupAt(global);
}
} // namespace

// While the rules change the children's states: no rule runs on those
// changes, and a child activated meanwhile is not maximised by the area.
struct TMdiTabs::Applying {
    TMdiTabs &t;
    explicit Applying(TMdiTabs &tabs) : t(tabs)
    {
        t.applying_ = true;
        t.main_.MDIHost->setOption(QMdiArea::DontMaximizeSubWindowOnActivation, true);
    }
    ~Applying()
    {
        t.main_.MDIHost->setOption(QMdiArea::DontMaximizeSubWindowOnActivation, false);
        t.applying_ = false;
    }
};

TMdiTabs::TMdiTabs(TMANForm &main) : main_(main)
{
    QMdiArea *mdi = main.MDIHost;
    main.takeCentralWidget(); // the MDI area moves below the title row
    pnlHost_ = new QWidget(&main);
    pnlHost_->setObjectName("pnlHost");
    auto *column = new QVBoxLayout(pnlHost_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    pnlTitle_ = new QWidget(pnlHost_);
    pnlTitle_->setObjectName("pnlTitle");
    pnlTitle_->setFixedHeight(25);
    auto *row = new QHBoxLayout(pnlTitle_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    hostTab_ = new QTabBar(pnlTitle_);
    hostTab_->setObjectName("HostTab");
    hostTab_->setExpanding(false);
    hostTab_->setDocumentMode(true);
    hostTab_->setElideMode(Qt::ElideNone);
    hostTab_->setUsesScrollButtons(true);
    hostTab_->setFont(QApplication::font());
    // The row's whole height, whatever the bar's size hint: a hint taken
    // while the window was still hidden (no tabs yet, height 0) must not
    // leave the restored windows' tabs out of sight.
    hostTab_->setSizePolicy(hostTab_->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    row->addWidget(hostTab_, 1);
    auto *pnlTool = new QWidget(pnlTitle_);
    pnlTool->setObjectName("pnlTool");
    auto *tools = new QHBoxLayout(pnlTool);
    tools->setContentsMargins(0, 0, 2, 0);
    if (auto *nav = main.findChild<QToolBar *>("ToolBarNav")) {
        main.removeToolBar(nav);
        nav->setParent(pnlTool);
        nav->setMovable(false);
        nav->setFloatable(false);
        nav->setIconSize(QSize(16, 16));
        tools->addWidget(nav);
        nav->show();
    }
    row->addWidget(pnlTool);
    column->addWidget(pnlTitle_);
    column->addWidget(mdi, 1);
    main.setCentralWidget(pnlHost_);
    mdi->setViewMode(QMdiArea::SubWindowView);

    ChildPopup = OpenContextMenu;
    mdi->viewport()->installEventFilter(this);
    hostTab_->installEventFilter(this);
    pnlHost_->installEventFilter(this);
    for (QMdiSubWindow *w : mdi->subWindowList())
        Watch(w);
    connect(mdi, &QMdiArea::subWindowActivated, this, Guard([this] {
        SyncTabs();
        KeepMaximised();
    }));
    connect(hostTab_, &QTabBar::currentChanged, this, Guard([this](int i) { HostTabChange(i); }));
    connect(hostTab_, &QTabBar::tabBarClicked, this, Guard([this](int i) { HostTabChange(i); }));
    SyncTabs();
}

void TMdiTabs::SyncTabs()
{
    if (syncing_)
        return;
    syncing_ = true;
    const QList<QMdiSubWindow *> children = main_.MDIHost->subWindowList();
    std::vector<const TMDIChildInfo *> infos;
    for (const TMDIChildInfo &c : main_.ChildInfos)
        if (c.Handle && children.contains(c.Handle))
            infos.push_back(&c);
    bool same = hostTab_->count() == int(infos.size());
    for (int i = 0; same && i < hostTab_->count(); ++i)
        same = TabWindow(hostTab_, i) == infos[size_t(i)]->Handle;
    if (!same) {
        while (hostTab_->count() > 0)
            hostTab_->removeTab(0);
        for (const TMDIChildInfo *c : infos)
            hostTab_->setTabData(hostTab_->addTab({}), QVariant::fromValue<void *>(c->Handle));
    }
    // A window's file name changes with New and Save as.
    for (int i = 0; i < hostTab_->count(); ++i) {
        const std::string &name = infos[size_t(i)]->FileName;
        const QString text = QString::fromStdString(std::filesystem::path(name).filename().string());
        if (hostTab_->tabText(i) != text)
            hostTab_->setTabText(i, text);
        if (hostTab_->tabToolTip(i) != QString::fromStdString(name))
            hostTab_->setTabToolTip(i, QString::fromStdString(name));
    }
    QMdiSubWindow *active = main_.MDIHost->activeSubWindow();
    for (int i = 0; i < hostTab_->count(); ++i)
        if (TabWindow(hostTab_, i) == active)
            hostTab_->setCurrentIndex(i);
    if (children.isEmpty())
        main_.ChildMaximized = false;
    syncing_ = false;
}

void TMdiTabs::KeepMaximised()
{
    // Children kept maximised while the flag is set (also when the desktop
    // file set it after opening them).
    QMdiSubWindow *a = main_.MDIHost->activeSubWindow();
    if (main_.ChildMaximized && a && !a->isMaximized() && !applying_)
        QTimer::singleShot(0, this, [this] {
            QMdiSubWindow *w = main_.MDIHost->activeSubWindow();
            if (main_.ChildMaximized && w && !w->isMaximized() && !applying_)
                w->showMaximized();
        });
}

void TMdiTabs::ScheduleSync()
{
    if (syncDue_)
        return;
    syncDue_ = true;
    QTimer::singleShot(0, this, [this] {
        syncDue_ = false;
        SyncTabs();
    });
}

void TMdiTabs::HostTabChange(int index)
{
    if (syncing_ || index < 0 || index >= hostTab_->count())
        return;
    QMdiSubWindow *w = TabWindow(hostTab_, index);
    if (main_.MDIHost->subWindowList().contains(w) && main_.MDIHost->activeSubWindow() != w)
        main_.MDIHost->setActiveSubWindow(w);
}

void TMdiTabs::HostTabMouseUp(QPoint pos)
{
    const int i = hostTab_->tabAt(pos);
    if (i < 0)
        return;
    hostTab_->setCurrentIndex(i);
    HostTabChange(i);
    if (QMdiSubWindow *w = main_.MDIHost->activeSubWindow(); w && ChildPopup)
        ChildPopup(w, hostTab_->mapToGlobal(pos));
}

void TMdiTabs::AllNormal(QMdiSubWindow *except)
{
    // Maximised ones first, then minimised ones; a child activated meanwhile
    // must not take the maximised look over.
    for (bool maximised : {true, false})
        for (QMdiSubWindow *c : main_.MDIHost->subWindowList())
            if (c != except && (maximised ? c->isMaximized() : c->isMinimized()))
                c->showNormal();
}

void TMdiTabs::EndMaximised(QMdiSubWindow *noted, bool minimise)
{
    Applying guard(*this);
    AllNormal(noted);
    main_.ChildMaximized = false;
    if (!noted)
        return;
    if (minimise) {
        if (!noted->isMinimized())
            noted->showMinimized();
    } else {
        if (noted->isMinimized() || noted->isMaximized())
            noted->showNormal();
        main_.MDIHost->setActiveSubWindow(noted);
        noted->raise();
    }
}

void TMdiTabs::sbMDIMinClick() { EndMaximised(main_.MDIHost->activeSubWindow(), true); }

void TMdiTabs::sbMDIRestoreClick() { EndMaximised(main_.MDIHost->activeSubWindow(), false); }

void TMdiTabs::sbMDICloseClick()
{
    if (main_.MDIHost->subWindowList().size() == 1)
        main_.ChildMaximized = false;
    if (QMdiSubWindow *w = main_.MDIHost->activeSubWindow())
        w->close();
}

void TMdiTabs::Watch(QMdiSubWindow *w)
{
    if (!w || w->property("OrloStateWatched").toBool())
        return;
    w->setProperty("OrloStateWatched", true);
    connect(w, &QMdiSubWindow::windowStateChanged, this,
            Guard([this, w](Qt::WindowStates before, Qt::WindowStates now) { StateChanged(w, before, now); }));
    connect(w, &QWidget::windowTitleChanged, this, Guard([this] { ScheduleSync(); }));
}

void TMdiTabs::StateChanged(QMdiSubWindow *w, Qt::WindowStates before, Qt::WindowStates now)
{
    if (applying_)
        return;
    if (now & Qt::WindowMaximized) {
        main_.ChildMaximized = true;
        return;
    }
    if (!(before & Qt::WindowMaximized))
        return;
    // A maximised child left that state: the menu bar's minimise or restore
    // button, or only the hand-over of the maximised look to the child
    // activated next. Decided once Qt has finished.
    const bool minimised = now & Qt::WindowMinimized;
    QPointer<QMdiSubWindow> noted = w;
    QTimer::singleShot(0, this, [this, noted, minimised] {
        if (!noted || applying_)
            return;
        const QList<QMdiSubWindow *> children = main_.MDIHost->subWindowList();
        if (!minimised)
            for (QMdiSubWindow *c : children)
                if (c->isMaximized())
                    return; // another child took the maximised look
        EndMaximised(noted, minimised);
    });
}

bool TMdiTabs::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == main_.MDIHost->viewport()) {
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
            if (event->type() == QEvent::ChildAdded) {
                auto *w = qobject_cast<QMdiSubWindow *>(static_cast<QChildEvent *>(event)->child());
                Watch(w);
                // A new child without a size of its own opens at three
                // quarters of the area, as the system's default place does.
                if (w && !w->testAttribute(Qt::WA_Resized)) {
                    const QSize area = main_.MDIHost->viewport()->size();
                    w->resize(std::max(area.width() * 3 / 4, 480), std::max(area.height() * 3 / 4, 320));
                }
            }
            ScheduleSync();
        }
    } else if (watched == hostTab_) {
        // The tab bar takes no right press, so the release never reaches
        // it: the context-menu request that the right button makes (or the
        // menu key) opens the popup.
        if (event->type() == QEvent::ContextMenu) {
            auto *c = static_cast<QContextMenuEvent *>(event);
            const QPoint at = c->reason() == QContextMenuEvent::Mouse
                                  ? c->pos()
                                  : hostTab_->tabRect(hostTab_->currentIndex()).center();
            HostTabMouseUp(at);
            return true;
        }
    } else if (watched == pnlHost_ && event->type() == QEvent::Resize) {
        KeepMaximised();
    }
    return false;
}

} // namespace orlo
