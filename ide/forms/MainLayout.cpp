// The main window's layout file, read at start-up and written at closing:
// the recent lists, the window's bounds, the tool windows' places and the
// desktop settings.
#include "common/MessageNumbers.h"
#include "ide/forms/MainForm.h"
#include "ide/forms/MainFormParts.h"
#include "common/AtomicFile.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "common/forms/ScreenFit.h"
#include "ide/forms/MainAnalyser.h"
#include "ide/forms/MainDock.h"
#include "ide/forms/MainSource.h"
#include "ide/forms/IdeViews.h"
#include "views/forms/MemoryViewForm.h"

#include <QDockWidget>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QTabBar>
#include <QTimer>

#include <array>
#include <filesystem>
#include <iostream>

namespace orlo {

namespace {
// The memory dumps in the order of their row widths in the layout file.
constexpr std::array<int, 5> DumpTags{TagData, TagXData, TagPData, TagCode, TagBit};

// Keeps a shown window's frame (the title bar and borders that the window
// manager puts around the bounds the program sets) inside the available
// area of its screen. The bounds alone fit the screen; with the frame
// around them a window as tall as the screen lost its status bar below the
// screen's edge (the first start's 760 pixels on a 768-pixel screen) or,
// with the bounds a previous session saved near the top, its title bar
// above it, where it can no longer be dragged. The frame is known once the
// window manager has framed the window, some time after it is shown: until
// then this looks again every 50 ms, tries times, then fits the bounds
// alone. Only on X11: elsewhere no window manager adds a frame here.
void KeepFrameOnScreen(const QPointer<QWidget> &w, int tries)
{
    if (!w || !w->isVisible() || QGuiApplication::platformName() != QLatin1String("xcb") ||
        (w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    const QRect frame = w->frameGeometry(), inner = w->geometry();
    if (frame == inner && tries > 0) {
        QTimer::singleShot(50, w.data(), [w, tries] { KeepFrameOnScreen(w, tries - 1); });
        return;
    }
    QScreen *screen = w->screen();
    if (!screen)
        return;
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                           frame.bottom() - inner.bottom());
    const QRect fitted = FitToScreens(frame.left(), frame.top(), frame.width(), frame.height(),
                                      {screen->availableGeometry()});
    if (fitted != frame)
        w->setGeometry(fitted.marginsRemoved(margins));
}
} // namespace

void TMANForm::LoadIDE()
{
    DesktopDefaultsAll("");
    // The file's warnings in the language asked for at start.
    if (options_.Chinese >= 0)
        common_.DesktopSettings.Chinese = uint8_t(options_.Chinese);
    if (options_.NoLayoutFile)
        return;
    std::vector<uint8_t> bytes;
    std::filesystem::path file = Paths.LayoutFileName;
    // A file that cannot be examined (a settings folder the user cannot
    // read) is read all the same: the failure is told with its name.
    if (!PathMayExist(file))
        file = Paths.LayoutFallback;
    if (!PathMayExist(file))
        return;
    TLayoutData d;
    std::string error, why;
    std::vector<std::string> dropped;
    if (!ReadFileBytes(file, bytes, &why) || !ParseLayoutFile(bytes, d, error, dropped)) {
        Messages.AddMessageGroup(MsgKindWarning, MsgLinkNone, file.string(), Text(MsgLayoutFileNotRead));
        Messages.AddMessageItem(MsgKindWarning, MsgLinkNone, "", -1, -1, why.empty() ? error : why);
        Messages.CloseMessageGroup(false);
        return;
    }
    if (!dropped.empty()) {
        if (options_.Chinese < 0) // else in the file's own language
            common_.DesktopSettings.Chinese = d.Settings.Chinese;
        Messages.AddMessageGroup(MsgKindWarning, MsgLinkNone, file.string(), Text(MsgLayoutFileRecordsDropped));
        for (const auto &s : dropped)
            Messages.AddMessageItem(MsgKindWarning, MsgLinkNone, "", -1, -1, s);
        Messages.CloseMessageGroup(false);
    }
    MRUFiles.Clear();
    for (auto it = d.MRUFiles.rbegin(); it != d.MRUFiles.rend(); ++it)
        MRUFiles.Add(*it);
    MRUProjects.Clear();
    for (auto it = d.MRUProjects.rbegin(); it != d.MRUProjects.rend(); ++it)
        MRUProjects.Add(*it);
    // Bounds from the file are fitted to the screens attached now: never
    // off-screen, never larger than a screen.
    setGeometry(FitToScreens(d.Left, d.Top, d.Width, d.Height, AvailableScreenAreas()));
    for (const auto &panel : d.Panels)
        for (const auto &c : panel.Clients)
            if (IsViewTag(c.ViewIndex))
                Views[size_t(c.ViewIndex)]->setVisible(c.Visible);
    savedDockSizes_.clear();
    if (!d.QtState.empty() &&
        MainDock->RestoreState(QByteArray(reinterpret_cast<const char *>(d.QtState.data()), int(d.QtState.size()))))
        for (const auto &panel : d.Panels)
            for (const auto &c : panel.Clients)
                if (IsViewTag(c.ViewIndex) && c.Visible && c.UndockWidth > 0 && c.UndockHeight > 0)
                    savedDockSizes_.push_back({Views[size_t(c.ViewIndex)], c.UndockWidth, c.UndockHeight});
    common_.DesktopSettings = d.Settings;
    common_.TraceDepth = uint16_t(d.Settings.TraceDepth);
    Code->FromLayout(d);
    for (size_t i = 0; i < DumpTags.size(); ++i)
        if (TDataBase *dump = ViewSet ? ViewSet->Memory[DumpTags[i]] : nullptr)
            dump->GridCol16Click(d.BytesPerRow[i]);
}

void TMANForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        KeepFrameOnScreen(this, 40);
    if (!savedDockSizes_.empty())
        QTimer::singleShot(0, this, [this] { ApplySavedDockSizes(); });
}

namespace {
// The tab row of a docked view's tab group, or null when the view is in
// none. A group shows its row only with two tabs or more: with the other
// views of the group closed, its one-tab row is moved out of the window but
// not hidden, and takes no room.
QTabBar *TabRow(const QMainWindow &main, QDockWidget *dock)
{
    if (main.tabifiedDockWidgets(dock).isEmpty())
        return nullptr;
    for (QTabBar *bar : main.findChildren<QTabBar *>(Qt::FindDirectChildrenOnly)) {
        if (!bar->isVisibleTo(&main) || bar->count() < 2)
            continue;
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabData(i).value<quintptr>() == quintptr(dock))
                return bar;
    }
    return nullptr;
}
} // namespace

void TMANForm::ApplySavedDockSizes()
{
    QList<QDockWidget *> docks;
    QList<int> widths, heights;
    for (const auto &s : savedDockSizes_) {
        if (!s.Dock->isVisibleTo(this) || s.Dock->isFloating() || dockWidgetArea(s.Dock) == Qt::NoDockWidgetArea)
            continue;
        // A tab group takes the size of the page shown at closing: the
        // pages behind it keep the size they had when last shown.
        QTabBar *row = TabRow(*this, s.Dock);
        if (row && row->tabData(row->currentIndex()).value<quintptr>() != quintptr(s.Dock))
            continue;
        docks << s.Dock;
        widths << s.Width;
        // The sizes given are those of the views; a tab group is sized
        // with its tab row.
        heights << s.Height + (row ? row->height() : 0);
    }
    savedDockSizes_.clear();
    if (docks.isEmpty())
        return;
    resizeDocks(docks, widths, Qt::Horizontal);
    resizeDocks(docks, heights, Qt::Vertical);
}

void TMANForm::SaveIDE()
{
    if (options_.NoLayoutFile)
        return;
    TLayoutData d;
    d.MRUFiles = MRUFiles.Items();
    d.MRUProjects = MRUProjects.Items();
    const QRect g = geometry();
    d.Left = g.left();
    d.Top = g.top();
    d.Width = g.width();
    d.Height = g.height();
    for (const auto &v : ViewDefs) {
        QDockWidget *dock = Views[size_t(v.tag)];
        const Qt::DockWidgetArea area = dockWidgetArea(dock);
        const int panel = area == Qt::LeftDockWidgetArea ? PanelLeft : area == Qt::RightDockWidgetArea ? PanelRight : PanelBottom;
        TDockClientEntry e;
        e.Name = dock->objectName().toStdString();
        e.ViewIndex = v.tag;
        e.UndockWidth = dock->width();
        e.UndockHeight = dock->height();
        e.Visible = dock->isVisible();
        d.Panels[size_t(panel)].Clients.push_back(e);
    }
    TDesktopSettings s = common_.DesktopSettings;
    s.TraceDepth = common_.TraceDepth;
    d.Settings = s;
    Code->ToLayout(d);
    for (size_t i = 0; i < DumpTags.size(); ++i)
        if (TDataBase *dump = ViewSet ? ViewSet->Memory[DumpTags[i]] : nullptr)
            d.BytesPerRow[i] = dump->View().PerRow;
    const QByteArray state = MainDock->SaveState();
    d.QtState.assign(state.begin(), state.end());
    Bytes out;
    std::string error;
    // Without a folder of the user's own there is no layout file (said once
    // at the start).
    if (Paths.LayoutFileName.empty())
        return;
    // The user is told too: the next start comes up without this layout.
    if (!ComposeLayoutFile(d, out, error) || !WriteGeneratedFile(Paths.LayoutFileName, out, &error, TFileFlush::Durable)) {
        std::cerr << "OrloSTC: the layout file " << Paths.LayoutFileName << " was not written: " << error << '\n';
        Prompt().Message(PromptKind::Error, "", Text(MsgFileWriteError) + Paths.LayoutFileName.string() + ": " + error, BtnOk);
    }
}

} // namespace orlo
