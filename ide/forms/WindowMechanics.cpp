// The main window's window mechanics, made after its menus and tool bars
// and gone before its views: the dock panels and tool bars, the source tabs
// above the MDI area, the key table and the Print command.
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/forms/Guarded.h"
#include "ide/forms/KeyDispatch.h"
#include "ide/forms/MainDock.h"
#include "ide/forms/MainForm.h"
#include "ide/forms/MdiTabs.h"

#include <QAction>
#include <QMdiArea>
#include <QMenu>

namespace orlo {

void TMANForm::CreateWindowMechanics()
{
    MdiTabs = std::make_unique<TMdiTabs>(*this);
    MainDock = std::make_unique<TMainDock>(*this);
    Keys = std::make_unique<TKeyDispatch>(*this);
    // File > Print: its caption and whether there is a window to print.
    if (QMenu *file = findChild<QMenu *>("File1")) {
        QAction *print = ActionOf("Print1");
        connect(file, &QMenu::aboutToShow, print, Guard([this, print] {
            print->setText(QString::fromStdString(GetMessageText(MsgPrint, Chinese())));
            print->setEnabled(MDIHost->activeSubWindow() != nullptr);
        }));
    }
}

void TMANForm::DestroyWindowMechanics()
{
    Keys.reset();
    MdiTabs.reset();
    MainDock.reset();
}

bool TMANForm::FormKeyDown(int Key, Qt::KeyboardModifiers Shift) { return Keys && Keys->FormKeyDown(Key, Shift); }

} // namespace orlo
