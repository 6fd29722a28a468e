#pragma once
// The program's breakpoint and bookmark records and their three lists, kept
// in step with the markers of the source windows' editors: a margin click or
// a toggle adds or removes a record, and after an edit the editors' marker
// positions are carried back into the records (Remap).
//
// Pairing: the k-th breakpoint record of a file (list order) belongs to the
// k-th breakpoint marker of that file's text (marker order); error markers
// in between are skipped. Records are appended and markers are appended, and
// both are removed together, so the orders stay equal.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orlo {

class TEditorCore;

struct TBreakRec {
    static constexpr size_t Size = 272; // bytes in the desktop file
    std::string FileName; // empty for an address breakpoint
    int32_t Line = 0;     // 1-based; 0 for an address breakpoint
    int32_t Address = -1; // code address of the line; -1 none
    uint8_t State = 1;    // 1 enabled, 0 disabled
    bool operator==(const TBreakRec &) const = default;
};

struct TBookRec {
    static constexpr size_t Size = 264;
    std::string FileName;
    int32_t Line = 0;
    uint8_t Mark = 0; // 0-9, the editor's bookmark slot
    uint8_t Used = 1;
    bool operator==(const TBookRec &) const = default;
};

// "Disabled" / "Enabled" as the list window shows a State.
const char *BreakStateText(uint8_t state);

// The breakpoint and bookmark lines of one file as they stood for one
// version of its text.
struct TFileMarks {
    std::vector<int> Breaks;                   // lines, in list order
    std::vector<std::pair<uint8_t, int>> Books; // mark and line
};

class TBreakLists {
public:
    std::vector<TBreakRec> BreakList;     // source breakpoints, saved
    std::vector<TBreakRec> DasmBreakList; // address breakpoints, saved after them
    std::vector<TBookRec> BookList;       // bookmarks, saved

    // Called after every change of a list (the list windows refresh).
    std::function<void()> OnBreaksChanged;
    std::function<void()> OnBooksChanged;

    // The editor's OnFixBreak: mode 0 appends a record for file and line;
    // another mode removes every record of file and line.
    void FixBreak(const std::string &file, int line, int mode);
    // The editor's OnFixBook: mode 0 appends a record (dropping the record
    // that held the same mark before: the slot has moved); another mode
    // removes every bookmark record of file and line, whatever its mark.
    void FixBook(const std::string &file, int line, int mark, int mode);
    // Brings the bookmark records of file in line with the editor's slots
    // 0-9: a slot set by a keyboard command gets its record as a margin click
    // would, a slot cleared loses it.
    void SyncBookmarks(const std::string &file, TEditorCore &core);
    // After an edit that changed the line structure: records follow their
    // markers; a marker whose line was deleted goes with its record.
    void Remap(const std::string &file, TEditorCore &core);
    // The file's breakpoint and bookmark lines now.
    TFileMarks MarksOf(const std::string &file) const;
    // The edits of file's text are given up for its saved text, whose
    // records were saved. toSaved gives for each line of the edited text the
    // saved text's line (0: none; MatchLines). A record on a line that both
    // texts hold goes to the saved line; a record on a line of the edits
    // alone goes with the edits; a saved record whose line the edits deleted
    // or changed comes back. A bookmark keeps its number.
    void RevertMarks(const std::string &file, const TFileMarks &saved, const std::vector<int> &toSaved);
    // file's text is replaced by another version: every record goes to its
    // line's place in the new text (toNew, 0: the line is gone) or goes
    // itself. The old lines of the breakpoints that went.
    std::vector<int> CarryMarks(const std::string &file, const std::vector<int> &toNew);
    // A newly opened editor of file gets the markers of the file's records,
    // breakpoints first, in list order.
    void MarkEditor(const std::string &file, TEditorCore &core) const;

    // Address breakpoints of the disassembly window: removes the record of
    // the address or appends one. True when a record was added.
    bool ToggleDasmBreak(int address);
    // Recomputes Address and State of every source breakpoint. lineAddress
    // gives a line's code address or -1; without debug information every
    // record is disabled.
    void CalcBreakPointer(const std::function<int(const std::string &, int)> &lineAddress, bool debugInfo);
    // The addresses the run control plants: enabled source records and the
    // address records, without repeats.
    std::vector<uint16_t> BreakAddresses() const;
    bool IsBreakAddress(int address) const;
    // State of the first record of file (exact name) and line; 0 none.
    uint8_t BreakStateOfLine(const std::string &file, int line) const;
    void ClearAllBreakpoints();

private:
    void BreaksChanged();
    void BooksChanged();
};

} // namespace orlo
