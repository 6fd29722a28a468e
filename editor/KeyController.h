#pragma once
// The editor's key table and the translation of key strokes into commands,
// with the two-key sequences that begin with Ctrl+K and Ctrl+Q.
#include <cstdint>
#include <vector>

namespace orlo {

// Command codes of the editor; codes of 256 and above are user commands.
enum TEditorCommand : uint16_t {
    ccNone = 0,
    // Caret moves; each has an extending form at code + ccExtend.
    ccLeft = 1,
    ccRight,
    ccUp,
    ccDown,
    ccWordLeft,
    ccWordRight,
    ccHome,
    ccEnd,
    ccPrevPage,
    ccNextPage,
    ccTopOfPage,
    ccBotOfPage,
    ccFirstLine,
    ccLastLine,
    ccExtend = 16,
    ccDel = 40,
    ccBack,
    ccDelLine,
    ccDelEol,
    ccDelBol,
    ccDelWord,
    ccIns,
    ccNewLine,
    ccTab,
    ccCut,
    ccCopy,
    ccPaste,
    ccUndo,
    ccRedo,
    ccBlockIndent,
    ccBlockUnindent,
    ccScrollUp,
    ccScrollDown,
    ccRestore, // mapped to Alt+Backspace; the editor does nothing with it
    ccChar,    // type the character given with the command
    ccGotoMarker0 = 80, // .. ccGotoMarker0 + 9
    ccSetMarker0 = 90,  // .. ccSetMarker0 + 9
    ccUserFirst = 256,
};

// Modifier bits of a key stroke.
enum TKeyModifier : unsigned { kmShift = 1, kmCtrl = 2, kmAlt = 4 };

// Key codes: letters and digits are their upper-case ASCII codes; the others:
enum TKeyCode : int {
    vkBack = 0x08,
    vkTab = 0x09,
    vkReturn = 0x0D,
    vkPrior = 0x21,
    vkNext = 0x22,
    vkEnd = 0x23,
    vkHome = 0x24,
    vkLeft = 0x25,
    vkUp = 0x26,
    vkRight = 0x27,
    vkDown = 0x28,
    vkInsert = 0x2D,
    vkDelete = 0x2E,
};

struct TKeyEntry {
    int Key1;
    unsigned Mods1;
    int Key2;      // 0: a one-key entry
    unsigned Mods2;
    uint16_t Command;
    bool AnyCtrl2 = false; // the second key may be pressed with or without Ctrl
};

// The "Default" table.
const std::vector<TKeyEntry> &DefaultKeyTable();

class TKeyController {
public:
    enum class TResult {
        Unclaimed, // no entry: the key is the editor's own (Enter, TAB, characters)
        Pending,   // the first key of a two-key entry: swallowed
        Cancelled, // a second key that completes no entry: swallowed
        Command,
    };
    // Translates one key-down; command receives the command for TResult::Command.
    TResult Translate(int key, unsigned mods, uint16_t &command);
    bool HasPending() const { return pending_ != 0; }
    void Reset() { pending_ = 0; }
    // The insert mode the controller remembers across focus changes.
    bool InsertMode = true;

private:
    int pending_ = 0;
    unsigned pendingMods_ = 0;
};

} // namespace orlo
