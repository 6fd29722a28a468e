#pragma once
// The port chooser TCOMF, the prompt that shows it for list choices, and the
// pod update's progress window as the link sees it.
#include "common/Prompt.h"
#include "common/forms/QtPrompt.h"
#include "common/forms/SharedDialogs.h"
#include "link/pod/ProgressWindow.h"

#include <QDialog>

class QPushButton;
class QTableWidget;

namespace orlo {

class TCOMF : public QDialog {
    Q_OBJECT
public:
    explicit TCOMF(QWidget *parent = nullptr);
    // Fills the grid, shows the dialog modally and returns the row that is
    // current when it closes (-1 when that row is not below the count).
    int Execute(const QString &caption, const QString &okText, const QStringList &names);
    QTableWidget *COMGrid;
    QPushButton *bOK;
};

// Shows list choices (the port chooser) with TCOMF; every other question
// goes to the prompt behind it.
class TQtChoicePrompt : public TForwardingPrompt {
public:
    explicit TQtChoicePrompt(IPrompt &inner) : TForwardingPrompt(inner) {}
    int Choose(const std::string &caption, const std::string &okText, const std::vector<std::string> &items,
               const std::vector<bool> &held) override;
};

// The prompt chain of a program with windows that talks to the pod: Qt's
// boxes owned by the program's main window, and the port chooser TCOMF.
struct TQtBoxes {
    explicit TQtBoxes(QWidget *owner) : Boxes(owner) {}
    TQtPrompt Boxes;
};
class TPodProgramPrompt : private TQtBoxes, public TQtChoicePrompt {
public:
    explicit TPodProgramPrompt(QWidget *mainWindow) : TQtBoxes(mainWindow), TQtChoicePrompt(Boxes) {}
};

// The pod update's progress window (InitForm) behind the link's interface.
class TInitFormProgress : public IProgressWindow {
public:
    explicit TInitFormProgress(TInitForm &form) : form_(form) {}
    void SetCaption(const std::string &caption) override;
    void SetRange(int maximum, int position) override;
    void Step() override;
    void ShowWindow() override;
    void HideWindow() override;
    void BringToFront() override;

private:
    TInitForm &form_;
};

} // namespace orlo
