#pragma once
// The text editor control of the source windows, the disassembly window and
// the colour preview: a fixed-pitch view of a TEditorCore with the two-half
// mark margin, syntax colours and per-line debugging colours.
//
// Public surface, in short:
//   Core()                  the whole editing model (editor/EditorCore.h)
//   LoadFromFile/SaveToFile file load and save (raise EFileError/EEditorError)
//   Attach/Detach           several editors on one text
//   Core().AddBreakMark ... the marks (AddBreakMark, RemoveBreakMark, SetBookmark,
//                           SetExecLine, AddErrorMark ...); the view repaints itself
//   SetHost/SetDasmSource   debugger state for glyphs and colours; the lines of
//                           the disassembly editor
//   SetDrawLineHook         paints a row instead of the editor (the line painter hook)
//   SetKeyDownHook          sees every key first (the window's own keys)
//   SetGlyphImage           the 23 margin glyphs (default: drawn in code)
//   signals                 changed, showStatus and caretMoved, topLineChanged,
//                           fixBreak/fixBook (margin clicks), userCommand
#include "common/EditorColours.h"
#include "editor/EditorCore.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QImage>
#include <QTimer>

#include <functional>

namespace orlo {

// Makes "Courier New" and "Fixedsys" resolve to installed fixed fonts (and a
// CJK fallback); called by every editor, harmless to call again.
void InstallEditorFontSubstitutes();

class TOvcCustomEditor : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TOvcCustomEditor(QWidget *parent = nullptr);
    ~TOvcCustomEditor() override;

    TEditorCore &Core() { return core_; }
    const TEditorCore &Core() const { return core_; }
    // Whether a selection drag outside the window is stepping by itself.
    bool DragScrolling() const { return dragTimer_.isActive(); }

    // Sharing.
    void Attach(TOvcCustomEditor *editor);
    void Detach();
    void Clear(bool redraw = true);

    // Appearance.
    void SetFixedFont(const QFont &font);
    QFont FixedFont() const { return font_; }
    // 0 paints in "Courier New", any other value in "Fixedsys".
    void SetEditorFont(int editorFont);
    void SetColours(const TEditorColours &colours);
    const TEditorColours &Colours() const { return colours_; }
    void SetLeftMargin(int pixels);
    int LeftMargin() const { return core_.LeftMargin; }
    void SetRightMargin(int pixels);
    void SetShowBookmarks(bool show);
    void SetHideSelection(bool hide);
    void SetInsertMode(bool insert);
    void SetTabSize(int size);
    void SetLanguage(int lang);
    // The margin glyphs: a strip of 23 glyphs side by side (width div 23 each).
    void SetGlyphImage(const QImage &strip);
    static QImage DefaultGlyphImage();
    int CharWidth() const { return cw_; }
    int LineHeight() const { return lh_; }

    // Debugger and disassembly hooks (not owned).
    void SetHost(IEditorHost *host);
    void SetDasmSource(IDasmSource *source);
    // Called before each row is painted; returning true means the hook drew
    // the row and the editor leaves it.
    using DrawLineHook = std::function<bool(QPainter &painter, const QRect &row, int line)>;
    void SetDrawLineHook(DrawLineHook hook) { drawLineHook_ = std::move(hook); }
    // Runs first for every key press; returning true leaves the key to the hook.
    using KeyDownHook = std::function<bool(QKeyEvent *event)>;
    void SetKeyDownHook(KeyDownHook hook) { keyDownHook_ = std::move(hook); }

    // Caret, selection and view.
    void GotoLineCol(int line, int col);
    void SetTopLine(int line);
    // Text position under a viewport point (clamped to the text).
    void PositionAt(const QPoint &p, int &line, int &col) const;
    // The text position under the mouse pointer; -1, -1 when the pointer is
    // outside the view and inClient is set.
    void MouseLineCol(int &line, int &col, bool inClient) const;
    // Viewport rectangle of the caret's cell.
    QRect CaretRect() const;
    void ScrollBy(int cols, int lines);

    // Shows an error through the prompt interface (every widget entry point
    // catches and ends up here).
    static void ShowError(const std::string &text);
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void changed();
    void showStatus(int line, int displayColumn);
    // After each caret move, with the caret's character column.
    void caretMoved(int line, int col);
    void topLineChanged(int line);
    void fixBreak(int line, int mode);
    void fixBook(int line, int mark, int mode);
    void userCommand(int command);

protected:
    bool event(QEvent *e) override;
    bool viewportEvent(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    bool focusNextPrevChild(bool next) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void ComputeMetrics();
    void UpdateScrollBars();
    void PaintMargin(QPainter &p, int firstRow, int lastRow);
    void PaintRow(QPainter &p, int row, const std::vector<uint8_t> *classes);
    void DragStep();
    void CaretBlink();
    QFont PaintFont() const;

    TEditorCore core_;
    QFont font_;
    int editorFont_ = 0;
    TEditorColours colours_;
    TSyntaxColours syntax_;
    QImage glyphs_;
    int cw_ = 8, lh_ = 16, ascent_ = 12;
    // Chinese and other wide characters: a CJK font at the size whose
    // advance fills two columns (ComputeMetrics).
    QFont wideFont_;
    int rightMargin_ = 5;
    bool hideSelection_ = true;
    bool caretOn_ = true;
    bool dragging_ = false;
    int wheelRest_ = 0; // wheel delta short of a whole notch
    bool updatingBars_ = false;
    QPoint dragPos_;
    QTimer dragTimer_;
    QTimer blinkTimer_;
    DrawLineHook drawLineHook_;
    KeyDownHook keyDownHook_;
};

class TOvcCustomTextFileEditor : public TOvcCustomEditor {
    Q_OBJECT
public:
    explicit TOvcCustomTextFileEditor(QWidget *parent = nullptr);
    // Raise EFileError when the file cannot be read or written, EEditorError
    // when its text passes the editor's limits.
    void LoadFromFile(const std::string &name);
    // Why the backup was not written, when the save was (TEditorCore).
    std::string SaveToFile(const std::string &name);
    void ShowSample();
    std::string FileName() const { return Core().FileName; }
    void SetFileName(const std::string &name) { Core().SetFileName(name); }
    bool IsOpen() const { return Core().IsOpen(); }
    void SetIsOpen(bool open);
};

class TOvcTextFileEditor : public TOvcCustomTextFileEditor {
    Q_OBJECT
public:
    explicit TOvcTextFileEditor(QWidget *parent = nullptr);
};

} // namespace orlo
