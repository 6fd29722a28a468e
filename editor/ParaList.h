#pragma once
// The text of an editor: paragraphs held as bytes exactly as in the file,
// the marker list that moves with edits, and the undo buffer with its
// grouping, merging and byte budget. Several editors may show one text; each
// change is reported to all of them.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orlo {

// Failure codes of the editing operations.
enum TEditorErrorCode : uint16_t {
    ErrNoMemory = 263,
    ErrParaLimit = 265,
    ErrJoinLimit = 266,
    ErrByteLimit = 267,
    ErrParaLength = 268,
};
// The fixed English text of a failure code.
std::string EditorErrorText(int code);

class EInvalidLineOrPara : public std::runtime_error {
public:
    EInvalidLineOrPara() : std::runtime_error("Invalid line or paragraph index") {}
};
class EInvalidLineOrCol : public std::runtime_error {
public:
    EInvalidLineOrCol() : std::runtime_error("Invalid line or column") {}
};
class EEditorError : public std::runtime_error {
public:
    explicit EEditorError(int code) : std::runtime_error(EditorErrorText(code)), Code(code) {}
    int Code;
};

// One entry of the marker list. Para and Pos are 1-based; 0 means not set.
struct TEditorMarker {
    int32_t Para = 0;
    int32_t Pos = 0;
    int32_t Kind = 0;
    bool IsSet() const { return Para != 0 && Pos != 0; }
    bool operator==(const TEditorMarker &) const = default;
};
constexpr int FixedMarkerSlots = 16; // slots 0-15: bookmarks 0-9, 14 the execution point
constexpr int MarkerExecPoint = 14;
constexpr int MarkerError = 16;
constexpr int MarkerBreak = 19;

// A change of the text, as the markers and the editors see it.
enum class TChangeKind {
    Insert,       // Count characters inserted at Pos of Para
    Delete,       // Count characters deleted from Pos of Para
    Split,        // Para split at Pos; the new paragraph starts with Count indent characters
    ParaInserted, // a paragraph inserted before Para
    ParaDeleted,  // Para deleted
    Join,         // Para + 1 joined onto Para at Pos (Para had Pos - 1 characters)
};
struct TTextChange {
    TChangeKind Kind;
    int Para = 0;
    int Pos = 0;
    int Count = 0;
};

// How a marker entry follows a change.
void MoveMarker(const TTextChange &change, TEditorMarker &marker);
// How an editor's positions (caret, selection ends, anchor, top line) follow a
// change; paraCount is the paragraph count after the change.
void MovePosition(const TTextChange &change, int &para, int &pos, int paraCount);

// An editor showing a text.
class ITextView {
public:
    virtual ~ITextView() = default;
    // byThisView: the change was made through this view.
    virtual void TextChanged(const TTextChange &change, bool byThisView) = 0;
};

// The line end a paragraph was read with (or takes from the line a break
// was typed into); Default: the file's usual one, chosen when it is written.
enum class TLineEnd : uint8_t { Default, CrLf, Lf, Cr };
// The line end at the start of bytes (CR LF, LF or a lone CR); Default for none.
TLineEnd LineEndAt(std::string_view bytes);
// The bytes of a line end; empty for Default.
std::string_view LineEndBytes(TLineEnd end);

// One undo record. Its size in the buffer is 16 bytes plus its data; a
// paragraph record (kinds 2, 3, 5) counts its paragraph reference as 4 bytes.
struct TUndoRecord {
    enum Kind : uint8_t {
        CaretOnly = 0,
        Inserted = 1,
        ParaInsertedBefore = 2,
        ParaInsertedAfter = 3,
        Deleted = 4,
        ParaDeleted = 5,
        Replaced = 6,
    };
    uint8_t Kind = 0;
    bool Modified = false; // the text's modified flag before this change
    uint8_t Group = 0;
    uint32_t Para = 0;
    uint32_t Pos = 0;
    std::string Data;    // characters, the paragraph's text, or the old text of a replace
    std::string NewData; // the new text of a replace
    TLineEnd End = TLineEnd::Default; // the line end of the paragraph of kinds 2, 3 and 5
    size_t DataLength() const;
    size_t Size() const { return 16 + DataLength(); }
};

// The history of changes. Its size is a budget for the older groups: the
// newest KeptGroups groups are kept whole however large they are, so that
// undoing back through the last few changes always works (a large change
// survives the keystrokes after it); groups older than those are dropped,
// oldest first, to make room. A buffer of size 0 records nothing.
class TUndoBuffer {
public:
    // The newest groups, the open one included, that are never dropped for room.
    static constexpr int KeptGroups = 16;
    // The most that the kept groups but the newest hold together.
    static constexpr size_t KeptBytes = size_t(256) << 20;
    explicit TUndoBuffer(size_t size = 8192);
    size_t Size() const { return size_; }
    // 0 while the newest group alone holds more than the size.
    size_t FreeBytes() const { return used_ < size_ ? size_ - used_ : 0; }
    size_t UsedBytes() const { return used_; }
    int UndoCount() const { return undoCount_; }
    int RedoCount() const { return int(records_.size()) - undoCount_; }
    bool Grouping() const { return grouping_; }
    // Opens a group unless one is open; returns whether one was open.
    bool BeginGroup();
    void EndGroup(bool wasGrouping);
    // Records a change; false when the record was refused for want of room.
    bool AddRecord(uint8_t kind, bool modified, uint32_t para, uint32_t pos, std::string_view data,
                   TLineEnd end = TLineEnd::Default);
    bool AddReplaceRecord(bool modified, uint32_t para, uint32_t pos, std::string_view oldText,
                          std::string_view newText);
    // Makes room for a record of bytes (data + 16) by dropping the oldest
    // groups other than the newest KeptGroups (the record's own among them);
    // false only for a buffer of size 0.
    bool MakeRoom(size_t bytes);
    // Groups that can be undone.
    int GroupCount() const;
    void Reset();
    // Sets the modified bit of every record, undoable and redoable.
    void MarkAllModified();
    // Records, undoable first, then the redoable ones.
    const std::vector<TUndoRecord> &Records() const { return records_; }

private:
    friend class TParaList;
    void DropRedo();
    void DropOldestGroup();
    // MakeRoom for bytes more, in a new group or in the newest one.
    bool Fit(size_t bytes, bool newGroup);
    bool Append(TUndoRecord &&record);
    uint8_t NewGroupNumber();

    std::vector<TUndoRecord> records_;
    size_t size_;
    size_t used_ = 0; // bytes of the undoable records
    int undoCount_ = 0;
    int openCount_ = 0; // records of the open group, which are never dropped for room
    uint8_t group_ = 0;
    bool grouping_ = false;
};

class TParaList {
public:
    explicit TParaList(size_t undoBufferSize = 8192);

    int ParaCount() const { return int(paras_.size()); }
    int LineCount() const { return int(paras_.size()); }
    bool HasPara(int para) const { return para >= 1 && para <= ParaCount(); }
    // The paragraph's bytes; an empty text for a paragraph that does not exist.
    const std::string &Para(int para) const;
    int ParaLength(int para) const { return HasPara(para) ? int(paras_[size_t(para - 1)].Text.size()) : 0; }
    // The paragraph's own line end. It stays with the paragraph through
    // every edit of its characters, a join of the next one onto it and the
    // moves of lines above it; a line break typed into it gives both halves
    // its end. Default for a paragraph that does not exist.
    TLineEnd ParaEnd(int para) const { return HasPara(para) ? paras_[size_t(para - 1)].End : TLineEnd::Default; }
    // Sets it without undo (the loader's).
    void SetParaEnd(int para, TLineEnd end);
    // Sum over paragraphs of length + 2, less 2.
    int64_t TextSize() const { return textSize_; }

    int64_t ParaLimit = INT32_MAX;
    int64_t ByteLimit = INT32_MAX;
    int ParaLengthLimit = 32767;
    int TabWidth = 8;

    bool Modified() const { return modified_; }
    // False also marks every undo record as a change against the saved text.
    void SetModified(bool value);

    std::vector<TEditorMarker> Markers;
    TUndoBuffer &UndoBuffer() { return undo_; }
    const TUndoBuffer &UndoBuffer() const { return undo_; }
    void ReplaceUndoBuffer(size_t size) { undo_ = TUndoBuffer(size); }

    // The editors showing this text; the first is the owner.
    std::vector<ITextView *> Views;

    uint16_t CheckLimits(int para, int newParas, int64_t newBytes) const;

    uint16_t InsertText(ITextView *editor, int para, std::string_view text, int pos);
    void DeleteText(ITextView *editor, int para, int count, int pos);
    uint16_t ReplaceText(ITextView *editor, int para, std::string_view newText, int oldLen, int pos);
    uint16_t InsertPara(ITextView *editor, int para, std::string_view text, TLineEnd end = TLineEnd::Default);
    uint16_t InsertParaAfter(ITextView *editor, int para, std::string_view text, TLineEnd end = TLineEnd::Default);
    void DeletePara(ITextView *editor, int para);
    uint16_t SplitPara(ITextView *editor, int para, bool trimTrailing, int &indent, int tabWidth, int pos);
    uint16_t JoinPara(ITextView *editor, int para, int pos);
    // A paragraph just before the last one, without undo and without notice.
    uint16_t AppendPara(std::string_view text, bool trim, TLineEnd end = TLineEnd::Default);
    // Multi-line text (CR LF, LF or a lone CR end a line) at (para, pos);
    // para and pos become the position after it.
    uint16_t InsertBlock(ITextView *editor, int &para, std::string_view text, int &pos);
    void DeleteBlock(ITextView *editor, int para1, int pos1, int para2, int pos2);

    // Kind 0-15 sets that fixed slot (para 0 and pos 0 clear it); a higher
    // kind appends a typed marker.
    void SetMarker(int kind, int para, int pos);

    // Replay one group; para and pos receive the caret position to restore.
    // False when there was nothing to replay.
    bool Undo(ITextView *editor, int &para, int &pos);
    bool Redo(ITextView *editor, int &para, int &pos);

private:
    void Notify(ITextView *editor, const TTextChange &change);
    void Record(uint8_t kind, uint32_t para, uint32_t pos, std::string_view data,
                TLineEnd end = TLineEnd::Default);
    void Changed();
    // The raw edits, without limit checks, undo or notice.
    void RawInsert(int para, int pos, std::string_view text);
    void RawErase(int para, int pos, int count);
    void RawInsertPara(int index0, std::string text, TLineEnd end);
    void RawErasePara(int index0);
    void Replay(ITextView *editor, const TUndoRecord &r, bool undo);

    struct TParaNode {
        std::string Text;
        TLineEnd End = TLineEnd::Default;
    };
    std::vector<TParaNode> paras_;
    int64_t textSize_ = 0;
    bool modified_ = false;
    bool notify_ = true;
    bool replaying_ = false;
    TUndoBuffer undo_;
};

} // namespace orlo
