#pragma once
// The editor without its window: one view of a shared text with caret,
// selection and scroll position, the marks, every editing command, the
// clipboard texts, find and replace, and what each painted row shows. The
// widget (editor/forms/TextEditor.h) turns events into calls of this class
// and paints what it says.
#include "editor/KeyController.h"
#include "editor/ParaList.h"
#include "editor/Syntax.h"
#include "editor/TextEncoding.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlo {

enum class TTabType { Real, Fixed, Smart };

// Option bits of find and replace.
enum TSearchOption : uint8_t {
    soBackward = 2,
    soMatchCase = 4,
    soGlobal = 8,
    soReplace = 16,
    soReplaceAll = 32,
    soWholeWord = 64,
    soSelectedOnly = 128,
};
constexpr int MaxSearchTextLength = 255;

// TAB CR LF blank ' , . / ; : ` " < > [ ] { } - = \ + | ( ) % @ & ^ $ # ! ~ *
bool IsWordDelimiter(unsigned char c);
// Upper-cases a-z at character starts only (a trail byte is never changed).
std::string FoldAsciiCase(std::string_view s, TTextEncoding enc);

// What the editor asks of the debugger; the defaults describe no debugging.
class IEditorHost {
public:
    virtual ~IEditorHost() = default;
    virtual bool DebugStarted() const = 0;
    virtual bool DebugInfoLoaded() const = 0;
    // Code address of a line of a file; -1 or 0xFFFF when it has none.
    virtual int GetNPC(const std::string &file, int line) const = 0;
    // State of the first breakpoint record of the file (exact name) and line; 0 none.
    virtual uint8_t BreakStateOfLine(const std::string &file, int line) const = 0;
    virtual bool IsBreakAddress(int address) const = 0;
    virtual int TargetPC() const = 0;
};

// An editor without a debugger: no session, no line tables, no breakpoints.
class TNullEditorHost : public IEditorHost {
public:
    bool DebugStarted() const override { return false; }
    bool DebugInfoLoaded() const override { return false; }
    int GetNPC(const std::string &, int) const override { return -1; }
    uint8_t BreakStateOfLine(const std::string &, int) const override { return 0; }
    bool IsBreakAddress(int) const override { return false; }
    int TargetPC() const override { return -1; }
};

// The lines of a disassembly editor: each line stands for a code address.
class IDasmSource {
public:
    virtual ~IDasmSource() = default;
    virtual int LineToAddr(int line) = 0; // -1: no address
    // The disassembly of the instruction at address (its width is cut or padded to DasmTextWidth).
    virtual std::string Disassemble(int address) = 0;
    // The text of the source line of the address, when the debug information knows one.
    virtual std::optional<std::string> SourceLine(int address) = 0;
};
constexpr int DasmTextWidth = 38;

// Events of the editor; each may be left empty.
struct TEditorEvents {
    std::function<void()> OnChange;
    std::function<void(int line, int displayCol)> OnShowStatus;
    std::function<void(int line)> OnTopLineChanged;
    std::function<void(int line, int mode)> OnFixBreak;
    std::function<void(int line, int mark, int mode)> OnFixBook;
    std::function<void(uint16_t command)> OnUserCommand;
    // Without a handler a failure code raises EEditorError.
    std::function<void(int code)> OnError;
    // Window services.
    std::function<void()> Invalidate;
    std::function<void()> Beep;
    std::function<void(const std::string &bytes)> SetClipboard;       // bytes of the file's encoding
    std::function<std::optional<std::string>()> GetClipboard;         // likewise
};

// The glyphs of one margin row (-1: none) and the colour of a whole row.
struct TMarginGlyphs {
    int Column1 = -1;
    int Column2 = -1;
};

// Vertical scroll bar mapping of a text of lineCount lines in rows rows.
struct TScrollMapping {
    static int Scale(int lineCount, int rows);
    static int PositionOfTop(int topLine, int lineCount, int rows) { return topLine / Scale(lineCount, rows); }
    static int TopOfPosition(int position, int lineCount, int rows);
    static int MaxPosition(int lineCount, int rows);
};

class EFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The lines of a file's bytes: CR LF, LF and a lone CR each end a line; a
// last line without a line end counts when it is not empty.
std::vector<std::string_view> SplitFileLines(std::string_view bytes, bool *finalLineEnd = nullptr);

class TEditorCore : public ITextView {
public:
    TEditorCore();
    ~TEditorCore() override;
    TEditorCore(const TEditorCore &) = delete;
    TEditorCore &operator=(const TEditorCore &) = delete;

    TEditorEvents Events;
    IEditorHost *Host = nullptr;
    IDasmSource *Dasm = nullptr; // set: this is the disassembly editor
    bool IsDasmEditor() const { return Dasm != nullptr; }
    bool IsBreakAddress(int address) const { return Host && Host->IsBreakAddress(address); }

    // Properties.
    bool AutoIndent = false;
    bool InsertMode = true;
    bool ReadOnly = false;
    bool ScrollPastEnd = true;
    bool TrimWhiteSpace = true;
    bool WantEnter = true;
    bool WantTab = false;
    bool ShowBookmarks = true;
    TTabType TabType = TTabType::Real;
    int LeftMargin = 15;
    std::string FileName;
    TTextEncoding Encoding = TTextEncoding::Gbk;
    // The file's form on disk: its bytes as the editor holds them, or UTF-16
    // with a byte order mark (either order), which the editor holds decoded
    // (UTF-8) and a save writes back in the same form.
    enum class TFileForm { Bytes, Utf16LE, Utf16BE };
    TFileForm FileForm = TFileForm::Bytes;
    int TabSize() const { return tabSize_; }
    void SetTabSize(int size);
    int ParaLengthLimit() const { return text_->ParaLengthLimit; }
    void SetParaLengthLimit(int limit);
    void SetUndoBufferSize(size_t size);
    size_t UndoBufferSize() const { return undoBufferSize_; }

    // Text and sharing.
    TParaList &Text() { return *text_; }
    const TParaList &Text() const { return *text_; }
    void Attach(TEditorCore &other);
    // Leaves the ring of editors of the text; this editor gets a new text.
    void Detach();
    void Clear();
    uint16_t AppendPara(std::string_view text);
    int GetLineCount() const { return text_->LineCount(); }
    std::string GetLineText(int line) const;
    std::string GetLineRaw(int line) const;
    // Copies at most maxLen characters of the TAB-expanded line and a NUL;
    // the number copied.
    int GetLineBuf(int line, char *buf, int maxLen) const;
    int GetLineLength(int line) const { return text_->ParaLength(line); }
    int64_t GetTextSize() const { return text_->TextSize(); }
    bool GetModified() const { return text_->Modified(); }
    void SetModified(bool value);
    bool MarksDirty = false;
    int ExecLine = 0;

    // Caret, selection and view.
    int GetCaret(int &col) const
    {
        col = caretCol_;
        return caretLine_;
    }
    int CaretLine() const { return caretLine_; }
    int CaretCol() const { return caretCol_; }
    void GotoLineCol(int line, int col);
    int TopLine() const { return topLine_; }
    void SetTopLine(int line);
    int LeftCol() const { return leftCol_; }
    void SetLeftCol(int col);
    int Rows() const { return rows_; }
    int Cols() const { return cols_; }
    void SetViewSize(int rows, int cols);
    bool GetSelection(int &line1, int &col1, int &line2, int &col2) const;
    bool HasSelection() const { return caretLine_ != anchorLine_ || caretCol_ != anchorCol_; }
    void SetSelection(int line1, int col1, int line2, int col2, bool caretAtEnd);
    void SelectAll(bool caretAtEnd);
    void ParaPosToLineCol(int &para, int &pos) const;
    void LineColToParaPos(int &line, int &col) const;
    void ScrollBy(int cols, int lines);
    // Display column (TABs expanded, 1-based) of a character column, and back.
    int DisplayColumn(int line, int col) const;
    int ColumnOfDisplay(int line, int displayCol) const;
    // Moves the caret to a text position (a click or a drag step); extend keeps the anchor.
    void MoveCaretTo(int line, int col, bool extend);
    // The word under a position and the blanks after it (double click).
    void SelectWordAt(int line, int col, bool extend);

    // Marks.
    void AddBreakMark(int line);
    int RemoveBreakMark(int line);
    void ClearBreakMarks();
    void AddErrorMark(int line, int col);
    void ClearErrorMarks();
    void SetBookmark(int line, int mark);
    int ClearBookmark(int line, int mark);
    void SetExecLine(int line);
    void ClearExecLine();
    void ClearMarker(int slot);
    void SetMarkerAtCaret(int slot);
    void SetMarkerAt(int slot, int line, int col);
    void GotoMarker(int slot);
    const std::vector<TEditorMarker> &MarkerList() const { return text_->Markers; }
    enum class TMarginClick { NotMargin, Handled, ContinueAsText };
    // A left click at x (client pixels) on line: the margin halves.
    TMarginClick MarginClick(int x, int line);

    // Painting plan.
    TMarginGlyphs MarginGlyphs(int line);
    // The colour entry that fills the whole row, or -1 for syntax and selection.
    int LineColourEntry(int line) const;
    // The row's text as painted: TAB-expanded bytes (or the disassembly line).
    std::string PaintText(int line) const;
    // Display columns [from, to) of the row painted as selected (from == to: none).
    void SelectedColumns(int line, int &from, int &to) const;
    void SetLanguage(int lang);
    bool SyntaxOn() const { return syntaxOn_; }
    TSyntaxKind SyntaxKind() const { return syntaxKind_; }
    std::string_view Keywords() const { return keywords_; }
    // Syntax classes of lines top .. top + count - 1 (an empty row beyond the text).
    std::vector<std::vector<uint8_t>> ClassifyLines(int top, int count);

    // Commands.
    bool ProcessCommand(uint16_t command, std::string_view chars = {});
    // Typed text (bytes of the file's encoding).
    void TypeText(std::string_view bytes);
    // Enter that no command claimed.
    void EnterKey();
    void TabCommand();
    bool CanUndo() const { return !ReadOnly && text_->UndoBuffer().UndoCount() > 0; }
    bool CanRedo() const { return !ReadOnly && text_->UndoBuffer().RedoCount() > 0; }
    void Undo();
    void Redo();
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    // Replaces the selection by text (CR LF, LF or a lone CR end lines).
    uint16_t InsertText(std::string_view text);
    // Bytes of the selection with CR LF between paragraphs.
    std::string SelectedText() const;
    bool SearchText(std::string_view text, uint8_t options);
    int ReplaceText(std::string_view find, std::string_view replace, uint8_t options);

    // The file (editor/TextFile.cpp). Failures to read or write raise
    // EFileError; a text beyond the limits raises EEditorError.
    bool IsOpen() const { return isOpen_; }
    void SetIsOpen(bool value);
    // Stores the name less one trailing "."; a name that differs (ignoring
    // case) leaves the text but makes IsOpen false.
    void SetFileName(const std::string &name);
    // With MakeBackup a save keeps the file it replaces as NAME.BackupExt
    // (the whole name, MAIN.C.BAK), unless the file's own extension is
    // BackupExt.
    bool MakeBackup = false;
    std::string BackupExt = "BAK";
    TTextEncoding LegacyEncoding = TTextEncoding::Gbk; // files that are not UTF-8
    // The file's last line had no line end; a save keeps it so.
    bool NoFinalLineEnd = false;
    // The line end of lines that the file did not have: the first one in the
    // file, else the platform's. (Every line the file had keeps its own, and
    // a line break typed into a line gives the new line that line's end.)
    std::string LineEnd = std::string(PlatformLineEnd);
    static constexpr std::string_view PlatformLineEnd = "\n";
    // The loaded file had lines longer than the paragraph limit, split into
    // several lines: a save writes them so (the owner warns and asks).
    bool LinesSplit = false;
    void LoadFromFile(const std::string &name);
    // Writes the text to name. A save that succeeded but whose backup could
    // not be written returns why (the file holds the new text); else "".
    std::string SaveToFile(const std::string &name);
    // The backup file that a save of name keeps (empty: none, the name has
    // the backup's extension).
    std::string BackupNameOf(const std::string &name) const;
    // The loader on a file's bytes (a new text, as LoadFromFile), and the
    // bytes that a save writes: the lines as loaded keep their bytes and
    // line ends, only lines typed on or added differ.
    void LoadFromBytes(std::string_view bytes);
    std::string FileText() const;
    void ShowSample();

    // Failure road of the editing commands.
    void DoOnError(int code);

    // ITextView
    void TextChanged(const TTextChange &change, bool byThisView) override;

private:
    void NewText();
    void Repaint();
    void CaretMoved(); // scroll into view, status
    void SetCaretRaw(int line, int col, bool extend);
    int ClampCol(int line, int col) const;
    bool DeleteSelection();
    void Changed();
    void NewLine(bool split);
    void InsertBlanks(int n);
    void MoveCommand(uint16_t base, bool extend);
    void Indent(bool outdent);
    struct TMatch {
        int Para = 0, Pos = 0;
    };
    bool FindMatch(const std::string &pattern, uint8_t options, bool forward, int &para, int &pos, int rangeP1,
                   int rangeC1, int rangeP2, int rangeC2, TMatch &match);
    bool IsCharBoundary(int para, int pos) const;
    bool InView(int line) const { return line >= topLine_ && line < topLine_ + rows_; }
    void SetTop(int top);

    std::shared_ptr<TParaList> text_;
    bool isOpen_ = false;
    int caretLine_ = 1, caretCol_ = 1;
    int anchorLine_ = 1, anchorCol_ = 1;
    int topLine_ = 1, leftCol_ = 0;
    int rows_ = 1, cols_ = 1;
    int tabSize_ = 8;
    size_t undoBufferSize_ = 8192;
    bool syntaxOn_ = false;
    TSyntaxKind syntaxKind_ = SyntaxPLM;
    std::string_view keywords_ = KeywordListNone;
    // Block-comment state at the start of each line, known up to commentValid_.
    std::vector<uint8_t> commentState_;
    int commentValid_ = 0;
};

} // namespace orlo
