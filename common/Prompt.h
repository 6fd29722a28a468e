#pragma once
// Every message box, input box and file dialog goes through this interface.
// The programs install one that shows Qt dialogs; tests install a scripted
// one (ScriptedPrompt) that records each prompt and answers from a script,
// so a headless test never blocks.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlo {

enum class PromptKind { Information, Warning, Error, Question, Confirmation };

// Buttons of a message box (a combination) and the answer given.
enum PromptButton : unsigned {
    BtnOk = 1,
    BtnCancel = 2,
    BtnYes = 4,
    BtnNo = 8,
    BtnAbort = 16,
    BtnRetry = 32,
    BtnIgnore = 64,
    BtnAll = 128,
};

struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::string filter;    // "Text|*.TXT|All|*.*" as the catalogue gives them
    std::string initialDir;
    std::string fileName;
    std::string defaultExt;
    // An open dialog that also takes the name of a file that does not exist.
    bool anyName = false;
};

class IPrompt {
public:
    virtual ~IPrompt() = default;
    // Returns the button pressed (one of buttons).
    virtual PromptButton Message(PromptKind kind, const std::string &caption, const std::string &text,
                                 unsigned buttons) = 0;
    // A message box whose buttons carry the given captions, left to right.
    // Returns the index of the button pressed; closing the box without one
    // (Escape) gives cancelButton, which is also the box's default button.
    virtual int Ask(PromptKind kind, const std::string &caption, const std::string &text,
                    const std::vector<std::string> &buttons, int cancelButton) = 0;
    // An input box; nullopt when cancelled.
    virtual std::optional<std::string> Input(const std::string &caption, const std::string &label,
                                             const std::string &initial) = 0;
    // A file dialog; nullopt when cancelled.
    virtual std::optional<std::string> File(const FileDialogRequest &request) = 0;
    // An open dialog that takes several files; empty when cancelled.
    virtual std::vector<std::string> Files(const FileDialogRequest &request) = 0;
    // A folder chooser; nullopt when cancelled.
    virtual std::optional<std::string> Folder(const std::string &caption, const std::string &initial) = 0;
    // A list to pick one row from (the port chooser). held marks the rows
    // that another program holds now (empty: none): they are listed all the
    // same, but a prompt that cannot ask takes none of them unless told to.
    // Returns the row that is current when the list closes (the first row
    // unless another was picked), or -1 when there is none or the list was
    // closed without a choice.
    virtual int Choose(const std::string &caption, const std::string &okText,
                       const std::vector<std::string> &items, const std::vector<bool> &held) = 0;
    // Waits until done() holds, showing text and a button cancelText that
    // the user may press meanwhile (long work on another thread). Returns
    // true when the user cancelled; the caller then stops the work.
    virtual bool Wait(const std::string &caption, const std::string &text, const std::string &cancelText,
                      const std::function<bool()> &done) = 0;
};

// The prompt of a program without windows (orlotool, and every program
// until it installs its own). The text of a box is written on stderr; a
// message box is answered OK (Yes where there is no OK), a box with named
// buttons by its cancel button; input boxes and file and folder dialogs are
// cancelled, a list (the port chooser) gets the row that ORLO_PORT names
// (COMn, as a port's name ends, or a row's whole text; none when it names
// none) or else its first row that no other program holds (the first of
// all when every one is held), and stderr says which was taken, which are
// held and how to take another; a wait waits for the work without a way to
// cancel it.
class TTerminalPrompt : public IPrompt {
public:
    PromptButton Message(PromptKind kind, const std::string &caption, const std::string &text,
                         unsigned buttons) override;
    int Ask(PromptKind kind, const std::string &caption, const std::string &text,
            const std::vector<std::string> &buttons, int cancelButton) override;
    std::optional<std::string> Input(const std::string &caption, const std::string &label,
                                     const std::string &initial) override;
    std::optional<std::string> File(const FileDialogRequest &request) override;
    std::vector<std::string> Files(const FileDialogRequest &request) override;
    std::optional<std::string> Folder(const std::string &caption, const std::string &initial) override;
    int Choose(const std::string &caption, const std::string &okText, const std::vector<std::string> &items,
               const std::vector<bool> &held) override;
    bool Wait(const std::string &caption, const std::string &text, const std::string &cancelText,
              const std::function<bool()> &done) override;
};

// Hands every question to another prompt. A prompt that shows some kinds of
// question its own way derives from it and replaces those: every other kind
// still reaches the prompt behind it, never an answer given in silence.
class TForwardingPrompt : public IPrompt {
public:
    explicit TForwardingPrompt(IPrompt &inner) : inner_(inner) {}
    PromptButton Message(PromptKind kind, const std::string &caption, const std::string &text,
                         unsigned buttons) override
    {
        return inner_.Message(kind, caption, text, buttons);
    }
    int Ask(PromptKind kind, const std::string &caption, const std::string &text,
            const std::vector<std::string> &buttons, int cancelButton) override
    {
        return inner_.Ask(kind, caption, text, buttons, cancelButton);
    }
    std::optional<std::string> Input(const std::string &caption, const std::string &label,
                                     const std::string &initial) override
    {
        return inner_.Input(caption, label, initial);
    }
    std::optional<std::string> File(const FileDialogRequest &request) override { return inner_.File(request); }
    std::vector<std::string> Files(const FileDialogRequest &request) override { return inner_.Files(request); }
    std::optional<std::string> Folder(const std::string &caption, const std::string &initial) override
    {
        return inner_.Folder(caption, initial);
    }
    int Choose(const std::string &caption, const std::string &okText, const std::vector<std::string> &items,
               const std::vector<bool> &held) override
    {
        return inner_.Choose(caption, okText, items, held);
    }
    bool Wait(const std::string &caption, const std::string &text, const std::string &cancelText,
              const std::function<bool()> &done) override
    {
        return inner_.Wait(caption, text, cancelText, done);
    }

protected:
    IPrompt &Inner() const { return inner_; }

private:
    IPrompt &inner_;
};

// The prompt interface the program uses. Never null: until a program installs
// its own, the terminal prompt.
IPrompt &Prompt();
// Installs p (not owned; nullptr restores the terminal prompt).
void SetPrompt(IPrompt *p);

// Records every prompt and answers from a queue; an empty queue answers the
// first button of the box (or cancel for inputs and files).
class ScriptedPrompt : public IPrompt {
public:
    struct Record {
        std::string what;   // "message", "input", "file", "folder"
        PromptKind kind = PromptKind::Information;
        std::string caption;
        std::string text;
        unsigned buttons = 0;
        std::vector<std::string> captions; // Ask: the buttons' captions
    };
    std::vector<Record> records;
    std::deque<PromptButton> buttonAnswers;
    std::deque<std::optional<std::string>> textAnswers;
    std::deque<int> choiceAnswers; // rows for Choose and buttons for Ask; empty: the first
    // Wait answers cancel as soon as this holds (never when unset).
    std::function<bool()> cancelWaitWhen;

    PromptButton Message(PromptKind kind, const std::string &caption, const std::string &text,
                         unsigned buttons) override;
    int Ask(PromptKind kind, const std::string &caption, const std::string &text,
            const std::vector<std::string> &buttons, int cancelButton) override;
    std::optional<std::string> Input(const std::string &caption, const std::string &label,
                                     const std::string &initial) override;
    std::optional<std::string> File(const FileDialogRequest &request) override;
    // One text answer; several files are separated by line feeds.
    std::vector<std::string> Files(const FileDialogRequest &request) override;
    std::optional<std::string> Folder(const std::string &caption, const std::string &initial) override;
    int Choose(const std::string &caption, const std::string &okText, const std::vector<std::string> &items,
               const std::vector<bool> &held) override;
    bool Wait(const std::string &caption, const std::string &text, const std::string &cancelText,
              const std::function<bool()> &done) override;
};

// Installs a prompt for the lifetime of the object (for tests).
class ScopedPrompt {
public:
    explicit ScopedPrompt(IPrompt &p) { SetPrompt(&p); }
    ~ScopedPrompt() { SetPrompt(nullptr); }
};

} // namespace orlo
