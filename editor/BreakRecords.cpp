/*
 * Keeps the program's source breakpoints, address breakpoints and bookmarks as records in three
 * vectors, and keeps them in step with the editors' markers and with other versions of a file's
 * text. FixBreak and FixBook apply single margin changes. SyncBookmarks and Remap read an editor's
 * marker positions back into the records after keyboard commands or edits. MarksOf, RevertMarks
 * and CarryMarks move a file's records between text versions through per-line maps.
 * CalcBreakPointer resolves source lines to code addresses for BreakAddresses and IsBreakAddress.
 * Changes are reported through BreaksChanged and BooksChanged, which call the hooks only when they
 * are set.
 */
#include "editor/BreakRecords.h"

#include "editor/EditorCore.h"

#include <algorithm>
#include <optional>

namespace orlo {

const char *BreakStateText(uint8_t state)
{
    // Any nonzero state counts as enabled.
    return state ? "Enabled" : "Disabled";
}

void TBreakLists::BreaksChanged()
{
    if (OnBreaksChanged)
        OnBreaksChanged();
}

void TBreakLists::BooksChanged()
{
    if (OnBooksChanged)
        OnBooksChanged();
}

void TBreakLists::FixBreak(const std::string &file, int line, int mode)
{
    // Appending does not check for duplicates: a second append at the same line gives a second
    // record, just as the editor gets a second marker, so the order pairing stays intact.
    if (mode == 0) {
        TBreakRec rec;
        rec.FileName = file;
        rec.Line = line;
        BreakList.push_back(std::move(rec));
    } else {
        // Walking from the end keeps the indexes of records not yet visited valid after an erase.
        for (size_t i = BreakList.size(); i-- > 0;)
            if (BreakList[i].FileName == file && BreakList[i].Line == line)
                BreakList.erase(BreakList.begin() + ptrdiff_t(i));
    }
    BreaksChanged();
}

void TBreakLists::FixBook(const std::string &file, int line, int mark, int mode)
{
    if (mode == 0) {
        // A mark outside 0-9 adds nothing and notifies no one.
        if (mark < 0 || mark > 9)
            return;
        // One record per slot: a slot set again (the tenth-slot rule moves
        // bookmark 0) leaves its old line.
        std::erase_if(BookList, [&](const TBookRec &r) { return r.FileName == file && r.Mark == mark; });
        TBookRec rec;
        rec.FileName = file;
        rec.Line = line;
        rec.Mark = uint8_t(mark);
        BookList.push_back(std::move(rec));
    } else {
        for (size_t i = BookList.size(); i-- > 0;)
            if (BookList[i].FileName == file && BookList[i].Line == line)
                BookList.erase(BookList.begin() + ptrdiff_t(i));
    }
    BooksChanged();
}

void TBreakLists::SyncBookmarks(const std::string &file, TEditorCore &core)
{
    const auto &m = core.MarkerList();
    bool changed = false;
    for (int mark = 0; mark <= 9; ++mark) {
        const TEditorMarker &slot = m[size_t(mark)];
        auto it = std::find_if(BookList.begin(), BookList.end(),
                               [&](const TBookRec &r) { return r.FileName == file && r.Mark == mark; });
        // A cleared slot drops its record; the notification waits until all ten slots are done.
        if (!slot.IsSet()) {
            if (it != BookList.end()) {
                std::erase_if(BookList, [&](const TBookRec &r) { return r.FileName == file && r.Mark == mark; });
                changed = true;
            }
            continue;
        }
        // The slot's paragraph and position are converted in place, and only the resulting line is
        // kept.
        int line = slot.Para, col = slot.Pos;
        core.ParaPosToLineCol(line, col);
        // A slot already recorded on the same line needs no change. Otherwise FixBook mode 0
        // replaces the record and notifies by itself.
        if (it == BookList.end() || it->Line != line) {
            FixBook(file, line, mark, 0);
            changed = false; // FixBook told the listeners
        }
    }
    if (changed)
        BooksChanged();
}

namespace {

int MappedLine(const std::vector<int> &map, int line)
{
    return line >= 1 && size_t(line) <= map.size() ? map[size_t(line - 1)] : 0;
}

// A record's new line through map (none where map has none).
auto Through(const std::vector<int> &map)
{
    // The callable holds map by reference, so it must be used while map lives, as each call below
    // does within the same statement.
    return [&map](const auto &r) -> std::optional<int> {
        if (const int line = MappedLine(map, r.Line))
            return line;
        return std::nullopt;
    };
}

// Moves file's records of list to the lines newLine gives them; a record it
// gives none is removed (its line added to dropped when given). True when
// the file has records.
template <class TRec, class TNewLine>
bool MoveRecords(std::vector<TRec> &list, const std::string &file, TNewLine newLine,
                 std::vector<int> *dropped = nullptr)
{
    // any is set for every record of the file, even when none is moved or dropped, so callers
    // notify whenever the file had records.
    bool any = false;
    // The index advances only past a kept record, so an erase does not skip the following one.
    for (size_t i = 0; i < list.size();) {
        TRec &r = list[i];
        if (r.FileName != file) {
            ++i;
            continue;
        }
        any = true;
        if (const std::optional<int> line = newLine(r)) {
            r.Line = *line;
            ++i;
        } else {
            if (dropped)
                dropped->push_back(r.Line);
            list.erase(list.begin() + ptrdiff_t(i));
        }
    }
    return any;
}

} // namespace

void TBreakLists::Remap(const std::string &file, TEditorCore &core)
{
    // Bookmarks follow their slots; a cleared slot lost its line.
    const bool books = MoveRecords(BookList, file, [&core](const TBookRec &r) -> std::optional<int> {
        const TEditorMarker &slot = core.MarkerList()[r.Mark];
        if (!slot.IsSet())
            return std::nullopt;
        int line = slot.Para, col = slot.Pos;
        core.ParaPosToLineCol(line, col);
        return line;
    });
    if (books)
        BooksChanged();

    // Breakpoints: the k-th record of the file with the k-th breakpoint marker.
    auto &markers = core.Text().Markers;
    // Breakpoint markers are searched only after the fixed slots; the bookmark slots come before
    // them.
    size_t mi = FixedMarkerSlots;
    bool breaks = false;
    for (size_t ri = 0; ri < BreakList.size();) {
        if (BreakList[ri].FileName != file) {
            ++ri;
            continue;
        }
        while (mi < markers.size() && markers[mi].Kind != MarkerBreak)
            ++mi;
        // When the markers run out, the file's remaining records keep their lines.
        if (mi >= markers.size())
            break;
        breaks = true;
        if (markers[mi].IsSet()) {
            int line = markers[mi].Para, col = markers[mi].Pos;
            core.ParaPosToLineCol(line, col);
            BreakList[ri].Line = line;
            ++mi;
            ++ri;
        } else {
            // Erasing both at the same indexes keeps the k-th pairing for the records that follow,
            // so neither index advances.
            markers.erase(markers.begin() + ptrdiff_t(mi));
            BreakList.erase(BreakList.begin() + ptrdiff_t(ri));
        }
    }
    if (breaks)
        BreaksChanged();
}

TFileMarks TBreakLists::MarksOf(const std::string &file) const
{
    // A snapshot in list order, which RevertMarks later takes as saved.
    TFileMarks m;
    for (const TBreakRec &r : BreakList)
        if (r.FileName == file)
            m.Breaks.push_back(r.Line);
    for (const TBookRec &r : BookList)
        if (r.FileName == file)
            m.Books.emplace_back(r.Mark, r.Line);
    return m;
}

void TBreakLists::RevertMarks(const std::string &file, const TFileMarks &saved, const std::vector<int> &toSaved)
{
    // The saved lines that the edited text still holds: their records are
    // the edited text's (set or cleared there since); the others' records
    // went with the edit that is given up.
    std::vector<bool> kept;
    for (int b : toSaved)
        if (b > 0) {
            if (kept.size() < size_t(b))
                kept.resize(size_t(b), false);
            kept[size_t(b - 1)] = true;
        }
    auto keptLine = [&kept](int b) { return b >= 1 && size_t(b) <= kept.size() && kept[size_t(b - 1)]; };

    // Records on lines that exist only in the edited text have no saved line, so MoveRecords
    // removes them.
    bool breaks = MoveRecords(BreakList, file, Through(toSaved));
    for (int b : saved.Breaks) {
        const bool there = std::any_of(BreakList.begin(), BreakList.end(),
                                       [&](const TBreakRec &r) { return r.FileName == file && r.Line == b; });
        // A saved breakpoint comes back only when its line was lost in the edit and no record
        // already sits there.
        if (!keptLine(b) && !there) {
            TBreakRec rec;
            rec.FileName = file;
            rec.Line = b;
            BreakList.push_back(std::move(rec));
            breaks = true;
        }
    }
    if (breaks)
        BreaksChanged();

    bool books = false;
    for (uint8_t mark = 0; mark <= 9; ++mark) {
        auto cur = std::find_if(BookList.begin(), BookList.end(),
                                [&](const TBookRec &r) { return r.FileName == file && r.Mark == mark; });
        auto was = std::find_if(saved.Books.begin(), saved.Books.end(), [&](const auto &b) { return b.first == mark; });
        const int restore = was != saved.Books.end() && !keptLine(was->second) ? was->second : 0;
        if (cur != BookList.end()) {
            books = true;
            // The mapped line comes first, then the restored saved line; with neither, the
            // bookmark goes.
            if (const int b = MappedLine(toSaved, cur->Line))
                cur->Line = b;
            else if (restore)
                cur->Line = restore;
            else
                BookList.erase(cur);
        } else if (restore) {
            books = true;
            TBookRec rec;
            rec.FileName = file;
            rec.Line = restore;
            rec.Mark = mark;
            BookList.push_back(std::move(rec));
        }
    }
    if (books)
        BooksChanged();
}

std::vector<int> TBreakLists::CarryMarks(const std::string &file, const std::vector<int> &toNew)
{
    std::vector<int> dropped;
    // Only dropped breakpoint lines are reported; dropped bookmarks vanish silently.
    if (MoveRecords(BreakList, file, Through(toNew), &dropped))
        BreaksChanged();
    if (MoveRecords(BookList, file, Through(toNew)))
        BooksChanged();
    return dropped;
}

void TBreakLists::MarkEditor(const std::string &file, TEditorCore &core) const
{
    // Break markers are added in list order, which is the order Remap relies on to pair the k-th
    // record with the k-th break marker.
    for (const TBreakRec &r : BreakList)
        if (r.FileName == file)
            core.AddBreakMark(r.Line);
    for (const TBookRec &r : BookList)
        if (r.FileName == file)
            core.SetBookmark(r.Line, r.Mark);
}

bool TBreakLists::ToggleDasmBreak(int address)
{
    auto it = std::find_if(DasmBreakList.begin(), DasmBreakList.end(),
                           [&](const TBreakRec &r) { return r.Address == address; });
    const bool add = it == DasmBreakList.end();
    if (add) {
        TBreakRec rec;
        rec.Address = address;
        DasmBreakList.push_back(rec);
    } else {
        DasmBreakList.erase(it);
    }
    BreaksChanged();
    return add;
}

void TBreakLists::CalcBreakPointer(const std::function<int(const std::string &, int)> &lineAddress, bool debugInfo)
{
    for (TBreakRec &r : BreakList) {
        // Without debug information or a lookup, a is -1 and the record is disabled.
        const int a = debugInfo && lineAddress ? lineAddress(r.FileName, r.Line) : -1;
        // Only addresses 0 to FFFEh enable a record; -1 and FFFFh and above give Address -1.
        if (a < 0 || a >= 0xFFFF) {
            r.Address = -1;
            r.State = 0;
        } else {
            r.Address = a;
            r.State = 1;
        }
    }
    BreaksChanged();
}

std::vector<uint16_t> TBreakLists::BreakAddresses() const
{
    std::vector<uint16_t> out;
    // Repeats are found by a linear search, and each address is kept at its first appearance,
    // source records first.
    auto add = [&](const TBreakRec &r) {
        if (r.State == 1 && r.Address >= 0 && r.Address <= 0xFFFF &&
            std::find(out.begin(), out.end(), uint16_t(r.Address)) == out.end())
            out.push_back(uint16_t(r.Address));
    };
    for (const TBreakRec &r : BreakList)
        add(r);
    for (const TBreakRec &r : DasmBreakList)
        add(r);
    return out;
}

bool TBreakLists::IsBreakAddress(int address) const
{
    auto hit = [&](const TBreakRec &r) { return r.State == 1 && r.Address == address; };
    return std::any_of(BreakList.begin(), BreakList.end(), hit) ||
           std::any_of(DasmBreakList.begin(), DasmBreakList.end(), hit);
}

uint8_t TBreakLists::BreakStateOfLine(const std::string &file, int line) const
{
    for (const TBreakRec &r : BreakList)
        if (r.FileName == file && r.Line == line)
            return r.State;
    return 0;
}

// Bookmarks are untouched, and both breakpoint lists are reported by a single notification.
void TBreakLists::ClearAllBreakpoints()
{
    BreakList.clear();
    DasmBreakList.clear();
    BreaksChanged();
}

} // namespace orlo
