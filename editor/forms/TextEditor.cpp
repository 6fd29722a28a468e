/*
 * Implements a Qt text-editor widget around an editor core (core_). Qt keys, mouse, wheel,
 * input-method and clipboard traffic become core calls, and the core's events come back as Qt
 * signals, repaints and scroll-bar updates. Painting draws a grey margin with glyphs cut from a
 * strip of 12-pixel images built once, then each visible row with per-cell colours taken from a
 * line colour, the selection or syntax classes, then the caret. One shared key controller holds
 * the insert mode and the first key of a two-key command for all editors. The file-editor
 * subclasses add loading and saving under a wait cursor.
 */
#include "editor/forms/TextEditor.h"

#include "common/Prompt.h"
#include "common/forms/QtColour.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace orlo {

namespace {

// The characters East Asian text sets in two columns (CJK ideographs, kana,
// Hangul, full-width forms and CJK punctuation).
bool IsWideCharacter(char16_t u)
{
    // Tests one UTF-16 code unit, so a character outside the basic plane (a surrogate pair) is
    // never counted as wide.
    return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3) ||
           (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
           (u >= 0xFFE0 && u <= 0xFFE6);
}

// One controller for every editor: it remembers the insert mode across focus
// changes and holds the first key of a two-key command.
TKeyController &Controller()
{
    // A function-local static made on first use; focusOutEvent stores the insert mode here and
    // focusInEvent reads it, so the mode carries over to whichever editor gets the focus next.
    static TKeyController controller;
    return controller;
}

// The strip holds 23 glyphs side by side, each 12 by 12 pixels. PaintMargin gets a glyph's width
// by dividing the image width by GlyphCount, so a strip given to SetGlyphImage must hold the same
// count.
constexpr int GlyphCount = 23;
constexpr int GlyphSize = 12;

// A 9-pixel disc at (1.5, 1.5), shaded by a radial gradient from a lighter spot near its upper
// left to the plain colour, and edged in a darker shade.
void DrawBall(QPainter &p, QColor colour)
{
    QRadialGradient g(QPointF(4.5, 4.5), 6);
    g.setColorAt(0, colour.lighter(170));
    g.setColorAt(1, colour);
    p.setPen(colour.darker(150));
    p.setBrush(g);
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
}

// A right-pointing arrow: a shaft from x 1.5 to 6.5, then a head reaching x 10.5, filled yellow
// with a black edge.
void DrawArrow(QPainter &p)
{
    QPainterPath path;
    path.moveTo(1.5, 4.5);
    path.lineTo(6.5, 4.5);
    path.lineTo(6.5, 1.5);
    path.lineTo(10.5, 6);
    path.lineTo(6.5, 10.5);
    path.lineTo(6.5, 7.5);
    path.lineTo(1.5, 7.5);
    path.closeSubpath();
    p.setPen(QColor(0, 0, 0));
    p.setBrush(QColor(255, 255, 0));
    p.drawPath(path);
}

// A teal box, 10 by 11, with a bold white digit centred in it; an empty digit gives the plain box,
// which also serves under the arrow of glyph 15 and as the margin cursor.
void DrawBookBox(QPainter &p, const QString &digit)
{
    p.setPen(QColor(0, 64, 64));
    p.setBrush(QColor(0, 128, 128));
    p.drawRect(QRectF(0.5, 0.5, 10, 11));
    if (!digit.isEmpty()) {
        QFont f("DejaVu Sans Mono");
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, 11, 12), Qt::AlignCenter, digit);
    }
}

// A green two-stroke tick, drawn over the red ball in glyphs 17 and 22.
void DrawTick(QPainter &p)
{
    p.setPen(QPen(QColor(0, 200, 0), 2));
    p.drawLine(QPointF(3, 6), QPointF(5, 9));
    p.drawLine(QPointF(5, 9), QPointF(10, 2));
}

// Each glyph is drawn in its own 12-pixel cell by translating the painter n * 12 to the right.
// save/restore keeps the pen, brush and translation from leaking into the next glyph. Glyphs 0 to
// 9 take the default case: boxes with their digit.
QImage GlyphStrip()
{
    QImage img(GlyphCount * GlyphSize, GlyphSize, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int n = 0; n < GlyphCount; ++n) {
        p.save();
        p.translate(n * GlyphSize, 0);
        switch (n) {
        case 10:
        case 11:
        case 12:
        case 13: {
            QPolygonF tri;
            // Glyphs 10 and 11 point down and 12 and 13 point up; the odd ones (11, 13) get a
            // second white dot 2 pixels nearer the tip.
            if (n < 12)
                tri << QPointF(1, 2) << QPointF(11, 2) << QPointF(6, 11);
            else
                tri << QPointF(1, 10) << QPointF(11, 10) << QPointF(6, 1);
            p.setPen(QColor(128, 0, 128));
            p.setBrush(QColor(255, 0, 255));
            p.drawPolygon(tri);
            p.setPen(Qt::white);
            const double y = n < 12 ? 4.5 : 7.5;
            p.drawPoint(QPointF(6, y));
            if (n % 2)
                p.drawPoint(QPointF(6, y + (n < 12 ? 2 : -2)));
            break;
        }
        // Glyphs 14 and 21 are the same arrow; 15 is the arrow over a plain box.
        case 14:
        case 21:
            DrawArrow(p);
            break;
        case 15:
            DrawBookBox(p, QString());
            DrawArrow(p);
            break;
        // A red disc with a white vertical stroke and a dot below it.
        case 16: {
            p.setPen(QColor(128, 0, 0));
            p.setBrush(QColor(230, 0, 0));
            p.drawEllipse(QRectF(0.5, 0.5, 11, 11));
            p.setPen(QPen(Qt::white, 2));
            p.drawLine(QPointF(6, 2.5), QPointF(6, 7));
            p.drawPoint(QPointF(6, 9.5));
            break;
        }
        case 17:
        case 22:
            DrawBall(p, QColor(220, 0, 0));
            DrawTick(p);
            break;
        // A red ball crossed by two yellow diagonals.
        case 18:
            DrawBall(p, QColor(220, 0, 0));
            p.setPen(QPen(QColor(255, 255, 0), 2));
            p.drawLine(QPointF(3.5, 3.5), QPointF(8.5, 8.5));
            p.drawLine(QPointF(8.5, 3.5), QPointF(3.5, 8.5));
            break;
        case 19:
            DrawBall(p, QColor(220, 0, 0));
            break;
        case 20:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 255));
            p.drawEllipse(QRectF(3.5, 3.5, 5, 5));
            break;
        default:
            DrawBookBox(p, QString::number(n));
            break;
        }
        p.restore();
    }
    return img;
}

// A 16 by 16 cursor with the glyph drawn 2 pixels in and the hot spot at (7, 7), near the ball's
// centre. mouseMoveEvent uses the ball for the left half of the margin and the plain box for the
// right half.
QCursor MarginCursor(bool breakHalf)
{
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(2, 2);
    if (breakHalf)
        DrawBall(p, QColor(220, 0, 0));
    else
        DrawBookBox(p, QString());
    p.end();
    return QCursor(QPixmap::fromImage(img), 7, 7);
}

// Maps Qt keys to the key codes used by DefaultKeyTable and the controller. Backtab maps to Tab,
// so Shift+Tab arrives as Tab with Shift. Letters and digits pass through unchanged. Any other key
// gives 0, which keyPressEvent and event() treat as no command key.
int QtKeyToCode(int key)
{
    switch (key) {
    case Qt::Key_Left:
        return vkLeft;
    case Qt::Key_Right:
        return vkRight;
    case Qt::Key_Up:
        return vkUp;
    case Qt::Key_Down:
        return vkDown;
    case Qt::Key_Home:
        return vkHome;
    case Qt::Key_End:
        return vkEnd;
    case Qt::Key_PageUp:
        return vkPrior;
    case Qt::Key_PageDown:
        return vkNext;
    case Qt::Key_Insert:
        return vkInsert;
    case Qt::Key_Delete:
        return vkDelete;
    case Qt::Key_Backspace:
        return vkBack;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return vkTab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return vkReturn;
    default:
        if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
            return key;
        return 0;
    }
}

// Only Shift, Ctrl and Alt are carried over; a Meta chord matches as if no modifier were held.
unsigned QtModsToCode(Qt::KeyboardModifiers m)
{
    unsigned r = 0;
    if (m & Qt::ShiftModifier)
        r |= kmShift;
    if (m & Qt::ControlModifier)
        r |= kmCtrl;
    if (m & Qt::AltModifier)
        r |= kmAlt;
    return r;
}

void ShowEditorError(const std::string &text)
{
    Prompt().Message(PromptKind::Error, "", text, BtnOk);
}

// Runs an event handler; no exception leaves it, its text is shown instead.
template <class F>
bool Guarded(F &&handler)
{
    // bad_alloc has to be caught before std::exception, which it derives from, or its own message
    // would be shown in place of the out-of-memory text.
    try {
        return handler();
    } catch (const std::bad_alloc &) {
        ShowEditorError(EditorErrorText(ErrNoMemory));
    } catch (const std::exception &ex) {
        ShowEditorError(ex.what());
    } catch (...) {
        ShowEditorError(EditorErrorText(0));
    }
    // After a caught exception the event counts as handled (true), so Qt does not pass it on to a
    // parent.
    return true;
}

} // namespace

// The static flag makes the substitutions go in once per process. They map the two families
// PaintFont switches between to installed monospace families, tried in list order.
void InstallEditorFontSubstitutes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QStringList fixed = {"DejaVu Sans Mono", "Liberation Mono", "WenQuanYi Micro Hei Mono",
                               "Noto Sans Mono CJK SC", "Monospace"};
    QFont::insertSubstitutions("Courier New", fixed);
    QFont::insertSubstitutions("Fixedsys", fixed);
}

// Built on the first call and kept. A QImage copy shares its pixels until one side writes, so each
// editor's glyphs_ starts from the same data.
QImage TOvcCustomEditor::DefaultGlyphImage()
{
    static const QImage strip = GlyphStrip();
    return strip;
}

void TOvcCustomEditor::ShowError(const std::string &text)
{
    ShowEditorError(text);
}

// ---------------------------------------------------------------- construction

TOvcCustomEditor::TOvcCustomEditor(QWidget *parent) : QAbstractScrollArea(parent)
{
    // Runs before the first QFont below is created, so "Courier New" already resolves through the
    // substitutes.
    InstallEditorFontSubstitutes();
    colours_ = DefaultsColourScheme;
    ApplyEditorColours(colours_, syntax_);
    glyphs_ = DefaultGlyphImage();
    font_ = QFont("Courier New", 10);
    font_.setStyleHint(QFont::TypeWriter);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    resize(200, 150);

    // Each core event is bound to this widget. The lambdas capture this, so they must not run
    // after the widget is gone.
    TEditorEvents &ev = core_.Events;
    ev.Invalidate = [this] {
        viewport()->update();
        UpdateScrollBars();
    };
    ev.OnChange = [this] {
        emit changed();
        viewport()->update();
    };
    // Called from inside the core operation that moved the caret. The signals are queued, so
    // listeners run once the operation has finished. charCol is the caret column read now, while
    // line and col are passed through as the core reports them. Setting caretOn_ shows the caret
    // straight after the move.
    ev.OnShowStatus = [this](int line, int col) {
        // Delivered after the operation that moved the caret.
        const int charCol = core_.CaretCol();
        QMetaObject::invokeMethod(
            this,
            [this, line, col, charCol] {
                emit showStatus(line, col);
                emit caretMoved(line, charCol);
            },
            Qt::QueuedConnection);
        caretOn_ = true;
    };
    ev.OnTopLineChanged = [this](int line) { emit topLineChanged(line); };
    ev.OnFixBreak = [this](int line, int mode) { emit fixBreak(line, mode); };
    ev.OnFixBook = [this](int line, int mark, int mode) { emit fixBook(line, mark, mode); };
    ev.OnUserCommand = [this](uint16_t cmd) { emit userCommand(cmd); };
    ev.Beep = [] { QApplication::beep(); };
    // The core keeps text as bytes in its encoding. It is decoded to Unicode for the system
    // clipboard and encoded back on paste. An empty clipboard gives nullopt.
    ev.SetClipboard = [this](const std::string &bytes) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(DecodeText(bytes, core_.Encoding)));
    };
    ev.GetClipboard = [this]() -> std::optional<std::string> {
        const QString text = QGuiApplication::clipboard()->text();
        if (text.isEmpty())
            return std::nullopt;
        return EncodeText(text.toStdString(), core_.Encoding);
    };

    // Single shot: DragStep restarts it with a fresh interval each time, so auto-scroll goes on
    // only while the pointer stays above or below the viewport.
    dragTimer_.setSingleShot(true);
    connect(&dragTimer_, &QTimer::timeout, this, [this] {
        Guarded([this] {
            DragStep();
            return true;
        });
    });
    connect(&blinkTimer_, &QTimer::timeout, this, &TOvcCustomEditor::CaretBlink);
    // Runs last, after the font and margins are set, so the cell size, the view size and the
    // scroll bars all agree.
    ComputeMetrics();
}

TOvcCustomEditor::~TOvcCustomEditor() = default;

void TOvcCustomEditor::Attach(TOvcCustomEditor *editor)
{
    // A null editor or this editor itself is ignored.
    if (!editor || editor == this)
        return;
    core_.Attach(editor->core_);
    // The scroll bars are updated because the line count can change once the cores are attached.
    UpdateScrollBars();
    viewport()->update();
}

void TOvcCustomEditor::Detach()
{
    core_.Detach();
    viewport()->update();
}

void TOvcCustomEditor::Clear(bool redraw)
{
    core_.Clear();
    if (redraw) {
        UpdateScrollBars();
        viewport()->update();
    }
}

// ---------------------------------------------------------------- appearance

QFont TOvcCustomEditor::PaintFont() const
{
    // The family is chosen from editorFont_ at each paint. The absolute letter spacing is cw_
    // minus the advance of '0' in that family. For example, cw_ 8 with an advance of 7.4 adds 0.6
    // to each character, so a run stays on the grid measured from font_.
    QFont f = font_;
    f.setFamily(editorFont_ ? "Fixedsys" : "Courier New");
    // Every cell is cw_ pixels wide: runs of characters drawn as one string
    // keep to the grid.
    const qreal adv = QFontMetricsF(f).horizontalAdvance(QLatin1Char('0'));
    f.setLetterSpacing(QFont::AbsoluteSpacing, cw_ - adv);
    return f;
}

void TOvcCustomEditor::ComputeMetrics()
{
    const QFontMetricsF fm(font_);
    // cw_ is at least 1 because ComputeMetrics and PositionAt divide by it. The line height is the
    // font height plus leading, each rounded up, plus one pixel.
    cw_ = std::max(1, int(std::lround(fm.horizontalAdvance(QLatin1Char('0')))));
    lh_ = int(std::ceil(fm.height())) + int(std::ceil(fm.leading())) + 1;
    ascent_ = int(std::ceil(fm.ascent()));
    // A wide character (Chinese) takes two columns; the fixed font's own
    // fallback draws it one em wide, narrower than two of its cells, so
    // that Chinese text reads letter-spaced. A CJK font at the size whose
    // advance is two cells (within the line's height) fills them, as a CJK
    // monospace font does.
    wideFont_ = QFont(QStringList{"WenQuanYi Micro Hei Mono", "Noto Sans Mono CJK SC", "WenQuanYi Micro Hei",
                                  font_.family()});
    // The ideograph's advance is measured at 100 pixels, and the size is then scaled so that it
    // spans two cells. For example, em 100 with cw_ 8 gives 16 pixels. The size is capped at lh_
    // and is at least 1; an advance of 0 falls back to lh_.
    wideFont_.setPixelSize(100);
    const qreal em = QFontMetricsF(wideFont_).horizontalAdvance(QChar(0x4E2D));
    wideFont_.setPixelSize(std::max(1, std::min(lh_, em > 0 ? int(200.0 * cw_ / em) : lh_)));
    const QSize vs = viewport()->size();
    // Columns and rows are at least 1, even when the viewport is narrower than the margins or
    // shorter than a line.
    const int cols = std::max(1, (vs.width() - core_.LeftMargin - rightMargin_) / cw_);
    const int rows = std::max(1, vs.height() / lh_);
    core_.SetViewSize(rows, cols);
    // A view that grew shows the last page whole: the top line goes back so
    // that no rows stay empty below the text's end (after a short window
    // followed the caret to the end, the view would otherwise show only the
    // last lines until it is scrolled).
    const int lastTop = std::max(1, core_.GetLineCount() - rows + 1);
    if (core_.TopLine() > lastTop)
        core_.ScrollBy(0, lastTop - core_.TopLine());
    UpdateScrollBars();
    viewport()->update();
}

void TOvcCustomEditor::SetFixedFont(const QFont &font)
{
    font_ = font;
    ComputeMetrics();
}

void TOvcCustomEditor::SetEditorFont(int editorFont)
{
    editorFont_ = editorFont;
    viewport()->update();
}

void TOvcCustomEditor::SetColours(const TEditorColours &colours)
{
    colours_ = colours;
    ApplyEditorColours(colours_, syntax_);
    viewport()->update();
}

void TOvcCustomEditor::SetLeftMargin(int pixels)
{
    // A negative width is ignored and the old margin stays.
    if (pixels < 0)
        return;
    core_.LeftMargin = pixels;
    ComputeMetrics();
}

void TOvcCustomEditor::SetRightMargin(int pixels)
{
    if (pixels < 0)
        return;
    rightMargin_ = pixels;
    ComputeMetrics();
}

void TOvcCustomEditor::SetShowBookmarks(bool show)
{
    core_.ShowBookmarks = show;
    viewport()->update();
}

void TOvcCustomEditor::SetHideSelection(bool hide)
{
    hideSelection_ = hide;
    viewport()->update();
}

void TOvcCustomEditor::SetInsertMode(bool insert)
{
    core_.InsertMode = insert;
    viewport()->update();
}

void TOvcCustomEditor::SetTabSize(int size)
{
    core_.SetTabSize(size);
}

void TOvcCustomEditor::SetLanguage(int lang)
{
    core_.SetLanguage(lang);
}

void TOvcCustomEditor::SetGlyphImage(const QImage &strip)
{
    glyphs_ = strip;
    viewport()->update();
}

void TOvcCustomEditor::SetHost(IEditorHost *host)
{
    core_.Host = host;
    viewport()->update();
}

void TOvcCustomEditor::SetDasmSource(IDasmSource *source)
{
    core_.Dasm = source;
    viewport()->update();
}

// ---------------------------------------------------------------- forwarded operations

void TOvcCustomEditor::GotoLineCol(int line, int col) { core_.GotoLineCol(line, col); }
void TOvcCustomEditor::SetTopLine(int line)
{
    core_.SetTopLine(line);
    UpdateScrollBars();
}
void TOvcCustomEditor::ScrollBy(int cols, int lines) { core_.ScrollBy(cols, lines); }

void TOvcCustomEditor::PositionAt(const QPoint &p, int &line, int &col) const
{
    // Floor division for negative y: y -1 and y -lh_ both give row -1, and -lh_-1 gives -2. Plain
    // division would round pixels just above the view to row 0. The line is then clamped into the
    // text.
    const int row = p.y() >= 0 ? p.y() / lh_ : -1 - (-p.y() - 1) / lh_;
    line = std::clamp(row + core_.TopLine(), 1, core_.GetLineCount());
    // The half-cell shift puts a click on the right half of a cell at the next column, so the
    // caret lands between characters. dc is a 1-based display column that ColumnOfDisplay turns
    // into a text column.
    const int x = p.x() + cw_ / 2 - core_.LeftMargin;
    const int dc = x <= 0 ? 1 : x / cw_ + core_.LeftCol() + 1;
    col = core_.ColumnOfDisplay(line, dc);
    // Unless ScrollPastEnd is set, the column stops one past the line's last character.
    if (!core_.ScrollPastEnd)
        col = std::min(col, core_.GetLineLength(line) + 1);
}

void TOvcCustomEditor::MouseLineCol(int &line, int &col, bool inClient) const
{
    // With inClient false, a pointer outside the viewport still yields a clamped position.
    const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
    if (inClient && !viewport()->rect().contains(p)) {
        line = col = -1;
        return;
    }
    PositionAt(p, line, col);
}

QRect TOvcCustomEditor::CaretRect() const
{
    // One cell wide and one line high, at the caret's display column less LeftCol. After a
    // horizontal scroll it can lie left of the margin, which paintEvent checks.
    const int dc = core_.DisplayColumn(core_.CaretLine(), core_.CaretCol());
    return QRect((dc - core_.LeftCol() - 1) * cw_ + core_.LeftMargin, (core_.CaretLine() - core_.TopLine()) * lh_,
                 cw_, lh_);
}

// ---------------------------------------------------------------- scroll bars

void TOvcCustomEditor::UpdateScrollBars()
{
    // Setting ranges and values emits scroll signals that reach scrollContentsBy; the flag stops
    // that from scrolling the core back while the bars are being set.
    if (updatingBars_)
        return;
    updatingBars_ = true;
    const int lines = core_.GetLineCount(), rows = core_.Rows(), cols = core_.Cols();
    QScrollBar *v = verticalScrollBar();
    if (lines > rows) {
        // When the text has more lines than rows, range, page step and value are given in
        // TScrollMapping positions rather than in lines.
        const int scale = TScrollMapping::Scale(lines, rows);
        v->setRange(1, std::max(1, TScrollMapping::MaxPosition(lines, rows)));
        v->setPageStep(std::max(1, rows / scale));
        v->setSingleStep(1);
        v->setValue(std::max(1, TScrollMapping::PositionOfTop(core_.TopLine(), lines, rows)));
    } else {
        v->setRange(1, 1);
    }
    QScrollBar *h = horizontalScrollBar();
    // The horizontal range covers at most 512 columns, or ParaLengthLimit if smaller, plus one
    // column. A view that already shows that many columns gets range 0, which hides the bar.
    const int limit = std::min(core_.ParaLengthLimit(), 512);
    if (cols >= limit) {
        h->setRange(0, 0);
    } else {
        h->setRange(0, limit - cols + 1);
        h->setPageStep(std::max(1, cols - 1));
        h->setValue(core_.LeftCol());
    }
    updatingBars_ = false;
}

void TOvcCustomEditor::scrollContentsBy(int, int)
{
    if (updatingBars_)
        return;
    // Qt's pixel deltas are ignored: the bars' values are read back and the core is scrolled by
    // the difference in columns and lines.
    const int lines = core_.GetLineCount(), rows = core_.Rows();
    int top = core_.TopLine();
    if (lines > rows)
        top = TScrollMapping::TopOfPosition(verticalScrollBar()->value(), lines, rows);
    // The flag keeps core-driven updates from rewriting the bar values while the core scrolls.
    updatingBars_ = true;
    core_.ScrollBy(horizontalScrollBar()->value() - core_.LeftCol(), top - core_.TopLine());
    updatingBars_ = false;
    viewport()->update();
}

// ---------------------------------------------------------------- painting

void TOvcCustomEditor::paintEvent(QPaintEvent *e)
{
    QPainter p(viewport());
    const QRect clip = e->rect();
    const int lm = core_.LeftMargin;
    const int rows = core_.Rows();
    const int firstRow = clip.top() / lh_;
    // lastRow takes in the row that is only partly inside the clip, capped at rows, which can
    // itself be a partial row at the bottom.
    int lastRow = (clip.bottom() + lh_) / lh_;
    lastRow = std::min(lastRow, rows);
    const int textRight = lm + core_.Cols() * cw_;
    // Margin and the area right of the text.
    p.fillRect(QRect(0, clip.top(), lm, clip.height()), QColor(192, 192, 192));
    p.setPen(Qt::white);
    p.drawLine(lm - 2, clip.top(), lm - 2, clip.bottom());
    p.setPen(QColor(128, 128, 128));
    p.drawLine(lm - 1, clip.top(), lm - 1, clip.bottom());
    p.fillRect(QRect(textRight, clip.top(), viewport()->width() - textRight, clip.height()),
               palette().color(QPalette::Base));
    if (core_.ShowBookmarks)
        PaintMargin(p, 0, rows);
    std::vector<std::vector<uint8_t>> classes;
    // Classes are computed for rows + 1 lines from the top line and indexed by row; disassembly
    // views get none.
    if (core_.SyntaxOn() && !core_.Dasm)
        classes = core_.ClassifyLines(core_.TopLine(), rows + 1);
    p.setFont(PaintFont());
    for (int row = firstRow; row <= lastRow; ++row)
        PaintRow(p, row, size_t(row) < classes.size() ? &classes[size_t(row)] : nullptr);
    // The caret: a bar in insert mode, a block in overwrite mode.
    if (hasFocus() && caretOn_ && core_.CaretLine() >= core_.TopLine() &&
        core_.CaretLine() < core_.TopLine() + rows) {
        QRect r = CaretRect();
        if (r.left() >= lm - 1) {
            if (core_.InsertMode) {
                r.setWidth(2);
                p.fillRect(r, ToQColor(syntax_.DefaultText));
            } else {
                p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
                p.fillRect(r, QColor(255, 255, 255));
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            }
        }
    }
}

void TOvcCustomEditor::PaintMargin(QPainter &p, int firstRow, int lastRow)
{
    // A glyph's width is the strip width over GlyphCount. Nothing is drawn if the margin is
    // narrower than one glyph.
    const int gw = glyphs_.width() / GlyphCount;
    const int gh = glyphs_.height();
    if (gw <= 0 || core_.LeftMargin < gw)
        return;
    // The glyph is centred vertically when the line is at least 2 pixels taller than it, and
    // top-aligned otherwise.
    const int dy = lh_ >= gh + 2 ? (lh_ - gh) / 2 : 0;
    for (int row = firstRow; row <= lastRow; ++row) {
        const int line = core_.TopLine() + row;
        if (line > core_.GetLineCount())
            break;
        const TMarginGlyphs g = core_.MarginGlyphs(line);
        const int y = row * lh_ + dy;
        // Two glyph columns, at x 1 and gw + 1; an index outside 0 to 22 draws nothing.
        if (g.Column1 >= 0 && g.Column1 < GlyphCount)
            p.drawImage(QPoint(1, y), glyphs_, QRect(g.Column1 * gw, 0, gw, gh));
        if (g.Column2 >= 0 && g.Column2 < GlyphCount)
            p.drawImage(QPoint(gw + 1, y), glyphs_, QRect(g.Column2 * gw, 0, gw, gh));
    }
}

void TOvcCustomEditor::PaintRow(QPainter &p, int row, const std::vector<uint8_t> *classes)
{
    const int line = core_.TopLine() + row;
    const int lm = core_.LeftMargin;
    const int cols = core_.Cols();
    const int y = row * lh_;
    const QRect rowRect(lm, y, cols * cw_, lh_);
    const QColor background = ToQColor(colours_[0]);
    // The hook may take over a row completely; when it returns true nothing else is painted there.
    if (drawLineHook_ && drawLineHook_(p, rowRect, line))
        return;
    if (line > core_.GetLineCount()) {
        p.fillRect(rowRect, background);
        return;
    }
    const std::string text = core_.PaintText(line);
    const int left = core_.LeftCol();
    // A line colour entry of 0 or more colours the whole line white on colours_[entry] and hides
    // the selection on it.
    const int entry = core_.LineColourEntry(line);
    int selFrom = 0, selTo = 0;
    const bool showSelection = isEnabled() && (!hideSelection_ || hasFocus());
    if (showSelection && entry < 0)
        core_.SelectedColumns(line, selFrom, selTo);
    // Colours of each visible cell.
    const int n = cols + 1;
    std::vector<QColor> fg(static_cast<size_t>(n)), bg(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int b = left + i; // 0-based display column
        if (entry >= 0) {
            fg[size_t(i)] = Qt::white;
            bg[size_t(i)] = ToQColor(colours_[size_t(entry)]);
        } else if (b + 1 >= selFrom && b + 1 < selTo) {
            fg[size_t(i)] = Qt::white;
            bg[size_t(i)] = ToQColor(colours_[ElementMarkedBlock]);
        } else {
            bg[size_t(i)] = background;
            // In disassembly, columns before DasmTextWidth take the default text colour and the
            // rest take class 0.
            if (core_.Dasm)
                fg[size_t(i)] = ToQColor(b < DasmTextWidth ? syntax_.DefaultText : syntax_.Classes[0]);
            else if (classes && size_t(b) < classes->size())
                fg[size_t(i)] = ToQColor(syntax_.Classes[(*classes)[size_t(b)] & 7]);
            else if (core_.SyntaxOn())
                fg[size_t(i)] = ToQColor(syntax_.Classes[SyntaxSeparator]);
            else
                fg[size_t(i)] = ToQColor(syntax_.DefaultText);
        }
    }
    // Backgrounds in runs.
    for (int i = 0; i < n;) {
        int j = i + 1;
        while (j < n && bg[size_t(j)] == bg[size_t(i)])
            ++j;
        const int x0 = lm + i * cw_;
        const int x1 = std::min(lm + j * cw_, lm + cols * cw_);
        if (x1 > x0)
            p.fillRect(QRect(x0, y, x1 - x0, lh_), bg[size_t(i)]);
        i = j;
    }
    // Characters: single-byte runs as one string, others each at its cells.
    const TTextEncoding enc = core_.Dasm ? TTextEncoding::SingleByte : core_.Encoding;
    const int end = std::min(int(text.size()), left + cols);
    size_t i = 0;
    QString run;
    int runStart = 0;
    QColor runColour;
    auto flush = [&] {
        if (!run.isEmpty()) {
            p.setPen(runColour);
            p.drawText(QPoint(lm + (runStart - left) * cw_, y + ascent_), run);
            run.clear();
        }
    };
    // The clip keeps a partly visible character from spilling into the margin or past the last
    // column.
    p.setClipRect(QRect(lm, y, cols * cw_, lh_));
    while (int(i) < end) {
        const int len = CharLength(text, i, enc);
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const int col = int(i);
        // A character that starts left of LeftCol is skipped whole, even when its later bytes fall
        // inside the view.
        if (col < left) {
            i += size_t(len);
            continue;
        }
        const QColor colour = fg[size_t(col - left)];
        // Printable ASCII builds up a run. The run is flushed when the colour changes or when the
        // next column is not contiguous, as after a skipped control byte.
        if (len == 1 && c >= 0x20 && c < 0x7F) {
            if (!run.isEmpty() && (colour != runColour || runStart + run.size() != col))
                flush();
            if (run.isEmpty()) {
                runStart = col;
                runColour = colour;
            }
            run += QLatin1Char(char(c));
        } else {
            flush();
            // A single control byte draws nothing and leaves only its cell background. Any other
            // character is drawn centred across its len cells, with wideFont_ for a wide one.
            if (c >= 0x20 || len > 1) {
                const QString ch = QString::fromStdString(DecodeChar(std::string_view(text).substr(i, size_t(len)), enc));
                p.setPen(colour);
                const bool wide = len > 1 && !ch.isEmpty() && IsWideCharacter(ch.at(0).unicode());
                if (wide)
                    p.setFont(wideFont_);
                p.drawText(QRect(lm + (col - left) * cw_, y, len * cw_, lh_), Qt::AlignCenter, ch);
                if (wide)
                    p.setFont(font_);
            }
        }
        i += size_t(len);
    }
    flush();
    p.setClipping(false);
}

void TOvcCustomEditor::CaretBlink()
{
    // Only the caret cell is repainted, widened by a pixel to the left and a cell to the right.
    caretOn_ = !caretOn_;
    viewport()->update(CaretRect().adjusted(-1, 0, cw_, 0));
}

// ---------------------------------------------------------------- events

bool TOvcCustomEditor::event(QEvent *e)
{
    return Guarded([&] {
        // Accepting ShortcutOverride makes Qt deliver the key as a key press instead of firing a
        // window shortcut. That happens when a two-key command is pending, when the key types a
        // printable character without Ctrl or Alt, or when it matches the first key of any table
        // entry.
        if (e->type() == QEvent::ShortcutOverride) {
            // The editor's own keys win over the window's shortcuts while it has the focus.
            auto *k = static_cast<QKeyEvent *>(e);
            const int key = QtKeyToCode(k->key());
            const unsigned mods = QtModsToCode(k->modifiers());
            bool ours = Controller().HasPending();
            const QString text = k->text();
            if (!text.isEmpty() && !(mods & (kmCtrl | kmAlt)) && text.at(0).unicode() >= 32)
                ours = true; // typing
            for (const TKeyEntry &entry : DefaultKeyTable())
                if (entry.Key1 == key && entry.Mods1 == mods)
                    ours = true;
            if (ours) {
                e->accept();
                return true;
            }
        }
        return QAbstractScrollArea::event(e);
    });
}

bool TOvcCustomEditor::viewportEvent(QEvent *e)
{
    // Paint, mouse and wheel events reach their handlers through here, so they run under Guarded
    // too.
    return Guarded([&] { return QAbstractScrollArea::viewportEvent(e); });
}

void TOvcCustomEditor::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    ComputeMetrics();
}

bool TOvcCustomEditor::focusNextPrevChild(bool next)
{
    // With WantTab set, Tab stays in the editor rather than moving the focus.
    if (core_.WantTab)
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void TOvcCustomEditor::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
        // A modifier alone neither completes nor cancels a two-key command.
        e->ignore();
        return;
    default:
        break;
    }
    // The hook sees every key except a lone modifier first, and a true return consumes it.
    if (keyDownHook_ && keyDownHook_(e))
        return;
    const int key = QtKeyToCode(e->key());
    const unsigned mods = QtModsToCode(e->modifiers());
    uint16_t command = ccNone;
    using R = TKeyController::TResult;
    // A key with no code (0) cancels a pending two-key command and is otherwise left unclaimed.
    const R r = key ? Controller().Translate(key, mods, command) : (Controller().HasPending() ? R::Cancelled : R::Unclaimed);
    if (key == 0 && r == R::Cancelled)
        Controller().Reset();
    e->accept();
    switch (r) {
    case R::Command:
        // Without WantTab, a plain or Shift Tab is ignored so that the parent moves the focus;
        // Ctrl+Tab still runs the command.
        if (command == ccTab && !core_.WantTab && !(mods & kmCtrl)) {
            e->ignore();
            return;
        }
        core_.ProcessCommand(command);
        return;
    case R::Pending:
    case R::Cancelled:
        return;
    case R::Unclaimed:
        break;
    }
    // Without WantEnter, Return is ignored so that it reaches the parent, for example a dialog's
    // default button.
    if (key == vkReturn && !(mods & (kmCtrl | kmAlt))) {
        if (core_.WantEnter)
            core_.EnterKey();
        else
            e->ignore();
        return;
    }
    const QString text = e->text();
    // Text without Ctrl or Alt is typed once it is encoded into the core's encoding; control
    // characters and DEL (127) are not typed.
    if (!text.isEmpty() && !(mods & (kmCtrl | kmAlt)) && text.at(0).unicode() >= 32 && text.at(0).unicode() != 127) {
        core_.TypeText(EncodeText(text.toStdString(), core_.Encoding));
        return;
    }
    e->ignore();
}

void TOvcCustomEditor::inputMethodEvent(QInputMethodEvent *e)
{
    // Only the committed string is typed; preedit text is not shown.
    if (!e->commitString().isEmpty())
        core_.TypeText(EncodeText(e->commitString().toStdString(), core_.Encoding));
    e->accept();
}

QVariant TOvcCustomEditor::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // An input method places its window at the caret.
    if (query == Qt::ImCursorRectangle)
        return QRect(CaretRect().translated(viewport()->pos()));
    return QAbstractScrollArea::inputMethodQuery(query);
}

void TOvcCustomEditor::mousePressEvent(QMouseEvent *e)
{
    // Other buttons go to the base class and leave the caret where it is.
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    const QPoint pos = e->position().toPoint();
    int line, col;
    PositionAt(pos, line, col);
    const auto margin = core_.MarginClick(pos.x(), line);
    // A margin click the core has handled only repaints and does not take the focus.
    if (margin == TEditorCore::TMarginClick::Handled) {
        viewport()->update();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    if (margin == TEditorCore::TMarginClick::ContinueAsText) {
        // ContinueAsText moves the caret to column 1 of the clicked line without selecting and
        // starts no drag.
        core_.MoveCaretTo(line, 1, false);
        return;
    }
    // Shift extends the selection; the press starts a drag that mouseMoveEvent follows.
    core_.MoveCaretTo(line, col, e->modifiers() & Qt::ShiftModifier);
    dragging_ = true;
    dragPos_ = pos;
}

void TOvcCustomEditor::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    // With no drag under way, the cursor shape follows the margin half under the pointer. The
    // static cursors are built once.
    if (!dragging_ || !(e->buttons() & Qt::LeftButton)) {
        dragging_ = false;
        const int half = core_.LeftMargin / 2;
        if (pos.x() > 0 && pos.x() <= half) {
            static const QCursor c = MarginCursor(true);
            viewport()->setCursor(c);
        } else if (pos.x() > half && pos.x() <= core_.LeftMargin) {
            static const QCursor c = MarginCursor(false);
            viewport()->setCursor(c);
        } else {
            viewport()->setCursor(Qt::IBeamCursor);
        }
        return;
    }
    dragPos_ = pos;
    if (pos.y() < 0 || pos.y() >= viewport()->height()) {
        // Outside the viewport the timer paces the auto-scroll. A step starts only when the timer
        // is idle, so a stream of moves does not speed it up.
        if (!dragTimer_.isActive())
            DragStep();
        return;
    }
    dragTimer_.stop();
    int line, col;
    PositionAt(pos, line, col);
    core_.MoveCaretTo(line, col, true);
}

void TOvcCustomEditor::DragStep()
{
    if (!dragging_)
        return;
    const int h = viewport()->height();
    if (dragPos_.y() >= 0 && dragPos_.y() < h)
        return;
    int line, col;
    PositionAt(dragPos_, line, col);
    core_.MoveCaretTo(line, col, true);
    // Steps come faster the further the pointer is outside.
    const int distance = dragPos_.y() < 0 ? -dragPos_.y() : dragPos_.y() - h + 1;
    // For example, a scroll-bar extent of 16 gives 48 ms less the distance: 38 ms at 10 pixels
    // out, and the 1 ms floor from 47 pixels on.
    const int interval = 3 * style()->pixelMetric(QStyle::PM_ScrollBarExtent) - distance;
    dragTimer_.start(std::max(interval, 1));
}

void TOvcCustomEditor::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        dragging_ = false;
        dragTimer_.stop();
    }
}

void TOvcCustomEditor::mouseDoubleClickEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    // A double click on the margin does nothing.
    if (e->button() != Qt::LeftButton || pos.x() <= core_.LeftMargin)
        return;
    int line, col;
    PositionAt(pos, line, col);
    core_.SelectWordAt(line, col, e->modifiers() & Qt::ShiftModifier);
    // Ends the drag the preceding press began, so a later move does not drag the selection off the
    // word.
    dragging_ = false;
}

void TOvcCustomEditor::wheelEvent(QWheelEvent *e)
{
    // A touchpad or a fine wheel sends parts of a notch: they add up until
    // a whole notch scrolls a line; a turn the other way starts afresh.
    const int delta = e->angleDelta().y();
    // For example, three events of 40 add up to 120, which scrolls one line up (a positive delta
    // scrolls up). Division truncates toward zero, so -130 scrolls one line down and keeps -10.
    if ((delta > 0 && wheelRest_ < 0) || (delta < 0 && wheelRest_ > 0))
        wheelRest_ = 0;
    wheelRest_ += delta;
    const int notches = wheelRest_ / 120;
    wheelRest_ -= notches * 120;
    if (notches) {
        core_.ScrollBy(0, -notches);
        UpdateScrollBars();
    }
    e->accept();
}

void TOvcCustomEditor::focusInEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusInEvent(e);
    // The editor takes up the insert mode last stored in the shared controller.
    core_.InsertMode = Controller().InsertMode;
    caretOn_ = true;
    // Each toggle takes half the system flash time; a flash time of 0 or less leaves the caret on,
    // without blinking.
    const int flash = QApplication::cursorFlashTime();
    if (flash > 0)
        blinkTimer_.start(flash / 2);
    viewport()->update();
}

void TOvcCustomEditor::focusOutEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusOutEvent(e);
    // Stores the insert mode so that the next editor to get the focus starts with it.
    Controller().InsertMode = core_.InsertMode;
    blinkTimer_.stop();
    viewport()->update();
}

// ---------------------------------------------------------------- file editor

TOvcCustomTextFileEditor::TOvcCustomTextFileEditor(QWidget *parent) : TOvcCustomEditor(parent) {}

namespace {

// The hourglass while a file is read or written.
struct WaitCursor {
    // The destructor restores the cursor even when a load or save throws.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

void TOvcCustomTextFileEditor::LoadFromFile(const std::string &name)
{
    WaitCursor wait;
    Core().LoadFromFile(name);
    // Sets the vertical bar to its lowest position after the load.
    verticalScrollBar()->setValue(1);
    viewport()->update();
}

std::string TOvcCustomTextFileEditor::SaveToFile(const std::string &name)
{
    WaitCursor wait;
    return Core().SaveToFile(name);
}

void TOvcCustomTextFileEditor::ShowSample()
{
    Core().ShowSample();
    viewport()->update();
}

void TOvcCustomTextFileEditor::SetIsOpen(bool open)
{
    Core().SetIsOpen(open);
    viewport()->update();
}

TOvcTextFileEditor::TOvcTextFileEditor(QWidget *parent) : TOvcCustomTextFileEditor(parent) {}

} // namespace orlo
