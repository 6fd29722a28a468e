#pragma once
// The port chooser TCOMF, the prompt that shows it for list choices, and the
// pod update's progress window as the link sees it.
#include "common/Prompt.h"
#include "common/forms/SharedDialogs.h"
#include "link/pod/PodLink.h"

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

// Shows list choices with TCOMF; everything else goes to the inner prompt.
class TQtChoicePrompt : public IPrompt {
public:
    explicit TQtChoicePrompt(IPrompt &inner) : inner_(inner) {}
    PromptButton Message(PromptKind kind, const std::string &caption, const std::string &text,
                         unsigned buttons) override
    {
        return inner_.Message(kind, caption, text, buttons);
    }
    std::optional<std::string> Input(const std::string &caption, const std::string &label,
                                     const std::string &initial) override
    {
        return inner_.Input(caption, label, initial);
    }
    std::optional<std::string> File(const FileDialogRequest &request) override { return inner_.File(request); }
    std::optional<std::string> Folder(const std::string &caption, const std::string &initial) override
    {
        return inner_.Folder(caption, initial);
    }
    int Choose(const std::string &caption, const std::string &okText, const std::vector<std::string> &items) override;

private:
    IPrompt &inner_;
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
