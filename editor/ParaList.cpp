/*
 * Keeps an editable text as paragraphs addressed by 1-based number and 1-based byte position, with
 * undo and redo history. Each edit clamps its arguments, checks the size limits, writes an undo
 * record, changes the text through the Raw helpers that keep textSize_ in step, sets modified_ and
 * calls Notify, which moves the markers and informs every view. Compound edits open an undo group
 * and turn notify_ off, so that views and markers see one Split or Join change. Undo and Redo
 * replay one group with replaying_ set, so nothing is recorded during replay.
 */
#include "editor/ParaList.h"

#include <algorithm>

namespace orlo {

std::string EditorErrorText(int code)
{
    switch (code) {
    case ErrNoMemory:
        return "insufficient memory for requested operation";
    case ErrParaLimit:
        return "Current operation will exceed the maximum number of allowed paragraphs";
    case ErrJoinLimit:
        return "Cannot join paragraphs. New paragraph size exceeds maximum paragraph size";
    case ErrByteLimit:
        return "Current operation will exceed the maximum editor text size";
    case ErrParaLength:
        return "Current operation will exceed the maximum paragraph size";
    default:
        return "Unknown Error condition";
    }
}

// CRLF is tested before the single bytes so that a CR followed by LF counts as one line end; empty
// or other bytes give Default.
TLineEnd LineEndAt(std::string_view bytes)
{
    if (bytes.starts_with("\r\n"))
        return TLineEnd::CrLf;
    if (bytes.starts_with('\n'))
        return TLineEnd::Lf;
    if (bytes.starts_with('\r'))
        return TLineEnd::Cr;
    return TLineEnd::Default;
}

std::string_view LineEndBytes(TLineEnd end)
{
    switch (end) {
    case TLineEnd::CrLf:
        return "\r\n";
    case TLineEnd::Lf:
        return "\n";
    case TLineEnd::Cr:
        return "\r";
    default:
        return {};
    }
}

// Shifts a marker through one change and leaves unset markers alone. For example, on a Delete of 3
// at position 5, markers at 6 and 7 are cleared to 0,0, one at 5 stays, and one at 8 moves to 5.
void MoveMarker(const TTextChange &c, TEditorMarker &m)
{
    if (!m.IsSet())
        return;
    switch (c.Kind) {
    case TChangeKind::Insert:
        if (m.Para == c.Para && m.Pos >= c.Pos)
            m.Pos += c.Count;
        break;
    case TChangeKind::Delete:
        if (m.Para == c.Para) {
            if (m.Pos > c.Pos && m.Pos < c.Pos + c.Count)
                m.Para = m.Pos = 0;
            else if (m.Pos >= c.Pos + c.Count)
                m.Pos -= c.Count;
        }
        break;
    case TChangeKind::Split:
        if (m.Para > c.Para)
            ++m.Para;
        else if (m.Para == c.Para && m.Pos >= c.Pos) {
            m.Para = c.Para + 1;
            // The marker follows its byte onto the new paragraph, after the indent of c.Count
            // bytes: for a split at 5 with indent 4, a marker at 7 goes to 4 + 7 - 5 + 1 = 7.
            m.Pos = c.Count + m.Pos - c.Pos + 1;
        }
        break;
    case TChangeKind::ParaInserted:
        if (m.Para >= c.Para)
            ++m.Para;
        break;
    case TChangeKind::ParaDeleted:
        if (m.Para == c.Para)
            m.Para = m.Pos = 0;
        else if (m.Para > c.Para)
            --m.Para;
        break;
    case TChangeKind::Join:
        if (m.Para == c.Para + 1) {
            m.Para = c.Para;
            // The next paragraph's text was inserted at c.Pos, so its position 1 becomes c.Pos.
            m.Pos += c.Pos - 1;
        } else if (m.Para > c.Para + 1)
            --m.Para;
        break;
    }
}

// Works like MoveMarker for a caret-like position that must stay usable. A deleted range moves it
// to the start of that range, and a deleted paragraph moves it to position 1 of the same number,
// clamped to paraCount.
void MovePosition(const TTextChange &c, int &para, int &pos, int paraCount)
{
    switch (c.Kind) {
    case TChangeKind::Delete:
        if (para == c.Para && pos >= c.Pos)
            pos = pos < c.Pos + c.Count ? c.Pos : pos - c.Count;
        break;
    case TChangeKind::ParaDeleted:
        if (para == c.Para) {
            para = std::min(c.Para, paraCount);
            pos = 1;
        } else if (para > c.Para)
            --para;
        break;
    default: {
        TEditorMarker m{para, pos, 0};
        if (!m.IsSet())
            return;
        MoveMarker(c, m);
        para = m.Para;
        pos = m.Pos;
        break;
    }
    }
}

// ---------------------------------------------------------------- undo buffer

size_t TUndoRecord::DataLength() const
{
    // Paragraph records count a fixed 4 whatever their text; a Replaced record counts both of its
    // texts plus one byte each.
    switch (Kind) {
    case ParaInsertedBefore:
    case ParaInsertedAfter:
    case ParaDeleted:
        return 4;
    case Replaced:
        return Data.size() + 1 + NewData.size() + 1;
    default:
        return Data.size();
    }
}

TUndoBuffer::TUndoBuffer(size_t size) : size_(size) {}

uint8_t TUndoBuffer::NewGroupNumber()
{
    return ++group_;
}

// Returns whether a group was already open. EndGroup is handed that result, so only the call that
// opened the group closes it, and nested compound edits share the outer group.
bool TUndoBuffer::BeginGroup()
{
    if (grouping_)
        return true;
    NewGroupNumber();
    grouping_ = true;
    openCount_ = 0;
    return false;
}

void TUndoBuffer::EndGroup(bool wasGrouping)
{
    if (!wasGrouping) {
        grouping_ = false;
        openCount_ = 0;
    }
}

// Records past undoCount_ form the redo part, and any new record drops them. used_ counts only the
// undo part, so it needs no change here.
void TUndoBuffer::DropRedo()
{
    records_.resize(size_t(undoCount_));
}

// Removes the leading run of records that share the front record's group number. It stops before
// the open group's openCount_ records and takes the removed sizes off used_.
void TUndoBuffer::DropOldestGroup()
{
    if (undoCount_ == 0)
        return;
    const uint8_t g = records_.front().Group;
    // The open group's records stay, also when an older group's number is
    // the same (the numbers wrap).
    const size_t older = size_t(std::max(undoCount_ - openCount_, 0));
    size_t n = 0;
    while (n < older && records_[n].Group == g) {
        used_ -= records_[n].Size();
        ++n;
    }
    records_.erase(records_.begin(), records_.begin() + ptrdiff_t(n));
    undoCount_ -= int(n);
}

void TUndoBuffer::Reset()
{
    records_.clear();
    used_ = 0;
    undoCount_ = 0;
    openCount_ = 0;
}

void TUndoBuffer::MarkAllModified()
{
    for (auto &r : records_)
        r.Modified = true;
}

int TUndoBuffer::GroupCount() const
{
    int groups = 0;
    for (int i = 0; i < undoCount_; ++i)
        if (i == 0 || records_[size_t(i)].Group != records_[size_t(i - 1)].Group)
            ++groups;
    return groups;
}

bool TUndoBuffer::MakeRoom(size_t bytes)
{
    if (size_ == 0)
        return false;
    // The oldest groups go until the free bytes reach the larger of the
    // record and a sixteenth of the buffer, but never one of the newest
    // KeptGroups: a change larger than the buffer is kept whole (over the
    // budget) together with the few before and after it, and the older
    // history makes way. The record joins the open group or starts one.
    return Fit(bytes, !(grouping_ && openCount_ > 0));
}

// newGroup says the record will start a group, which then counts toward KeptGroups. With a 64 KB
// buffer, a 100-byte record that does not fit frees at least 4 KB. Returns true once size_ is
// non-zero, even if the budget is still exceeded.
bool TUndoBuffer::Fit(size_t bytes, bool newGroup)
{
    if (size_ == 0)
        return false;
    int groups = GroupCount() + (newGroup ? 1 : 0);
    if (FreeBytes() < bytes) {
        const size_t want = std::max(bytes, size_ / 16);
        while (undoCount_ > openCount_ && groups > KeptGroups && FreeBytes() < want) {
            DropOldestGroup();
            --groups;
        }
    }
    // However few, the kept groups together hold at most KeptBytes (the
    // newest one whatever its size): a run of changes of whole large files
    // does not take the memory.
    while (undoCount_ > openCount_ && groups > 1 && used_ + bytes > KeptBytes) {
        DropOldestGroup();
        --groups;
    }
    return true;
}

// Outside a group, a run of typing folds into the newest record. An insert at its end is appended,
// a forward delete at its position is appended, and a backspace ending at its Pos goes in front
// with Pos moved back: a delete at 10 followed by one at 9 gives one record at 9.
bool TUndoBuffer::AddRecord(uint8_t kind, bool modified, uint32_t para, uint32_t pos, std::string_view data,
                            TLineEnd end)
{
    DropRedo();
    if (!grouping_ && undoCount_ > 0 && (kind == TUndoRecord::Inserted || kind == TUndoRecord::Deleted)) {
        const TUndoRecord &newest = records_[size_t(undoCount_ - 1)];
        // Data added to the newest record: the older groups make room first.
        if (newest.Kind == kind && newest.Para == para &&
            ((kind == TUndoRecord::Inserted && pos == newest.Pos + newest.Data.size()) ||
             (kind == TUndoRecord::Deleted && (pos == newest.Pos || pos + data.size() == newest.Pos))))
            Fit(data.size(), false);
        // Read again after Fit, which can erase older records and move the newest within the
        // vector.
        TUndoRecord &n = records_[size_t(undoCount_ - 1)];
        if (n.Kind == kind && n.Para == para) {
            if (kind == TUndoRecord::Inserted && pos == n.Pos + n.Data.size()) {
                n.Data.append(data);
                used_ += data.size();
                return true;
            }
            if (kind == TUndoRecord::Deleted && pos == n.Pos) {
                n.Data.append(data);
                used_ += data.size();
                return true;
            }
            if (kind == TUndoRecord::Deleted && pos + data.size() == n.Pos) {
                n.Data.insert(0, data);
                n.Pos = pos;
                used_ += data.size();
                return true;
            }
        }
    }
    TUndoRecord r;
    r.Kind = kind;
    r.Modified = modified;
    r.Para = para;
    r.Pos = pos;
    r.Data.assign(data);
    r.End = end;
    return Append(std::move(r));
}

bool TUndoBuffer::Append(TUndoRecord &&r)
{
    if (!MakeRoom(r.Size()))
        return false;
    // Inside a group the record takes the open group's number; otherwise it starts a group of its
    // own.
    r.Group = grouping_ ? group_ : NewGroupNumber();
    // A group never has the number of the one before it (the numbers wrap
    // at 256, and an empty group takes one too): undo replays by number.
    if ((!grouping_ || openCount_ == 0) && undoCount_ > 0 && records_[size_t(undoCount_ - 1)].Group == r.Group)
        r.Group = NewGroupNumber();
    used_ += r.Size();
    records_.push_back(std::move(r));
    ++undoCount_;
    if (grouping_)
        ++openCount_;
    return true;
}

// Consecutive overtypes fold the same way: a replace that starts where the newest Replaced
// record's old text ends is added to both its old and new text.
bool TUndoBuffer::AddReplaceRecord(bool modified, uint32_t para, uint32_t pos, std::string_view oldText,
                                   std::string_view newText)
{
    DropRedo();
    if (!grouping_ && undoCount_ > 0) {
        const TUndoRecord &newest = records_[size_t(undoCount_ - 1)];
        if (newest.Kind == TUndoRecord::Replaced && newest.Para == para && pos == newest.Pos + newest.Data.size())
            Fit(oldText.size() + newText.size(), false);
        TUndoRecord &n = records_[size_t(undoCount_ - 1)];
        if (n.Kind == TUndoRecord::Replaced && n.Para == para && pos == n.Pos + n.Data.size()) {
            n.Data.append(oldText);
            n.NewData.append(newText);
            used_ += oldText.size() + newText.size();
            return true;
        }
    }
    TUndoRecord r;
    r.Kind = TUndoRecord::Replaced;
    r.Modified = modified;
    r.Para = para;
    r.Pos = pos;
    r.Data.assign(oldText);
    r.NewData.assign(newText);
    return Append(std::move(r));
}

// ---------------------------------------------------------------- paragraphs

TParaList::TParaList(size_t undoBufferSize) : undo_(undoBufferSize)
{
    // The text starts as one empty paragraph, and each fixed marker slot starts unset at paragraph
    // 0 with its slot number as kind.
    paras_.emplace_back();
    for (int i = 0; i < FixedMarkerSlots; ++i)
        Markers.push_back({0, 0, i});
}

const std::string &TParaList::Para(int para) const
{
    static const std::string empty;
    return HasPara(para) ? paras_[size_t(para - 1)].Text : empty;
}

void TParaList::SetParaEnd(int para, TLineEnd end)
{
    if (HasPara(para))
        paras_[size_t(para - 1)].End = end;
}

void TParaList::SetModified(bool value)
{
    modified_ = value;
    // After a save, every recorded state, undo and redo alike, differs from the saved text, so
    // undoing to any of them leaves the text modified.
    if (!value)
        undo_.MarkAllModified();
}

// Returns 0 or the first limit exceeded. The paragraph count is checked only when paragraphs are
// added or para is past ParaLimit, and an empty last paragraph earns one extra. Each paragraph
// costs its text plus 2 bytes.
uint16_t TParaList::CheckLimits(int para, int newParas, int64_t newBytes) const
{
    if (newParas > 0 || para > ParaLimit) {
        const int64_t limit = ParaLimit + (paras_.back().Text.empty() ? 1 : 0);
        if (int64_t(ParaCount()) + newParas > limit)
            return ErrParaLimit;
    }
    if (textSize_ + newBytes > ByteLimit)
        return ErrByteLimit;
    if (para > 0 && newParas == 0 && int64_t(ParaLength(para)) + newBytes > ParaLengthLimit)
        return ErrParaLength;
    return 0;
}

void TParaList::Notify(ITextView *editor, const TTextChange &change)
{
    // While notify_ is off, markers are not moved either; the compound edit that turned it off
    // sends one change at the end that moves them.
    if (!notify_)
        return;
    for (auto &m : Markers)
        MoveMarker(change, m);
    for (ITextView *v : Views)
        v->TextChanged(change, v == editor);
}

void TParaList::Record(uint8_t kind, uint32_t para, uint32_t pos, std::string_view data, TLineEnd end)
{
    if (!replaying_)
        undo_.AddRecord(kind, modified_, para, pos, data, end);
}

// The Raw helpers convert to 0-based indices and keep textSize_ in step without checks, records or
// notifications, so callers validate first.
void TParaList::RawInsert(int para, int pos, std::string_view text)
{
    paras_[size_t(para - 1)].Text.insert(size_t(pos - 1), text);
    textSize_ += int64_t(text.size());
}

void TParaList::RawErase(int para, int pos, int count)
{
    paras_[size_t(para - 1)].Text.erase(size_t(pos - 1), size_t(count));
    textSize_ -= count;
}

void TParaList::RawInsertPara(int index0, std::string text, TLineEnd end)
{
    textSize_ += int64_t(text.size()) + 2;
    paras_.insert(paras_.begin() + index0, TParaNode{std::move(text), end});
}

void TParaList::RawErasePara(int index0)
{
    textSize_ -= int64_t(paras_[size_t(index0)].Text.size()) + 2;
    paras_.erase(paras_.begin() + index0);
}

uint16_t TParaList::InsertText(ITextView *editor, int para, std::string_view text, int pos)
{
    if (!HasPara(para))
        return 0;
    pos = std::max(pos, 1);
    const int len = ParaLength(para);
    // Positions past the end are reached by padding with spaces: with length 3 and position 6, 2
    // spaces and the text are inserted at 4.
    const int pad = pos > len + 1 ? pos - len - 1 : 0;
    const int n = int(text.size()) + pad;
    if (n == 0)
        return 0;
    if (uint16_t code = CheckLimits(para, 0, n))
        return code;
    std::string data(size_t(pad), ' ');
    data.append(text);
    const int at = pad ? len + 1 : pos;
    Record(TUndoRecord::Inserted, uint32_t(para), uint32_t(at), data);
    RawInsert(para, at, data);
    modified_ = true;
    Notify(editor, {TChangeKind::Insert, para, at, n});
    return 0;
}

void TParaList::DeleteText(ITextView *editor, int para, int count, int pos)
{
    if (!HasPara(para) || pos < 1)
        return;
    const int len = ParaLength(para);
    // The count is cut to the rest of the paragraph: length 5, position 4 and count 10 delete 2
    // bytes, and a position past the end deletes nothing.
    count = std::min(count, len - pos + 1);
    if (count <= 0)
        return;
    Record(TUndoRecord::Deleted, uint32_t(para), uint32_t(pos), Para(para).substr(size_t(pos - 1), size_t(count)));
    RawErase(para, pos, count);
    modified_ = true;
    Notify(editor, {TChangeKind::Delete, para, pos, count});
}

uint16_t TParaList::ReplaceText(ITextView *editor, int para, std::string_view newText, int oldLen, int pos)
{
    if (!HasPara(para) || pos < 1)
        return 0;
    const int len = ParaLength(para);
    if (pos > len + 1)
        return InsertText(editor, para, newText, pos);
    oldLen = std::clamp(oldLen, 0, len - pos + 1);
    const int grow = int(newText.size()) - oldLen;
    // Only growth is checked against the limits, since a replace that shrinks or keeps the size
    // cannot exceed them.
    if (grow > 0)
        if (uint16_t code = CheckLimits(para, 0, grow))
            return code;
    const std::string old = Para(para).substr(size_t(pos - 1), size_t(oldLen));
    if (!replaying_)
        undo_.AddReplaceRecord(modified_, uint32_t(para), uint32_t(pos), old, newText);
    RawErase(para, pos, oldLen);
    RawInsert(para, pos, newText);
    modified_ = true;
    // The edit is one Replaced record, but views and markers see a Delete and then an Insert.
    if (oldLen)
        Notify(editor, {TChangeKind::Delete, para, pos, oldLen});
    if (!newText.empty())
        Notify(editor, {TChangeKind::Insert, para, pos, int(newText.size())});
    return 0;
}

uint16_t TParaList::InsertPara(ITextView *editor, int para, std::string_view text, TLineEnd end)
{
    // The new paragraph takes number para and pushes the old one down; para may be one past the
    // last, to append. It costs its text plus 2 bytes.
    para = std::clamp(para, 1, ParaCount() + 1);
    if (uint16_t code = CheckLimits(para, 1, int64_t(text.size()) + 2))
        return code;
    Record(TUndoRecord::ParaInsertedBefore, uint32_t(para), 1, text, end);
    RawInsertPara(para - 1, std::string(text), end);
    modified_ = true;
    Notify(editor, {TChangeKind::ParaInserted, para, 1, 0});
    return 0;
}

uint16_t TParaList::InsertParaAfter(ITextView *editor, int para, std::string_view text, TLineEnd end)
{
    para = std::clamp(para, 1, ParaCount());
    if (uint16_t code = CheckLimits(para, 1, int64_t(text.size()) + 2))
        return code;
    Record(TUndoRecord::ParaInsertedAfter, uint32_t(para), 1, text, end);
    RawInsertPara(para, std::string(text), end);
    modified_ = true;
    Notify(editor, {TChangeKind::ParaInserted, para + 1, 1, 0});
    return 0;
}

void TParaList::DeletePara(ITextView *editor, int para)
{
    if (!HasPara(para))
        return;
    if (ParaCount() == 1) {
        // A text always keeps one paragraph.
        DeleteText(editor, 1, ParaLength(1), 1);
        return;
    }
    Record(TUndoRecord::ParaDeleted, uint32_t(para), 1, Para(para), ParaEnd(para));
    RawErasePara(para - 1);
    modified_ = true;
    Notify(editor, {TChangeKind::ParaDeleted, para, 1, 0});
}

// indent is taken in columns and returned as the number of bytes inserted. For example, 10 columns
// at tab width 4 become two tabs and two spaces, and 4 comes back.
uint16_t TParaList::SplitPara(ITextView *editor, int para, bool trimTrailing, int &indent, int tabWidth, int pos)
{
    if (!HasPara(para))
        return 0;
    const int len = ParaLength(para);
    pos = std::clamp(pos, 1, len + 1);
    // The line break typed into the paragraph gives both halves its end.
    if (pos == 1) {
        indent = 0;
        return InsertPara(editor, para, {}, ParaEnd(para));
    }
    std::string ind;
    if (indent > 0) {
        if (tabWidth > 0)
            ind = std::string(size_t(indent / tabWidth), '\t') + std::string(size_t(indent % tabWidth), ' ');
        else
            ind = std::string(size_t(indent), ' ');
    }
    if (uint16_t code = CheckLimits(para, 1, 2 + int64_t(ind.size())))
        return code;
    const bool was = undo_.BeginGroup();
    notify_ = false;
    // When SplitPara opens the group, these CaretOnly records bracket it: Undo puts the caret at
    // the first, the split point, and Redo at the last, after the indent.
    Record(TUndoRecord::CaretOnly, uint32_t(para), uint32_t(pos), {});
    const std::string tail = Para(para).substr(size_t(pos - 1));
    // The tail moves to a new paragraph that keeps this paragraph's line end. The old paragraph is
    // then cut at the split, along with the blanks before it when trimTrailing is set; an empty
    // tail cuts and trims nothing.
    uint16_t code = InsertParaAfter(editor, para, tail, ParaEnd(para));
    if (!code && !tail.empty()) {
        int from = pos;
        if (trimTrailing)
            while (from > 1 && (Para(para)[size_t(from - 2)] == ' ' || Para(para)[size_t(from - 2)] == '\t'))
                --from;
        DeleteText(editor, para, len - from + 1, from);
    }
    if (!code && !ind.empty())
        code = InsertText(editor, para + 1, ind, 1);
    indent = int(ind.size());
    if (!code)
        Record(TUndoRecord::CaretOnly, uint32_t(para + 1), uint32_t(indent + 1), {});
    notify_ = true;
    undo_.EndGroup(was);
    if (!code)
        Notify(editor, {TChangeKind::Split, para, pos, indent});
    return code;
}

uint16_t TParaList::JoinPara(ITextView *editor, int para, int pos)
{
    if (!HasPara(para) || para >= ParaCount())
        return 0;
    // An empty paragraph joined at its start is simply deleted, which pulls the next paragraph up.
    if (pos <= 1 && ParaLength(para) == 0) {
        DeletePara(editor, para);
        return 0;
    }
    const int len = ParaLength(para);
    pos = std::max(pos, 1);
    const int pad = pos > len + 1 ? pos - len - 1 : 0;
    const std::string next = Para(para + 1);
    if (CheckLimits(para, 0, int64_t(next.size()) + pad))
        return ErrJoinLimit;
    const bool was = undo_.BeginGroup();
    notify_ = false;
    // InsertText pads with spaces, so the next paragraph's text starts exactly at pos even past
    // the end; every limit hit above is reported as ErrJoinLimit.
    InsertText(editor, para, next, pos);
    DeletePara(editor, para + 1);
    Record(TUndoRecord::CaretOnly, uint32_t(para), uint32_t(pos), {});
    notify_ = true;
    undo_.EndGroup(was);
    Notify(editor, {TChangeKind::Join, para, pos, 0});
    return 0;
}

// Builds the text without undo records, notifications or a change to modified_. Each paragraph
// goes in before the current last one, which stays last.
uint16_t TParaList::AppendPara(std::string_view text, bool trim, TLineEnd end)
{
    if (trim)
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
    if (uint16_t code = CheckLimits(0, 1, int64_t(text.size()) + 2))
        return code;
    RawInsertPara(ParaCount() - 1, std::string(text), end);
    return 0;
}

uint16_t TParaList::InsertBlock(ITextView *editor, int &para, std::string_view text, int &pos)
{
    if (!HasPara(para))
        return 0;
    // Gives the position just after n bytes inserted at at, worked out before the insert changes
    // the length: position 2 with 3 bytes ends at 5.
    auto endAfter = [&](int at, size_t n) {
        const int len = ParaLength(para);
        return std::max(at, 1) > len + 1 ? at + int(n) : std::max(at, 1) + int(n);
    };
    if (text.find_first_of("\r\n") == std::string_view::npos) {
        const int end = endAfter(pos, text.size());
        uint16_t code = InsertText(editor, para, text, pos);
        if (!code)
            pos = end;
        return code;
    }
    const bool was = undo_.BeginGroup();
    uint16_t code = 0;
    size_t i = 0;
    while (!code) {
        const size_t brk = text.find_first_of("\r\n", i);
        if (brk == std::string_view::npos) {
            const std::string_view last = text.substr(i);
            if (!last.empty()) {
                const int end = endAfter(pos, last.size());
                code = InsertText(editor, para, last, pos);
                if (!code)
                    pos = end;
            }
            break;
        }
        const std::string_view piece = text.substr(i, brk - i);
        i = brk + 1;
        // CR LF counts as one break, and a lone CR or LF is a break of its own.
        if (text[brk] == '\r' && i < text.size() && text[i] == '\n')
            ++i;
        // At position 1 the piece becomes a new paragraph before the current one. Elsewhere it is
        // inserted and the paragraph is split just after it, with no indent. For example, "ab\ncd"
        // at paragraph 3, position 5 splits at 7 and ends at paragraph 4, position 3.
        if (pos <= 1) {
            code = InsertPara(editor, para, piece, ParaEnd(para));
            if (!code)
                ++para;
        } else {
            const int end = endAfter(pos, piece.size());
            code = InsertText(editor, para, piece, pos);
            int indent = 0;
            if (!code)
                code = SplitPara(editor, para, false, indent, 0, end);
            if (!code)
                ++para;
        }
        // Each later piece starts at position 1, and a text that ends in a break leaves pos at 1.
        if (!code)
            pos = 1;
    }
    undo_.EndGroup(was);
    return code;
}

// Deletes from para1,pos1 up to but not including para2,pos2, and ignores empty or reversed
// ranges. For (2,3) to (4,5), paragraph 2 is cut from 3, paragraph 3 is deleted, 4 bytes are cut
// from the old paragraph 4, and it is joined to 2 at 3.
void TParaList::DeleteBlock(ITextView *editor, int para1, int pos1, int para2, int pos2)
{
    if (!HasPara(para1) || !HasPara(para2) || para2 < para1 || (para1 == para2 && pos2 <= pos1))
        return;
    const bool was = undo_.BeginGroup();
    if (pos1 == 1 && pos2 == 1) {
        for (int i = para1; i < para2; ++i)
            DeletePara(editor, para1);
    } else if (para1 == para2) {
        DeleteText(editor, para1, pos2 - pos1, pos1);
    } else {
        DeleteText(editor, para1, ParaLength(para1) - pos1 + 1, pos1);
        for (int i = para1 + 1; i < para2; ++i)
            DeletePara(editor, para1 + 1);
        DeleteText(editor, para1 + 1, pos2 - 1, 1);
        JoinPara(editor, para1, pos1);
    }
    undo_.EndGroup(was);
}

void TParaList::SetMarker(int kind, int para, int pos)
{
    // Negative kinds are ignored. Kinds below FixedMarkerSlots overwrite their slot and the others
    // are appended, so the same kind can occur more than once.
    if (kind < 0)
        return;
    if (kind < FixedMarkerSlots)
        Markers[size_t(kind)] = {para, pos, kind};
    else
        Markers.push_back({para, pos, kind});
}

// Applies one record forward for redo or backward for undo straight through the Raw helpers, with
// no limit checks. Positions are clamped to the current text, the last paragraph is never erased,
// and CaretOnly records change no text.
void TParaList::Replay(ITextView *editor, const TUndoRecord &r, bool undo)
{
    const int p = int(r.Para);
    const int pos = int(r.Pos);
    auto insertChars = [&](std::string_view s) {
        if (!HasPara(p) || s.empty())
            return;
        RawInsert(p, std::min(pos, ParaLength(p) + 1), s);
        Notify(editor, {TChangeKind::Insert, p, pos, int(s.size())});
    };
    auto eraseChars = [&](size_t n) {
        if (!HasPara(p) || n == 0)
            return;
        const int count = std::min(int(n), ParaLength(p) - pos + 1);
        if (count <= 0)
            return;
        RawErase(p, pos, count);
        Notify(editor, {TChangeKind::Delete, p, pos, count});
    };
    auto insertParaAt = [&](int number, const std::string &text) {
        number = std::clamp(number, 1, ParaCount() + 1);
        RawInsertPara(number - 1, text, r.End);
        Notify(editor, {TChangeKind::ParaInserted, number, 1, 0});
    };
    auto eraseParaAt = [&](int number) {
        if (!HasPara(number) || ParaCount() == 1)
            return;
        RawErasePara(number - 1);
        Notify(editor, {TChangeKind::ParaDeleted, number, 1, 0});
    };
    switch (r.Kind) {
    case TUndoRecord::Inserted:
        undo ? eraseChars(r.Data.size()) : insertChars(r.Data);
        break;
    case TUndoRecord::Deleted:
        undo ? insertChars(r.Data) : eraseChars(r.Data.size());
        break;
    case TUndoRecord::ParaInsertedBefore:
        undo ? eraseParaAt(p) : insertParaAt(p, r.Data);
        break;
    case TUndoRecord::ParaInsertedAfter:
        undo ? eraseParaAt(p + 1) : insertParaAt(p + 1, r.Data);
        break;
    case TUndoRecord::ParaDeleted:
        undo ? insertParaAt(p, r.Data) : eraseParaAt(p);
        break;
    case TUndoRecord::Replaced:
        if (undo) {
            eraseChars(r.NewData.size());
            insertChars(r.Data);
        } else {
            eraseChars(r.Data.size());
            insertChars(r.NewData);
        }
        break;
    default:
        break;
    }
}

// Undoes the newest group, which is the run of undo records with the newest group number. They are
// replayed newest first, because each record's position assumes the ones before it were applied,
// and they stay on as the redo part. The caret and modified_ come from the group's first record.
bool TParaList::Undo(ITextView *editor, int &para, int &pos)
{
    TUndoBuffer &u = undo_;
    if (u.undoCount_ == 0)
        return false;
    const int last = u.undoCount_ - 1;
    const uint8_t g = u.records_[size_t(last)].Group;
    int first = last;
    while (first > 0 && u.records_[size_t(first - 1)].Group == g)
        --first;
    replaying_ = true;
    for (int i = last; i >= first; --i) {
        Replay(editor, u.records_[size_t(i)], true);
        u.used_ -= u.records_[size_t(i)].Size();
    }
    replaying_ = false;
    const TUndoRecord &r = u.records_[size_t(first)];
    para = std::clamp(int(r.Para), 1, ParaCount());
    pos = std::max(int(r.Pos), 1);
    modified_ = r.Modified;
    u.undoCount_ = first;
    return true;
}

// Redoes the oldest redo group in record order, with the caret taken from its last record. Each
// record first takes the current modified_, so undoing the group again restores it.
bool TParaList::Redo(ITextView *editor, int &para, int &pos)
{
    TUndoBuffer &u = undo_;
    if (u.RedoCount() == 0)
        return false;
    const int first = u.undoCount_;
    const uint8_t g = u.records_[size_t(first)].Group;
    int end = first;
    while (end < int(u.records_.size()) && u.records_[size_t(end)].Group == g)
        ++end;
    for (int i = first; i < end; ++i)
        u.records_[size_t(i)].Modified = modified_;
    replaying_ = true;
    for (int i = first; i < end; ++i) {
        Replay(editor, u.records_[size_t(i)], false);
        u.used_ += u.records_[size_t(i)].Size();
    }
    replaying_ = false;
    const TUndoRecord &r = u.records_[size_t(end - 1)];
    para = std::clamp(int(r.Para), 1, ParaCount());
    pos = std::max(int(r.Pos), 1);
    modified_ = true;
    u.undoCount_ = end;
    return true;
}

} // namespace orlo
