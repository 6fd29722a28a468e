#pragma once
// The prompt interface shown with Qt dialogs, for the programs with windows.
#include "common/Prompt.h"

class QWidget;

namespace orlo {

// The window in front: the modal dialog that is open, else the active
// window, else fallback while it is on the screen. Boxes and dialogs opened
// from anywhere are owned by it, so that they open in front of it; with
// none (a box raised before the program's window shows) they open centred
// on the screen.
QWidget *FrontWindow(QWidget *fallback = nullptr);

// Every box is owned by the window in front (the modal dialog that is
// open, else the active window, else the parent given) and is modal. The
// first one made on the GUI thread keeps every dialog of the application
// wide enough for its caption (KeepDialogCaptionsWhole).
class TQtPrompt : public IPrompt {
public:
    explicit TQtPrompt(QWidget *parent = nullptr);
    void SetParent(QWidget *parent) { parent_ = parent; }

    PromptButton Message(PromptKind kind, const std::string &caption, const std::string &text,
                         unsigned buttons) override;
    int Ask(PromptKind kind, const std::string &caption, const std::string &text,
            const std::vector<std::string> &buttons, int cancelButton) override;
    std::optional<std::string> Input(const std::string &caption, const std::string &label,
                                     const std::string &initial) override;
    std::optional<std::string> File(const FileDialogRequest &request) override;
    std::vector<std::string> Files(const FileDialogRequest &request) override;
    std::optional<std::string> Folder(const std::string &caption, const std::string &initial) override;
    // A list box of the items with okText on its accept button; closing it
    // without a choice gives -1. (The programs that talk to the pod show
    // their own port chooser in front of this one.)
    int Choose(const std::string &caption, const std::string &okText, const std::vector<std::string> &items,
               const std::vector<bool> &held) override;
    // A modal box with the text, a busy bar and the cancel button.
    bool Wait(const std::string &caption, const std::string &text, const std::string &cancelText,
              const std::function<bool()> &done) override;

    // "Text|*.TXT|All|*.*" as the catalogues give filters, in Qt's form
    // "Text (*.TXT *.txt);;All (*)". Patterns match either case.
    static std::string QtFilter(const std::string &catalogueFilter);

private:
    QWidget *Owner() const;
    QWidget *parent_;
};

} // namespace orlo
