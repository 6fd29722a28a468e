// The main window's Window menu arrangement commands and CPU item, the
// Views bar's Watch, Dump and Tracer buttons, the Emulator menu's register
// symbol editor and the Help menu's update check and Keil driver
// registration.
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "ide/forms/MainForm.h"

#include "common/Platform.h"
#include "common/Prompt.h"
#include "common/forms/Guarded.h"
#include "common/forms/ModalRunner.h"
#include "debuginfo/forms/RegisterEditor.h"
#include "editor/forms/CodeViews.h"
#include "ide/forms/IdeViews.h"
#include "installer/InstallMenu.h"
#include "installer/InstallerMessages.h"
#include "installer/KeilInstall.h"
#include "update/ToolsIni.h"
#include "update/UpdateCheck.h"
#include "common/forms/QtText.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace orlo {

namespace {

// The success text names, in double quotes, the entry the user chooses in
// the host: the caption the driver's line got in TOOLS.INI stands where the
// catalogue's quotes hold the default caption, filled in once.
std::string NameDriverEntry(const std::string &text, const std::string &caption)
{
    const size_t close = text.rfind('"');
    if (close == std::string::npos || close == 0)
        return text;
    const size_t open = text.rfind('"', close - 1);
    if (open == std::string::npos)
        return text;
    return FillMessageText(text.substr(0, open + 1) + "%s" + text.substr(close), caption);
}

// The Keil driver dialog: the Keil folder, Install and Cancel.
class TKeilDriverF : public QDialog {
public:
    TKeilDriverF(bool chinese, QWidget *parent) : QDialog(parent)
    {
        auto M = [chinese](uint16_t n) { return Q(GetMessageText(n, chinese)); };
        setObjectName("KeilDriverF");
        setWindowTitle(M(MsgInstallKeilDriver));
        auto *group = new QGroupBox(M(MsgDirectory), this);
        group->setObjectName("Destination");
        DirEdit = new QLineEdit(group);
        DirEdit->setObjectName("DirEdit");
        DirEdit->setMinimumWidth(320);
        auto *dirBtn = new QPushButton(M(MsgBrowse), group);
        dirBtn->setObjectName("DirBtn");
        auto *row = new QHBoxLayout(group);
        row->addWidget(DirEdit, 1);
        row->addWidget(dirBtn);
        auto *install = new QPushButton(M(MsgInstall), this);
        install->setObjectName("CopyProject");
        install->setDefault(true);
        auto *cancel = new QPushButton(M(MsgCancel), this);
        cancel->setObjectName("Cancel");
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(install);
        buttons->addWidget(cancel);
        auto *all = new QVBoxLayout(this);
        all->addWidget(group);
        all->addLayout(buttons);
        connect(install, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(dirBtn, &QPushButton::clicked, this, Guard([this, chinese] {
            if (auto folder = Prompt().Folder(GetMessageText(MsgDestination, chinese), DirEdit->text().toStdString()))
                DirEdit->setText(Q(*folder));
        }));
    }
    QLineEdit *DirEdit = nullptr;
};

} // namespace

void TMANForm::CreateWindowCommands(QMenu *view)
{
    // Window: the arrangement items want a child to arrange.
    connect(view, &QMenu::aboutToShow, this, Guard([this] {
        const bool any = !MDIHost->subWindowList().isEmpty();
        for (const char *name : {"Cascade1", "TileVertical1", "TileHorizontal1", "ArrangeIcons1", "MinimizeAll1"})
            ActionOf(name)->setEnabled(any);
    }));

    // The views bar's Dump button offers the dumps.
    auto *bar = findChild<QToolBar *>("ToolBar5");
    if (auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(ActionOf("DWBtn")))) {
        auto *menu = new QMenu(b);
        menu->setObjectName("DATADropMenu");
        AddDumpItems(menu, "Drop");
        b->setMenu(menu);
        b->setPopupMode(QToolButton::MenuButtonPopup);
    }
}

void TMANForm::CPU1Click()
{
    OpenSubForm(TagSfr);
    // Every chip model is of the 8051 family: the register view too.
    OpenSubForm(TagRegisters);
    OpenSubForm(TagDisassembly);
    GotoPC(uint16_t(Debug.State().TargetPC), MarkExecPoint);
    OpenSubForm(TagDisassembly);
}

void TMANForm::ArrangeChildren(TArrange how)
{
    const auto children = MDIHost->subWindowList();
    if (children.isEmpty())
        return;
    MDIHost->setUpdatesEnabled(false);
    MDIHost->setViewMode(QMdiArea::SubWindowView);
    switch (how) {
    case TArrange::Cascade: {
        // Each a title bar below and right of the one before, all of one
        // size: the area less the steps, and never less than two thirds of
        // it (the steps start again at the top left when there are many).
        const QRect area = MDIHost->viewport()->rect();
        const int step = std::max(8, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, children.front()) + 4);
        const int n = int(children.size());
        const QSize size(std::max(area.width() * 2 / 3, area.width() - (n - 1) * step),
                         std::max(area.height() * 2 / 3, area.height() - (n - 1) * step));
        const int room = std::max(1, std::min((area.width() - size.width()) / step, (area.height() - size.height()) / step) + 1);
        int i = 0;
        for (QMdiSubWindow *w : children) {
            if (w->isHidden())
                continue;
            w->showNormal();
            const int k = i++ % room;
            w->setGeometry(QRect(QPoint(k * step, k * step), size));
            w->raise();
        }
        break;
    }
    case TArrange::TileVertical:
    case TArrange::TileHorizontal: {
        // Side by side (vertical tiling) or one above the other.
        const QRect area = MDIHost->viewport()->rect();
        const int n = int(children.size());
        for (int i = 0; i < n; ++i) {
            QMdiSubWindow *w = children[i];
            w->showNormal();
            if (how == TArrange::TileVertical)
                w->setGeometry(area.width() * i / n, 0, area.width() * (i + 1) / n - area.width() * i / n, area.height());
            else
                w->setGeometry(0, area.height() * i / n, area.width(), area.height() * (i + 1) / n - area.height() * i / n);
        }
        break;
    }
    case TArrange::ArrangeIcons: {
        // The minimised children in a row along the bottom edge.
        int x = 0;
        const int bottom = MDIHost->viewport()->height();
        for (QMdiSubWindow *w : children)
            if (w->isMinimized()) {
                w->move(x, bottom - w->height());
                x += w->width();
            }
        break;
    }
    case TArrange::MinimizeAll:
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            (*it)->showMinimized();
        break;
    }
    MDIHost->setUpdatesEnabled(true);
    ChildMaximized = false;
    update();
}

void TMANForm::EditRegClick()
{
    if (!ViewSet)
        return;
    TEditReg dialog(ViewSet->EditableRegisterDefs(), ViewSet->ChipName(), this);
    dialog.OutputFolder = Project.ProjectDir;
    // The export is offered for the 8051 family (every chip model).
    dialog.OUTPUTBtn->setEnabled(true);
    if (dialog.EditRegisterDefs()) {
        ViewSet->ReloadRegisterDefs();
        RefreshAllViews();
    }
}

void TMANForm::mUpdateClick()
{
    TUpdateTarget target;
    target.OwnName = "ORLOSTC.EXE";
    target.OwnVersion = 0x285;
    target.Folder = DefaultUpdateFolder();
    target.ShippedFolder = Paths.ExeFolder;
    target.OwnFile = QApplication::applicationFilePath().toStdString();
    TUpdateCheck check(LoadUpdateSettings(), target);
    if (check.Run(IdeMessages(), Chinese()) == TUpdateCheck::TOutcome::Started)
        QTimer::singleShot(8, this, [this] { close(); });
}

void TMANForm::InstallKeilDriverClick()
{
    TKeilDriverF dialog(Chinese(), this);
    dialog.DirEdit->setText(Q(FindKeilFolder('j').string()));
    if (RunModal(dialog) != QDialog::Accepted)
        return;
    const bool zh = Chinese();
    const std::string folder = dialog.DirEdit->text().trimmed().toStdString();
    // The IDE's 8051 driver is the library the build puts beside it, named
    // in INSTALL.INI there as the installer's Keil button reads it: the same
    // file and the same TOOLS.INI line as that button writes.
    const TInstallMenu menu = BuildInstallMenu(FindInstallFolders(Paths.ExeFolder));
    std::vector<TInstallMenuRow> drivers;
    for (const TInstallMenuRow &row : menu.KeilDrivers)
        if (row.Kind == KindKeilC51)
            drivers.push_back(row);
    auto failed = [this](const std::string &why) {
        Prompt().Message(PromptKind::Information, "", Text(MsgCannotModifyToolsIni) + "\n" + why, BtnOk);
    };
    if (drivers.empty()) {
        failed(GetInstallerText(InstallerMsgFileNotFound, zh) + (std::filesystem::path(Paths.ExeFolder) / "INSTALL.INI").string());
        return;
    }
    const TKeilInstallOutcome outcome = InstallKeilDriverRows(Paths.ExeFolder, folder, drivers, zh);
    if (!outcome.HaveC51) {
        failed(outcome.NoKeilPart() ? NoKeilPartText(outcome.Keil, zh) : GetInstallerText(InstallerMsgC51NotInstalled, zh));
        return;
    }
    std::string reasons;
    for (const TKeilDriverOutcome &d : outcome.Drivers)
        if (!d.Ok)
            reasons += (reasons.empty() ? "" : "\n") + d.Row.FileName + d.Label + ": " + d.Reason;
    if (reasons.empty()) {
        std::string said = Text(MsgKeilDriverInstalled);
        if (!outcome.Drivers.empty()) {
            const TInstallMenuRow &first = outcome.Drivers.front().Row;
            said = NameDriverEntry(said, zh ? first.CaptionChinese : first.CaptionEnglish);
        }
        Prompt().Message(PromptKind::Information, "", said, BtnOk);
    } else
        failed(reasons);
}

} // namespace orlo
