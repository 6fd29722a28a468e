// The editor control offscreen with a fixed font: keys and two-key
// sequences, the margin halves, drag selection with auto-scroll, double
// click, the clipboard with GBK text, pixel probes of the painted rows and
// glyphs, and errors shown through the prompt interface.
#include "EditorTestUtil.h"
#include "support/EventWait.h"
#include "support/WindowExposed.h"
#include "common/Prompt.h"
#include "editor/forms/TextEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace orlo;

namespace {

bool WaitFor(const std::function<bool()> &cond, int ms = 10000) { return test::RunEventsUntil(cond, ms); }

class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QApplication::setCursorFlashTime(0);
        editor = std::make_unique<TOvcTextFileEditor>();
        editor->SetFixedFont(QFont("DejaVu Sans Mono", 10));
        editor->SetLeftMargin(30);
        editor->resize(640, 400);
        editor->show();
        ASSERT_TRUE(orlo::test::WaitExposed(editor.get()));
        QApplication::setActiveWindow(editor.get());
        editor->setFocus();
        ASSERT_TRUE(WaitFor([&] { return editor->hasFocus(); }));
    }
    void Fill(const std::vector<std::string> &lines) { orlo::test::Fill(editor->Core(), lines); }
    QWidget *vp() { return editor->viewport(); }
    int RowY(int line) { return (line - editor->Core().TopLine()) * editor->LineHeight() + editor->LineHeight() / 2; }
    QColor Pixel(int x, int y) { return editor->viewport()->grab().toImage().pixelColor(x, y); }
    static QColor Entry(int n)
    {
        const TColour c = DefaultsColourScheme[size_t(n)];
        return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    }
    void SendMouse(QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
    {
        QMouseEvent ev(type, QPointF(pos), vp()->mapToGlobal(QPointF(pos)),
                       type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(vp(), &ev);
    }
    std::unique_ptr<TOvcTextFileEditor> editor;
};

} // namespace

TEST_F(EditorFixture, KeysAndTwoKeySequences)
{
    Fill({"first line", "second"});
    ASSERT_GT(editor->CharWidth(), 3);
    editor->GotoLineCol(1, 1);
    QTest::keyClicks(editor.get(), "abc");
    EXPECT_EQ(editor->Core().Text().Para(1), "abcfirst line");
    // Ctrl+Q, Y and Ctrl+Q, Ctrl+Y delete to the end of the line.
    QTest::keyClick(editor.get(), Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(editor.get(), Qt::Key_Y);
    EXPECT_EQ(editor->Core().Text().Para(1), "abc");
    editor->GotoLineCol(2, 3);
    QTest::keyClick(editor.get(), Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(editor.get(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(editor->Core().Text().Para(2), "se");
    // Ctrl+Q, Ctrl+5 does nothing and types nothing.
    QTest::keyClick(editor.get(), Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(editor.get(), Qt::Key_5, Qt::ControlModifier);
    EXPECT_EQ(editor->Core().Text().Para(2), "se");
    // Bookmark 2 by Ctrl+K 2, back to it with Ctrl+2.
    QTest::keyClick(editor.get(), Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(editor.get(), Qt::Key_2);
    EXPECT_EQ(editor->Core().Text().Para(2), "se");
    QTest::keyClick(editor.get(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(editor.get(), Qt::Key_2, Qt::ControlModifier);
    int col;
    EXPECT_EQ(editor->Core().GetCaret(col), 2);
    EXPECT_EQ(col, 3);
    // Enter splits, Ctrl+Z undoes it, Shift+Left selects.
    QTest::keyClick(editor.get(), Qt::Key_Return);
    EXPECT_EQ(editor->Core().Text().Para(3), "");
    EXPECT_EQ(editor->Core().GetCaret(col), 3);
    QTest::keyClick(editor.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->Core().Text().Para(2), "se");
    QTest::keyClick(editor.get(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(editor->Core().SelectedText(), "e");
    // Insert toggles overwrite: the caret becomes a block.
    QTest::keyClick(editor.get(), Qt::Key_Insert);
    EXPECT_FALSE(editor->Core().InsertMode);
    QTest::keyClicks(editor.get(), "X");
    EXPECT_EQ(editor->Core().Text().Para(2), "sX");
}

TEST_F(EditorFixture, MarginHalves)
{
    Fill({"l1", "l2", "l3", "l4"});
    QSignalSpy breaks(editor.get(), &TOvcCustomEditor::fixBreak);
    QSignalSpy books(editor.get(), &TOvcCustomEditor::fixBook);
    QTest::mouseClick(vp(), Qt::LeftButton, {}, QPoint(8, RowY(3)));
    ASSERT_EQ(breaks.count(), 1);
    EXPECT_EQ(breaks[0][0].toInt(), 3);
    EXPECT_EQ(breaks[0][1].toInt(), 0);
    int col;
    EXPECT_EQ(editor->Core().GetCaret(col), 3);
    EXPECT_EQ(col, 1);
    editor->GotoLineCol(1, 2);
    QTest::mouseClick(vp(), Qt::LeftButton, {}, QPoint(8, RowY(3)));
    ASSERT_EQ(breaks.count(), 2);
    EXPECT_EQ(breaks[1][1].toInt(), -1);
    EXPECT_EQ(editor->Core().GetCaret(col), 1); // the caret stays
    QTest::mouseClick(vp(), Qt::LeftButton, {}, QPoint(22, RowY(2)));
    ASSERT_EQ(books.count(), 1);
    EXPECT_EQ(books[0][0].toInt(), 2);
    EXPECT_EQ(books[0][1].toInt(), 0);
    EXPECT_EQ(books[0][2].toInt(), 0);
    EXPECT_EQ(breaks.count(), 2);
}

TEST_F(EditorFixture, DragSelectionScrollsByItself)
{
    std::vector<std::string> lines;
    for (int i = 1; i <= 300; ++i)
        lines.push_back("line " + std::to_string(i));
    Fill(lines);
    editor->GotoLineCol(1, 1);
    const int rows = editor->Core().Rows();
    SendMouse(QEvent::MouseButtonPress, QPoint(40, RowY(2)), Qt::LeftButton);
    // Held below the window: the timer keeps extending and scrolling.
    SendMouse(QEvent::MouseMove, QPoint(40, vp()->height() + 30), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return editor->Core().CaretLine() > rows + 20; }));
    SendMouse(QEvent::MouseButtonRelease, QPoint(40, vp()->height() + 30), Qt::NoButton);
    const int reached = editor->Core().CaretLine();
    EXPECT_GT(editor->Core().TopLine(), 20);
    int l1, c1, l2, c2;
    ASSERT_TRUE(editor->Core().GetSelection(l1, c1, l2, c2));
    EXPECT_EQ(l1, 2);
    EXPECT_EQ(l2, reached);
    EXPECT_EQ(editor->verticalScrollBar()->value(), editor->Core().TopLine());
    // Released: no step is pending, and events let none through.
    EXPECT_FALSE(editor->DragScrolling());
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->Core().CaretLine(), reached);
}

TEST_F(EditorFixture, InputMethodTextIsTypedInTheFileEncoding)
{
    Fill({"ab"});
    editor->Core().Encoding = TTextEncoding::Gbk;
    editor->GotoLineCol(1, 2);
    QInputMethodEvent ev;
    ev.setCommitString(QString::fromUtf8("\xE4\xB8\xAD"));
    QApplication::sendEvent(editor.get(), &ev);
    EXPECT_EQ(editor->Core().Text().Para(1), "a\xD6\xD0" "b");
    int col;
    editor->Core().GetCaret(col);
    EXPECT_EQ(col, 4);
    EXPECT_EQ(editor->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(),
              editor->viewport()->pos().x() + 30 + 3 * editor->CharWidth());
}

TEST_F(EditorFixture, DoubleClickSelectsTheWord)
{
    Fill({"    mov  a,#1"});
    const int x = 30 + 5 * editor->CharWidth() + 2;
    QTest::mouseDClick(vp(), Qt::LeftButton, {}, QPoint(x, RowY(1)));
    EXPECT_EQ(editor->Core().SelectedText(), "mov  ");
}

TEST_F(EditorFixture, ClipboardConvertsFromTheFileEncoding)
{
    Fill({"// \xD6\xD0\xCE\xC4 end"}); // GBK
    editor->Core().Encoding = TTextEncoding::Gbk;
    editor->Core().SetSelection(1, 4, 1, 8, true);
    QTest::keyClick(editor.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87"));
    QGuiApplication::clipboard()->setText(QString::fromUtf8("\xE6\xB1\x89\xE5\xAD\x97\nx"));
    QTest::keyClick(editor.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editor->Core().Text().Para(1), "// \xBA\xBA\xD7\xD6");
    EXPECT_EQ(editor->Core().Text().Para(2), "x end");
}

TEST_F(EditorFixture, PixelProbes)
{
    Fill({"mov a,#1", "nop", "sjmp $", "ret", "end", "x"});
    editor->SetLanguage(3);
    editor->Core().SetExecLine(2);
    editor->Core().AddBreakMark(4);
    editor->Core().SetBookmark(5, 1);
    editor->Core().SetSelection(5, 2, 6, 1, true); // not focused-hidden: we have the focus
    QApplication::processEvents();
    const int far = 30 + 40 * editor->CharWidth();
    const QImage img = vp()->grab().toImage();
    EXPECT_EQ(img.pixelColor(far, RowY(2)), Entry(ElementExecutionPoint));
    EXPECT_EQ(img.pixelColor(far, RowY(4)), Entry(ElementInvalidBreakpoint)); // no enabled record
    EXPECT_EQ(img.pixelColor(far, RowY(1)), Entry(ElementWhitespace));
    // Margin: silver, a white and a grey line at its right edge.
    EXPECT_EQ(img.pixelColor(5, RowY(1)), QColor(192, 192, 192));
    EXPECT_EQ(img.pixelColor(28, RowY(1)), QColor(255, 255, 255));
    EXPECT_EQ(img.pixelColor(29, RowY(1)), QColor(128, 128, 128));
    // The breakpoint ball in column 1 is red; the bookmark box in column 2 teal.
    const int lh = editor->LineHeight();
    const int top4 = (4 - 1) * lh + (lh >= 14 ? (lh - 12) / 2 : 0);
    const QColor ball = img.pixelColor(7, top4 + 6);
    EXPECT_GT(ball.red(), 150);
    EXPECT_LT(ball.green(), 100);
    const int top5 = (5 - 1) * lh + (lh >= 14 ? (lh - 12) / 2 : 0);
    EXPECT_EQ(img.pixelColor(14, top5 + 1), QColor(0, 128, 128));
    // The selection: from column 2 of line 5 to the end of that row.
    EXPECT_EQ(img.pixelColor(far, RowY(5)), Entry(ElementMarkedBlock));
    EXPECT_EQ(img.pixelColor(30 + 1, (5 - 1) * lh), Entry(ElementWhitespace));
    // The exec arrow (yellow) in column 2 of line 2.
    const int top2 = (2 - 1) * lh + (lh >= 14 ? (lh - 12) / 2 : 0);
    const QColor arrow = img.pixelColor(13 + 6, top2 + 6);
    EXPECT_EQ(arrow, QColor(255, 255, 0));
}

// Chinese in a GBK source takes two columns a character, and each glyph
// fills them: the ink of "中" spans most of its two cells, so that the
// characters stand side by side as in a CJK monospace font, not spaced out.
TEST_F(EditorFixture, ChineseGlyphsFillTheirTwoColumns)
{
    Fill({"\xD6\xD0\xD6\xD0\xD6\xD0\xD6\xD0 ;", ""}); // GBK
    editor->Core().Encoding = TTextEncoding::Gbk;
    editor->Core().SetSelection(2, 1, 2, 1, false); // the caret off the row
    vp()->update();
    QApplication::processEvents();
    const QImage img = vp()->grab().toImage();
    const int cw = editor->CharWidth(), lh = editor->LineHeight();
    const QColor background = img.pixelColor(30 + 30 * cw, lh / 2);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE("character " + std::to_string(k + 1));
        const int x0 = 30 + 2 * k * cw;
        int first = -1, last = -1;
        for (int x = x0; x < x0 + 2 * cw; ++x)
            for (int y = 0; y < lh; ++y)
                if (img.pixelColor(x, y) != background) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        ASSERT_GE(first, 0) << "nothing drawn";
        EXPECT_GE(last - first + 1, 2 * cw * 8 / 10) << "ink from " << first - x0 << " to " << last - x0
                                                      << " of two cells of " << cw;
    }
}

TEST_F(EditorFixture, ErrorsAreShownNotThrown)
{
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    editor->Core().SetParaLengthLimit(10);
    Fill({"abc"});
    QGuiApplication::clipboard()->setText(QString(20, QChar('x')));
    editor->GotoLineCol(1, 1);
    QTest::keyClick(editor.get(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].text, "Current operation will exceed the maximum paragraph size");
    EXPECT_EQ(editor->Core().Text().Para(1), "abc");
}

TEST_F(EditorFixture, TwoEditorsOnOneText)
{
    Fill({"shared"});
    TOvcTextFileEditor second;
    second.resize(300, 200);
    second.Attach(editor.get());
    editor->GotoLineCol(1, 7);
    QTest::keyClicks(editor.get(), "!");
    EXPECT_EQ(second.Core().Text().Para(1), "shared!");
    editor->Core().Text().InsertText(nullptr, 1, "\t", 1);
    QSignalSpy status(editor.get(), &TOvcCustomEditor::showStatus);
    QSignalSpy moved(editor.get(), &TOvcCustomEditor::caretMoved);
    editor->GotoLineCol(1, 2);
    ASSERT_TRUE(WaitFor([&] { return status.count() > 0 && moved.count() > 0; }));
    EXPECT_EQ(status.last()[1].toInt(), 9); // after the TAB
    EXPECT_EQ(moved.last()[1].toInt(), 2);
}

TEST_F(EditorFixture, ScaledScrollBarReachesTheLastPage)
{
    editor->Core().Clear();
    for (int i = 1; i <= 70000; ++i)
        editor->Core().AppendPara("l" + std::to_string(i));
    QApplication::processEvents();
    QScrollBar *v = editor->verticalScrollBar();
    const int rows = editor->Core().Rows();
    const int lines = editor->Core().GetLineCount();
    EXPECT_EQ(TScrollMapping::Scale(lines, rows), 4);
    v->setValue(1000);
    EXPECT_EQ(editor->Core().TopLine(), 4000);
    v->setValue(v->maximum());
    EXPECT_EQ(editor->Core().TopLine(), lines - rows + 1);
    QWheelEvent wheel(QPointF(100, 100), editor->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                      QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(editor->viewport(), &wheel);
    EXPECT_EQ(editor->Core().TopLine(), lines - rows - 1);
}

TEST_F(EditorFixture, WheelStepsBelowANotchAddUp)
{
    std::vector<std::string> lines;
    for (int i = 1; i <= 200; ++i)
        lines.push_back("l" + std::to_string(i));
    Fill(lines);
    struct Case {
        std::vector<int> deltas; // angle deltas sent in turn, from top line 50
        int topLine;
    };
    const Case cases[] = {
        {{-120}, 51},            // one notch down
        {{120, 120}, 48},        // two notches up
        {{-40, -40}, 50},        // two thirds of a notch: not yet
        {{-40, -40, -40}, 51},   // three thirds make one
        {{-15, -15, -15, -15, -15, -15, -15, -15, -15, -15, -15, -15, -15, -15, -15, -15}, 52},
        {{-60, 60, 60}, 49},     // turning back drops the part of the other way
        {{-200, -40}, 52},       // the rest of a large step counts too
        {{0}, 50},
    };
    auto turn = [&](int delta) {
        QWheelEvent wheel(QPointF(100, 100), vp()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(vp(), &wheel);
    };
    for (const Case &c : cases) {
        editor->Core().SetTopLine(50);
        for (int d : c.deltas)
            turn(d);
        EXPECT_EQ(editor->Core().TopLine(), c.topLine) << "case ending " << c.deltas.back();
        // Drop what is left of the case: a turn the other way clears it.
        turn(1);
        turn(-1);
    }
}

TEST_F(EditorFixture, CaretShapesAndHiddenSelection)
{
    Fill({"", "abcdef", "ghijkl"});
    editor->GotoLineCol(1, 1);
    QApplication::processEvents();
    const int lh = editor->LineHeight();
    const int cw = editor->CharWidth();
    // Insert mode: a bar at the left edge of the caret's cell.
    QImage img = vp()->grab().toImage();
    EXPECT_EQ(img.pixelColor(30, lh / 2), QColor(0, 0, 0));
    EXPECT_EQ(img.pixelColor(30 + cw - 2, lh / 2), QColor(255, 255, 255));
    // Overwrite mode: a block over the whole cell.
    QTest::keyClick(editor.get(), Qt::Key_Insert);
    img = vp()->grab().toImage();
    EXPECT_EQ(img.pixelColor(30 + cw - 2, lh / 2), QColor(0, 0, 0));
    QTest::keyClick(editor.get(), Qt::Key_Insert);
    // The selection hides while the editor has no focus.
    editor->Core().SetSelection(2, 1, 3, 1, true);
    const int far = 30 + 30 * cw;
    img = vp()->grab().toImage();
    EXPECT_EQ(img.pixelColor(far, lh + lh / 2), Entry(ElementMarkedBlock));
    editor->clearFocus();
    ASSERT_TRUE(WaitFor([&] { return !editor->hasFocus(); }));
    img = vp()->grab().toImage();
    EXPECT_EQ(img.pixelColor(far, lh + lh / 2), Entry(ElementWhitespace));
}
