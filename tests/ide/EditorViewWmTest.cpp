// The source window's view as a user meets it in the real main window under
// a window manager: lines typed at the end of a file in a short window, the
// window maximised, Search > Replace opened from the menu and closed with
// Escape. The grown view shows the text's last page whole, as its top line
// and its painted rows tell (it showed only the last lines, the caret's
// empty one among them, with the rest of the view empty, until Ctrl+Home).
#include "IdeBench.h"

#include "editor/forms/SourceWindow.h"
#include "ide/forms/FindReplace.h"
#include "ide/forms/MainSource.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <filesystem>

namespace orlo {
namespace {

using test::TIdeBench;
namespace fs = std::filesystem;

// The rows of the editor's view that show characters, as painted: a row
// counts when a pixel of its text area (right of the caret's first column)
// differs from the row's background at the view's right edge.
std::vector<bool> InkedRows(TOvcCustomEditor &e)
{
    const QImage image = e.viewport()->grab().toImage();
    const int lh = e.LineHeight(), cw = e.CharWidth();
    const int from = e.LeftMargin() + cw, to = std::min(image.width() - 4, e.LeftMargin() + 40 * cw);
    std::vector<bool> rows;
    for (int row = 0; row < e.Core().Rows(); ++row) {
        bool ink = false;
        for (int y = row * lh + 1; y < (row + 1) * lh - 1 && !ink; ++y) {
            const QRgb background = image.pixel(image.width() - 4, y);
            for (int x = from; x < to && !ink; ++x)
                ink = image.pixel(x, y) != background;
        }
        rows.push_back(ink);
    }
    return rows;
}

// The rows that the text from the view's top line holds: a row with
// characters for each line that has any, none beyond the text's end.
std::vector<bool> TextRows(TOvcCustomEditor &e)
{
    const TEditorCore &c = e.Core();
    std::vector<bool> rows;
    for (int row = 0; row < c.Rows(); ++row) {
        const int line = c.TopLine() + row;
        const std::string text = line <= c.GetLineCount() ? c.GetLineText(line) : std::string();
        // Only the first column is left out of the painted look (the caret
        // stands there).
        rows.push_back(text.size() > 1 && text.find_first_not_of(' ', 1) != std::string::npos);
    }
    return rows;
}

TEST(EditorViewWm, AShortWindowGrownShowsTheLastPageWholeAfterReplace)
{
    TIdeBench b;
    const std::string demo = b.DemoProject();
    TMANForm &f = b.Start(true, demo, false, true);
    const std::string source = (fs::path(demo).parent_path() / DemoSourceName).string();
    f.OpenSource(source, 1, 1, -1);
    TSRCForm *w = f.FindSource(source);
    ASSERT_NE(w, nullptr);
    auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget());
    ASSERT_NE(sub, nullptr);
    TOvcCustomEditor &e = *w->ActiveEditor();

    // A short window, as its lower edge dragged up leaves it.
    sub->showNormal();
    ASSERT_TRUE(b.WaitFor([&] { return e.isVisible() && !sub->isMaximized(); }));
    const int around = sub->height() - e.viewport()->height();
    sub->resize(sub->width(), around + 4 * e.LineHeight() + e.LineHeight() / 2);
    ASSERT_TRUE(b.WaitFor([&] { return e.Core().Rows() <= 6; }))
        << "rows " << e.Core().Rows() << ", window " << sub->height() << ", view " << e.viewport()->height();
    const int shortRows = e.Core().Rows();

    // Sixty lines typed at the end: the view follows the caret.
    e.setFocus();
    QTest::keyClick(&e, Qt::Key_End, Qt::ControlModifier);
    for (int i = 0; i < 60; ++i) {
        QTest::keyClicks(&e, QString("NOP ; %1").arg(i));
        QTest::keyClick(&e, Qt::Key_Return);
    }
    const int lines = e.Core().GetLineCount();
    ASSERT_EQ(e.Core().CaretLine(), lines);
    ASSERT_EQ(e.Core().TopLine(), lines - shortRows + 1);

    // The window maximised, as its title bar's button does; Search > Replace
    // from the menu, closed with Escape.
    sub->showMaximized();
    ASSERT_TRUE(b.WaitFor([&] { return e.Core().Rows() > 20; }));
    ASSERT_LT(e.Core().Rows(), 60);
    ASSERT_TRUE(b.ChooseFromMenu(b.form->ActionOf("Replace1"), 120000, false));
    ASSERT_NE(f.ReplaceDialog, nullptr);
    ASSERT_TRUE(b.WaitFor([&] { return f.ReplaceDialog->isVisible(); }));
    QTest::keyClick(f.ReplaceDialog, Qt::Key_Escape);
    ASSERT_TRUE(b.WaitFor([&] { return !f.ReplaceDialog->isVisible(); }));
    QApplication::processEvents();

    // The last page whole: the caret's line on the last row, every row
    // above it painted with its line.
    const int rows = e.Core().Rows();
    EXPECT_EQ(e.Core().TopLine(), lines - rows + 1);
    EXPECT_EQ(e.Core().CaretLine(), lines);
    const std::vector<bool> painted = InkedRows(e), text = TextRows(e);
    EXPECT_EQ(painted, text);
    EXPECT_EQ(std::count(painted.begin(), painted.end(), true), rows - 1);
}

} // namespace
} // namespace orlo
