// The main window's tool bars: the table of bars and buttons, and the bars
// built from it. The drop-downs of some buttons (recent files, the analyser
// kinds, the dumps) and the Back and Forward buttons are added by their
// owners once the bars stand.
#include "ide/forms/MainToolBars.h"
#include "ide/IdeAnalyser.h"
#include "common/MessageNumbers.h"
#include "common/forms/Guarded.h"
#include "ide/forms/MainForm.h"

#include <QAction>
#include <QIcon>
#include <QPainter>
#include <QToolBar>

namespace orlo {

namespace {

using namespace CommandFlag;

const TToolBarDef ToolBarDefs[] = {
    {"ToolBar1", "FileTool", MsgFileToolBar, {
        {"NewBtn", MsgNewFile, QStyle::SP_FileIcon, "New1", nullptr},
        {"OpenFileBtn", MsgOpenFileButton, QStyle::SP_DialogOpenButton, "OpenFile1", nullptr},
        {"SaveFileBtn", MsgSaveFileButton, QStyle::SP_DialogSaveButton, "SaveFile1", nullptr},
        {"SaveAllBtn", MsgSaveAllFiles, QStyle::SP_DialogSaveAllButton, "SaveAllFile1", nullptr},
        {"OpenPRJBtn", MsgOpenProjectButton, QStyle::SP_DirOpenIcon, "OpenProject1", nullptr},
        {"MakeBtn", MsgMakeButton, QStyle::SP_BrowserReload, "Make1", nullptr},
    }},
    // Cut has no standard picture but a waste bin: scissors of our own.
    {"ToolBar2", "EditTool", MsgEditToolBar, {
        {"CutBtn", MsgEditCutButton, QStyle::SP_CustomBase, nullptr, [](TMANForm &f) { f.EditCommand(TEditCommand::Cut); }, 0, "edit-cut"},
        {"CopyBtn", MsgEditCopyButton, QStyle::SP_FileDialogNewFolder, nullptr, [](TMANForm &f) { f.EditCommand(TEditCommand::Copy); }, 0, "edit-copy"},
        {"PasteBtn", MsgEditPasteButton, QStyle::SP_DialogApplyButton, nullptr, [](TMANForm &f) { f.EditCommand(TEditCommand::Paste); }, 0, "edit-paste"},
    }},
    {"ToolBar3", "RunTool", MsgDebugToolBar, {
        {"ResetBtn", MsgResetButton, QStyle::SP_MediaSkipBackward, "Reset1", nullptr, OffWhileRunning},
        {"RunBtn", MsgRunButton, QStyle::SP_MediaPlay, "Run2", nullptr, OffWhileRunning},
        {"RunBrkBtn", MsgRunWithoutBreakpoints, QStyle::SP_MediaSeekForward, nullptr, [](TMANForm &f) { f.RunBrkBtnClick(); }, OffWhileRunning},
        {"TraceBtn", MsgTraceIntoButton, QStyle::SP_ArrowDown, "TraceInto1", nullptr, OffWhileRunning},
        {"StepBtn", MsgStepOverButton, QStyle::SP_ArrowForward, "StepOver1", nullptr, OffWhileRunning},
        {"PauseBtn", MsgPauseButton, QStyle::SP_MediaPause, "Pause1", nullptr},
    }},
    // The analyser's kind (its picture follows the kind chosen), the
    // trigger settings and the analyser window.
    {"ToolBar4", "AnalyzerTool", MsgAnalyzerToolBar, {
        {"LASetBtn", MsgAnalyserGeneratorSetting, QStyle::SP_BrowserReload, nullptr, [](TMANForm &f) { f.Analyser->KindCommand(); }},
        {"TrigBtn", MsgAnalyserGeneratorSetting, QStyle::SP_FileDialogContentsView, nullptr, [](TMANForm &f) { f.Analyser->TriggerCommand(); }},
        {"LWBtn", 0, QStyle::SP_DesktopIcon, nullptr, [](TMANForm &f) { f.Analyser->ShowWindow(true); }},
    }},
    // The Dump button only opens its drop-down of memory spaces.
    {"ToolBar5", "FormTool", MsgViewsToolBar, {
        {"PWBtn", MsgProject, QStyle::SP_DirIcon, "ProjectManager1", nullptr},
        {"MWBtn", MsgMessage, QStyle::SP_MessageBoxInformation, "Message1", nullptr},
        {"WWBtn", MsgWatchButton, QStyle::SP_FileDialogContentsView, nullptr, [](TMANForm &f) { f.OpenSubForm(TagWatch); }},
        {"UWBtn", MsgCpuButton, QStyle::SP_ComputerIcon, "CPU1", nullptr},
        {"DWBtn", MsgDumpButton, QStyle::SP_FileDialogDetailedView, nullptr, nullptr},
        {"TWBtn", MsgTracerButton, QStyle::SP_FileDialogListView, nullptr, [](TMANForm &f) { f.OpenSubForm(TagTrace); }},
        {"RefreshBtn", MsgRefreshButton, QStyle::SP_BrowserReload, "Refresh1", nullptr},
    }},
    // The connect button, down while the pod is in use, and the emulator's
    // commands of the menus.
    {"ToolBar6", "SetupTool", MsgSetupToolBar, {
        {"ComBtn", MsgEmulatorOption, QStyle::SP_DriveNetIcon, nullptr, [](TMANForm &f) {
             f.ProjectOptionClick();
             f.UpdateButtons();
         }, Checkable | OffWhileRunning},
        {"ProjectOption1", 0, QStyle::SP_CustomBase, nullptr, nullptr, MenuCommand},
        {"ColorSet", 0, QStyle::SP_CustomBase, nullptr, nullptr, MenuCommand},
        {"EditReg", 0, QStyle::SP_CustomBase, nullptr, nullptr, MenuCommand},
    }},
    // Back and Forward, buttons with menus of their own (CreateMenus); the
    // bar goes into the source tab row (MdiTabs).
    {"ToolBarNav", nullptr, 0, {}},
};

// A pair of scissors, drawn.
QIcon ScissorsIcon()
{
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(60, 60, 60), 1.4));
    g.drawLine(QPointF(4, 1), QPointF(10.5, 10));
    g.drawLine(QPointF(12, 1), QPointF(5.5, 10));
    g.setPen(QPen(QColor(200, 30, 30), 1.6));
    g.drawEllipse(QPointF(4.5, 12.5), 2.5, 2.5);
    g.drawEllipse(QPointF(11.5, 12.5), 2.5, 2.5);
    return QIcon(p);
}

} // namespace

std::span<const TToolBarDef> ToolBarTable() { return ToolBarDefs; }

// A tool button's picture, the style's; Cut, which the styles draw as a
// waste bin, is scissors of our own, and Save all, which they draw nothing
// for, is two of Save's, one behind the other.
static QIcon ToolButtonIcon(const QStyle &style, QStyle::StandardPixmap which)
{
    if (which == QStyle::SP_CustomBase)
        return ScissorsIcon();
    if (which != QStyle::SP_DialogSaveAllButton)
        return style.standardIcon(which);
    const QPixmap save = style.standardIcon(QStyle::SP_DialogSaveButton).pixmap(12, 12);
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter g(&picture);
    g.drawPixmap(4, 0, save);
    g.drawPixmap(0, 4, save);
    return QIcon(picture);
}

void TMANForm::CreateToolBars()
{
    for (const TToolBarDef &d : ToolBarDefs) {
        QToolBar *bar = addToolBar(QString());
        bar->setObjectName(d.name);
        bar->setProperty("Caption", d.caption);
        toolBars_.push_back(bar);
        for (const TToolButtonDef &b : d.buttons) {
            QAction *a = nullptr;
            if (b.flags & MenuCommand) {
                a = ActionOf(b.name);
                bar->addAction(a);
            } else {
                const QIcon picture = ToolButtonIcon(*style(), b.icon);
                a = bar->addAction(b.theme ? QIcon::fromTheme(b.theme, picture) : picture, QString());
                a->setObjectName(b.name);
                a->setCheckable(b.flags & Checkable);
                if (b.hint)
                    actions_.push_back({a, b.hint});
                if (const auto run = b.run)
                    connect(a, &QAction::triggered, this, Guard([this, run] { run(*this); }));
                else if (QAction *target = b.action ? ActionOf(b.action) : nullptr)
                    connect(a, &QAction::triggered, target, &QAction::trigger);
            }
            if (b.flags & OffWhileRunning)
                offWhileRunning_.push_back(a);
        }
    }
}

} // namespace orlo
