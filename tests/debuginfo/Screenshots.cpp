// Screenshots of the watch window, the watch item dialog, the register
// definition editor and its dialogs, for a person to look at
// (scripts/screenshots.sh runs it under Xvfb in English and in Chinese).
//
//   debuginfo_screenshots OUTPUT-FOLDER
#include "EvalFixture.h"
#include "support/ScreenshotProgram.h"

#include "debuginfo/forms/RegisterEditor.h"
#include "debuginfo/forms/WatchWindow.h"
#include "toolchain/project/Project.h"

#include <QApplication>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QStatusBar>
#include <QTreeView>
#include <QTreeWidget>
#include <iostream>

using namespace orlo;
using namespace orlo::test;

// Builds a watch window over the EvalFixture program and adds watches, including NOSUCH, which is
// not found. It refreshes twice with memory changed in between, saves an image, then shows and
// saves the watch dialog, the register editor, its entry dialog and the export dialog. Wrong
// arguments return the usage status.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const TScreenshotProgram shots(argc, argv, "debuginfo_screenshots", "debuginfo");
    if (!shots.Ok())
        return shots.Usage();

    EvalFixture f;
    RecordingSink sink;
    TProject project(sink);
    // Watch values are shown in the mixed format.
    project.ProjectSettings.DisplayFormat = FormatMixed;
    TWatchTree tree(f.eval);
    tree.Project = &project;
    tree.Attach(f.load.info);

    QMainWindow host;
    host.setWindowTitle("OrloSTC");
    auto *watch = new TWatchForm(tree, &host);
    host.addDockWidget(Qt::RightDockWidgetArea, watch);
    host.setCentralWidget(new QWidget(&host));
    host.resize(900, 520);
    host.resizeDocks({watch}, {520}, Qt::Horizontal);
    BuildSymbolTree(f.load.info);
    tree.SetLocalScope(f.load.Module("M"));
    watch->AddToWatch("SI");
    watch->AddToWatch("P->X");
    watch->AddToWatch("NOSUCH");
    watch->AddToWatch("UC");
    watch->AddToWatch("PTS");
    host.show();
    f.images.BeginMemoryRefresh();
    watch->UpdateTree();
    QApplication::processEvents();
    // PTS was added last, so it is Top.back(). Its second element is expanded, and that element's
    // first child is selected after the second refresh.
    TWatchNode *pts = tree.Top.back().get();
    watch->SelectNode(pts);
    watch->PExpand();
    watch->SelectNode(pts->Children[1].get());
    watch->PExpand();
    tree.SymbolTreeNode->Item->Evaluated = 0;
    watch->WatchTree->expand(watch->Model->IndexOf(tree.SymbolTreeNode));
    QApplication::processEvents();
    // A step that changes UC and PTS[1].X: red at the next stop.
    f.images.BeginMemoryRefresh();
    f.images.DataImage[0x50] = 0x3C;
    f.images.XDataImage[0x1004] = 0x2D;
    watch->UpdateTree();
    watch->SelectNode(pts->Children[1]->Children[0].get());
    watch->ShowStatus();
    shots.Save(host, "watch");

    // Top[3] is UC, the fourth watch added.
    watch->InspectF->OpenWatchDialog(tree.Top[3].get(), {}, false, false);
    watch->InspectF->show();
    shots.Save(*watch->InspectF, "watch-dialog");
    watch->InspectF->hide();

    TRegisterDefState regs;
    const std::string chip = "IAP12X5A08S2";
    LoadRegisterDefs(regs, chip, ShippedChipDefinitionFile());
    TEditReg editor(regs, chip);
    editor.EditRegisterDefs(false);
    // Selecting row 3 needs at least four entries in the chip's section of the shipped definition
    // file.
    editor.RegList->setCurrentItem(editor.RegList->topLevelItem(3));
    editor.show();
    shots.Save(editor, "regdefs");
    TModifyF modify(shots.Chinese());
    modify.NameS->setText("F0");
    modify.AdrS->setText("0D0H");
    modify.BitS->setText("5");
    modify.TypeButtons->button(RegKindBit)->setChecked(true);
    modify.ControlButtons->button(2)->setChecked(true);
    // setChecked does not emit the buttons' clicked signal, so Type_Click is called by hand to
    // apply the chosen kind to the form.
    modify.Type_Click();
    modify.show();
    shots.Save(modify, "regdefs-entry");
    // The export dialog uses the same language as the run, Chinese or English.
    TOUTPUT out(regs, chip, shots.Chinese());
    out.ExecuteOutputDefine(false);
    out.show();
    shots.Save(out, "regdefs-export");
    return 0;
}
