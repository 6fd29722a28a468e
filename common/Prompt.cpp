/*
 * Implements the prompt registry and two prompts: a terminal one that answers every question
 * itself and reports on stderr, and a scripted one for tests. Prompt() reads an atomic pointer
 * that SetPrompt writes, and falls back to a static terminal prompt, so a caller always gets a
 * usable prompt. The installed prompt is never owned or deleted here. The terminal prompt never
 * reads input: boxes get their default answer, dialogs are cancelled, and Choose picks a row from
 * ORLO_PORT or from the held flags. The scripted prompt appends a Record for each call, then pops
 * the front of the queue for that kind of call, and gives a fixed answer when that queue is empty.
 */
#include "common/Prompt.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <iostream>

namespace orlo {

namespace {

// A box without a caption is named by its kind on a terminal.
const std::string &CaptionOr(PromptKind kind, const std::string &caption)
{
    // The names follow PromptKind's order, so int(kind) indexes them. The reference returned
    // points at either the caller's caption or this static array, so it lasts as long as the
    // caption does.
    static const std::string names[] = {"Information", "Warning", "Error", "Question", "Confirmation"};
    return caption.empty() ? names[int(kind)] : caption;
}

PromptButton FirstButton(unsigned buttons)
{
    // Tries each single-bit button from BtnOk up to BtnAll and returns the lowest one set, so Yes
    // and No together (12) give BtnYes. An empty set still answers BtnOk.
    for (unsigned b = 1; b <= BtnAll; b <<= 1)
        if (buttons & b)
            return static_cast<PromptButton>(b);
    return BtnOk;
}

// The fallback terminal prompt and the pointer that SetPrompt installs. The pointer is atomic, so
// a prompt installed on one thread is read whole on another.
TTerminalPrompt terminalPrompt;
std::atomic<IPrompt *> current{nullptr};

} // namespace

IPrompt &Prompt()
{
    IPrompt *p = current.load();
    return p ? *p : terminalPrompt;
}

void SetPrompt(IPrompt *p) { current.store(p); }

PromptButton TTerminalPrompt::Message(PromptKind kind, const std::string &caption, const std::string &text,
                                     unsigned buttons)
{
    std::cerr << CaptionOr(kind, caption) << ": " << text << "\n";
    // The order is OK, then Yes, then the lowest button set. With Cancel, Yes and No (14) the
    // answer is Yes, where FirstButton alone would give Cancel.
    if (buttons & BtnOk)
        return BtnOk;
    if (buttons & BtnYes)
        return BtnYes;
    return FirstButton(buttons);
}

int TTerminalPrompt::Ask(PromptKind kind, const std::string &caption, const std::string &text,
                         const std::vector<std::string> &, int cancelButton)
{
    std::cerr << CaptionOr(kind, caption) << ": " << text << "\n";
    // The button captions are not shown, and the answer is cancelButton as given, without checking
    // it against the number of buttons.
    return cancelButton;
}

std::optional<std::string> TTerminalPrompt::Input(const std::string &, const std::string &, const std::string &)
{
    return std::nullopt;
}

std::optional<std::string> TTerminalPrompt::File(const FileDialogRequest &) { return std::nullopt; }

std::vector<std::string> TTerminalPrompt::Files(const FileDialogRequest &) { return {}; }

std::optional<std::string> TTerminalPrompt::Folder(const std::string &, const std::string &) { return std::nullopt; }

int TTerminalPrompt::Choose(const std::string &caption, const std::string &, const std::vector<std::string> &items,
                            const std::vector<bool> &held)
{
    // An empty list has no row to take.
    if (items.empty())
        return -1;
    std::string rows, heldRows;
    // free ends as the index of the first row that is not held, or items.size() when every row is
    // held. held may be shorter than items, and rows past its end count as free.
    size_t free = items.size();
    for (size_t i = 0; i < items.size(); ++i) {
        rows += (rows.empty() ? "" : ", ") + items[i];
        if (i < held.size() && held[i])
            heldRows += (heldRows.empty() ? "" : ", ") + items[i];
        else if (free == items.size())
            free = i;
    }
    // No one to ask: the row ORLO_PORT names ("COM5", the end of a port's
    // name, or a row's whole text), else the first that no other program
    // holds; either way the terminal is told which, and how to take
    // another.
    const char *named = std::getenv("ORLO_PORT");
    if (!named || !*named) {
        // With items {"A (COM3)", "B (COM5)"} and held {true}, free is 1 and B is taken. When
        // every row is held, row 0 is taken anyway.
        const size_t take = free < items.size() ? free : 0;
        std::cerr << caption << ": took " << items[take] << ", the first of " << items.size() << " (" << rows << ")";
        if (free == items.size())
            std::cerr << "; another program holds every one of them";
        else if (!heldRows.empty())
            std::cerr << " that no other program holds (another program holds " << heldRows << ")";
        std::cerr << "; ORLO_PORT=COMn takes another\n";
        return int(take);
    }
    // ORLO_PORT=COM5 matches a row whose text is exactly COM5, or one that ends with "(COM5)",
    // such as "B (COM5)". The first match wins, and a held row can be taken this way.
    const std::string wanted(named), mark = "(" + wanted + ")";
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == wanted || items[i].ends_with(mark)) {
            std::cerr << caption << ": took " << items[i] << " (ORLO_PORT=" << wanted << ")\n";
            return int(i);
        }
    // A name that matches nothing takes no row; it does not fall back to the first row.
    std::cerr << caption << ": ORLO_PORT=" << wanted << " names none of " << rows << ": none taken\n";
    return -1;
}

bool TTerminalPrompt::Wait(const std::string &, const std::string &, const std::string &,
                           const std::function<bool()> &done)
{
    // Polls done every 20 ms on the calling thread. With no cancel button the answer is always
    // false, so the caller's work runs to its end.
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return false;
}

PromptButton ScriptedPrompt::Message(PromptKind kind, const std::string &caption, const std::string &text,
                                     unsigned buttons)
{
    // Each call records before it answers, so a test sees the prompt even when the queue is empty.
    records.push_back({"message", kind, caption, text, buttons, {}});
    if (!buttonAnswers.empty()) {
        PromptButton b = buttonAnswers.front();
        buttonAnswers.pop_front();
        return b;
    }
    return FirstButton(buttons);
}

int ScriptedPrompt::Ask(PromptKind kind, const std::string &caption, const std::string &text,
                        const std::vector<std::string> &buttons, int cancelButton)
{
    records.push_back({"ask", kind, caption, text, 0, buttons});
    if (!choiceAnswers.empty()) {
        const int b = choiceAnswers.front();
        choiceAnswers.pop_front();
        return b;
    }
    // With nothing queued, the answer is the first button, or cancelButton when the box has no
    // buttons.
    return buttons.empty() ? cancelButton : 0;
}

std::optional<std::string> ScriptedPrompt::Input(const std::string &caption, const std::string &label,
                                                 const std::string &initial)
{
    // Input has no kind, so it is recorded as a Question, with label and initial joined by a bar
    // in text.
    records.push_back({"input", PromptKind::Question, caption, label + "|" + initial, 0, {}});
    if (!textAnswers.empty()) {
        auto a = textAnswers.front();
        textAnswers.pop_front();
        return a;
    }
    return std::nullopt;
}

std::optional<std::string> ScriptedPrompt::File(const FileDialogRequest &request)
{
    records.push_back({"file", PromptKind::Question, request.title, request.fileName, 0, {}});
    // File, Files, Folder and Input all take from the one textAnswers queue, so a script lists
    // their answers in the order the code asks.
    if (!textAnswers.empty()) {
        auto a = textAnswers.front();
        textAnswers.pop_front();
        return a;
    }
    return std::nullopt;
}

std::vector<std::string> ScriptedPrompt::Files(const FileDialogRequest &request)
{
    records.push_back({"files", PromptKind::Question, request.title, request.fileName, 0, {}});
    std::vector<std::string> files;
    if (textAnswers.empty())
        return files;
    auto a = textAnswers.front();
    textAnswers.pop_front();
    // A queued nullopt stands for a cancelled dialog and gives an empty list.
    if (!a)
        return files;
    size_t at = 0;
    // Splits on line feeds and drops empty pieces, so "a\n\nb\n" gives {"a", "b"}. The test at <=
    // size lets a last piece without a line feed be taken. After the last line feed, at passes the
    // size and the loop stops.
    while (at <= a->size()) {
        size_t end = a->find('\n', at);
        if (end == std::string::npos)
            end = a->size();
        if (end > at)
            files.push_back(a->substr(at, end - at));
        at = end + 1;
    }
    return files;
}

std::optional<std::string> ScriptedPrompt::Folder(const std::string &caption, const std::string &initial)
{
    records.push_back({"folder", PromptKind::Question, caption, initial, 0, {}});
    if (!textAnswers.empty()) {
        auto a = textAnswers.front();
        textAnswers.pop_front();
        return a;
    }
    return std::nullopt;
}

int ScriptedPrompt::Choose(const std::string &caption, const std::string &okText,
                           const std::vector<std::string> &items, const std::vector<bool> &)
{
    std::string text;
    for (const auto &i : items)
        text += (text.empty() ? "" : "\n") + i;
    records.push_back({"choice", PromptKind::Question, caption, text, 0, {}});
    // Row 0 is the answer when nothing is queued. A queued row outside items, such as -1, gives
    // -1, and so does an empty list. held is not looked at.
    int row = 0;
    if (!choiceAnswers.empty()) {
        row = choiceAnswers.front();
        choiceAnswers.pop_front();
    }
    return row >= 0 && row < int(items.size()) ? row : -1;
}

bool ScriptedPrompt::Wait(const std::string &caption, const std::string &text, const std::string &cancelText,
                          const std::function<bool()> &done)
{
    records.push_back({"wait", PromptKind::Information, caption, text + "|" + cancelText, 0, {}});
    // done is checked before cancelWaitWhen in each round, so work that has finished is reported
    // as finished even when the cancel condition also holds.
    while (!done()) {
        if (cancelWaitWhen && cancelWaitWhen())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace orlo
