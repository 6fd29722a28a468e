/*
 * Shows the program's breakpoints or bookmarks in a seven-column grid whose last column is a blank
 * filler, and acts on the selected row. RefreshList rebuilds every row from the record lists of
 * TCodeViews and widens the name and folder columns, then FitFiller shares out the width.
 * GetGridPos reads the selected row back by header text, so the actions work wherever the user has
 * dragged the columns. GotoSourceLine and DeleteLine act on that row through TCodeViews. The
 * fitting_ flag marks width changes made by the code itself, so that only the user's own resizing
 * of the source column sets sourceSized_.
 */
#include "editor/forms/BreakListWindows.h"

#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/forms/Guarded.h"
#include "editor/BreakRecords.h"
#include "editor/forms/CodeViews.h"
#include "editor/forms/SourceWindow.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace orlo {

namespace {

// Starting widths of the six record columns; the seventh, the filler, is sized by FitFiller. Index
// 1 is also the widest that FitFiller lets the source column grow.
constexpr int InitialWidths[6] = {80, 300, 70, 70, 70, 160};

std::string UpperExt(const std::string &file)
{
    // The extension keeps its dot and is upper-cased, so "main.c" gives ".C" and can match the
    // filter list in RefreshList.
    return UpperCaseAscii(std::filesystem::path(file).extension().string());
}

std::string FolderWithSlash(const std::string &file)
{
    // Either separator counts, and the folder keeps its trailing separator, so "src/a.c" gives
    // "src/". GetGridPos can then rebuild the path by plain concatenation with the name.
    const auto at = file.find_last_of("/\\");
    return at == std::string::npos ? std::string() : file.substr(0, at + 1);
}

std::string NameOnly(const std::string &file)
{
    // A name without a separator comes back whole; FolderWithSlash then gives an empty folder,
    // which shows as a blank cell.
    const auto at = file.find_last_of("/\\");
    return at == std::string::npos ? file : file.substr(at + 1);
}

} // namespace

TRecordListForm::TRecordListForm(TCodeViews &views, bool breakpoints, QWidget *parent)
    : QWidget(parent), views_(views), breaks_(breakpoints), grid_(new QTableWidget(1, 7, this))
{
    setObjectName(breakpoints ? "BRKForm" : "MRKForm");
    setWindowTitle(breakpoints ? "Breakpoint" : "Bookmark");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid_);
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(16);
    grid_->setShowGrid(false);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->horizontalHeader()->setSectionsMovable(true);
    grid_->horizontalHeader()->setHighlightSections(false);
    for (int c = 0; c < 6; ++c)
        grid_->setColumnWidth(c, InitialWidths[c]);
    // The filter handles the grid's resizes and its Return, Enter and Delete keys (see
    // eventFilter).
    grid_->installEventFilter(this);
    // A Source column the user sized keeps its width.
    connect(grid_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int c) {
        // fitting_ is true only while FitFiller sets widths itself. Only a resize that does not
        // come from FitFiller marks the column as sized by the user, and that stops FitFiller from
        // shrinking it.
        if (!fitting_ && c == ColumnOf(1327))
            sourceSized_ = true;
    });
    connect(grid_, &QTableWidget::cellDoubleClicked, this, Guard([this](int, int) { GotoSourceLine(); }));

    popup_ = new QMenu(this);
    gotoAct_ = popup_->addAction({}, this, Guard([this] { GotoSourceLine(); }));
    deleteAct_ = popup_->addAction({}, this, Guard([this] { DeleteLine(); }));
    closeAct_ = popup_->addAction({}, this, Guard([this] { hide(); }));
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The item texts are set each time the menu opens, so the menu follows the language views_
    // reports at that moment.
    connect(grid_, &QWidget::customContextMenuRequested, this, Guard([this](const QPoint &p) {
        const bool zh = views_.Chinese();
        gotoAct_->setText(QString::fromStdString(GetMessageText(MsgGoToSourceLine, zh)));
        deleteAct_->setText(QString::fromStdString(GetMessageText(breaks_ ? MsgDeleteBreakpoint : MsgDeleteBookmark, zh)));
        closeAct_->setText(QString::fromStdString(GetMessageText(MsgCloseWindow, zh)));
        popup_->popup(grid_->viewport()->mapToGlobal(p));
    }));
    resize(760, 200);
    // Fills the grid at once, so a new window shows the current records before any list change
    // arrives.
    RefreshList();
}

void TRecordListForm::SetHeaders()
{
    const bool zh = views_.Chinese();
    QStringList h;
    // One header per record column comes from the message table in the current language, then a
    // blank header for the filler. ColumnOf later finds columns by these texts, so both must use
    // the same language setting.
    for (uint16_t n : breaks_ ? MsgBreakpointColumns : MsgBookmarkColumns)
        h << QString::fromStdString(GetMessageText(n, zh));
    h << " ";
    grid_->setHorizontalHeaderLabels(h);
}

void TRecordListForm::FitFiller()
{
    fitting_ = true;
    QHeaderView *h = grid_->horizontalHeader();
    const int line = ColumnOf(1328), source = ColumnOf(1327);
    if (!sourceSized_ && line >= 0 && source >= 0 && h->visualIndex(source) < h->visualIndex(line)) {
        // Everything left of the line number's right edge but the source.
        int others = 0;
        // Goes in visual order, as the user sees it; logicalIndex maps each position back to the
        // column index that the widths are stored by.
        for (int v = 0; v <= h->visualIndex(line); ++v)
            if (const int c = h->logicalIndex(v); c != source)
                others += grid_->columnWidth(c);
        const int room = grid_->viewport()->width() - others;
        grid_->setColumnWidth(source, std::clamp(room, std::min(h->sectionSizeHint(source), InitialWidths[1]),
                                                 InitialWidths[1]));
    }
    int sum = 0;
    for (int c = 0; c < 6; ++c)
        sum += grid_->columnWidth(c);
    const int w = grid_->viewport()->width();
    // The filler takes the rest less six pixels, or zero when the columns already overflow. With
    // the initial widths summing to 750, a viewport of 800 gives 44 and one of 700 gives 0.
    grid_->setColumnWidth(6, std::max(0, w >= sum ? w - sum - 6 : 0));
    fitting_ = false;
}

void TRecordListForm::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // Widths depend on the viewport, so each window resize refits the filler.
    FitFiller();
}

void TRecordListForm::RefreshList()
{
    SetHeaders();
    // Six strings per row are built first and then written all at once; the grid always keeps at
    // least one row.
    const TBreakLists &l = views_.Lists();
    auto cell = [](const std::string &s) { return new QTableWidgetItem(QString::fromStdString(s.empty() ? " " : s)); };
    std::vector<std::array<std::string, 6>> rows;
    if (breaks_) {
        static const char *const exts[] = {".BIN", ".PLM", ".C", ".ASM", ".DCL", ".H", ".INC"};
        for (const TBreakRec &r : l.BreakList) {
            const std::string e = UpperExt(r.FileName);
            // Breakpoints in files of other extensions are left out of the list.
            if (std::find(std::begin(exts), std::end(exts), e) == std::end(exts))
                continue;
            char addr[16] = " ";
            // A negative address shows as a blank cell; any other shows as four hex digits and H,
            // so 4660 gives "1234H".
            if (r.Address >= 0)
                std::snprintf(addr, sizeof addr, "%04XH", unsigned(r.Address));
            rows.push_back({NameOnly(r.FileName), views_.SourceLineText(r.FileName, r.Line), std::to_string(r.Line),
                            addr, BreakStateText(r.State), FolderWithSlash(r.FileName)});
        }
        for (const TBreakRec &r : l.DasmBreakList) {
            char addr[16];
            // Only the low 16 bits are shown, so 0x1002A gives "002AH". These rows have no file;
            // GetGridPos recognises their "Disassembly" name, and GotoSourceLine then goes by
            // address.
            std::snprintf(addr, sizeof addr, "%04XH", unsigned(r.Address & 0xFFFF));
            rows.push_back({"Disassembly", " ", " ", addr, BreakStateText(r.State), " "});
        }
    } else {
        for (const TBookRec &r : l.BookList)
            rows.push_back({NameOnly(r.FileName), views_.SourceLineText(r.FileName, r.Line), std::to_string(r.Line),
                            std::to_string(r.Mark), FolderWithSlash(r.FileName), " "});
    }
    grid_->setRowCount(std::max<int>(1, int(rows.size())));
    // Row 0 is blanked first so that an empty list shows one blank row, which GetGridPos reports
    // as Blank. When there are records, this row is overwritten below.
    for (int c = 0; c < 7; ++c)
        grid_->setItem(0, c, cell(" "));
    for (int r = 0; r < int(rows.size()); ++r) {
        for (int c = 0; c < 6; ++c)
            grid_->setItem(r, c, cell(rows[size_t(r)][size_t(c)]));
        grid_->setItem(r, 6, cell(" "));
    }
    // Names and folders wider than their columns widen them: nothing is cut.
    for (int c : {0, breaks_ ? 5 : 4}) {
        int want = 0;
        for (int r = 0; r < grid_->rowCount(); ++r)
            if (auto *it = grid_->item(r, c))
                want = std::max(want, grid_->fontMetrics().horizontalAdvance(it->text()) + 12);
        if (want > grid_->columnWidth(c))
            grid_->setColumnWidth(c, want);
    }
    FitFiller();
}

int TRecordListForm::ColumnOf(uint16_t message) const
{
    // Matches by containment, so a header only has to include the message text. The result is -1
    // when no header does, and callers read that as a blank cell.
    const QString text = QString::fromStdString(GetMessageText(message, views_.Chinese()));
    for (int c = 0; c < grid_->columnCount(); ++c)
        if (auto *h = grid_->horizontalHeaderItem(c); h && h->text().contains(text))
            return c;
    return -1;
}

TRecordListForm::TGridPos TRecordListForm::GetGridPos() const
{
    TGridPos p;
    const int row = grid_->currentRow();
    if (row < 0)
        return p;
    auto text = [&](uint16_t msg) -> std::string {
        const int c = ColumnOf(msg);
        auto *it = c >= 0 ? grid_->item(row, c) : nullptr;
        // A missing column or item reads as a single blank, the same as the empty cells
        // RefreshList writes.
        return it ? it->text().toStdString() : std::string(" ");
    };
    const std::string name = text(MsgFileNameColumn);
    p.Blank = name == " ";
    p.Dasm = name == "Disassembly";
    try {
        // A blank or non-numeric line cell gives 0, which GotoSourceLine and DeleteLine treat as
        // no line.
        p.Line = std::stoi(text(MsgLineColumn));
    } catch (...) {
        p.Line = 0;
    }
    if (breaks_) {
        std::string a = text(MsgAddressColumn);
        // The trailing H is dropped before parsing in base 16, so "012AH" gives 298; a blank cell
        // gives 0.
        if (!a.empty() && (a.back() == 'H' || a.back() == 'h'))
            a.pop_back();
        try {
            p.Address = std::stoi(a, nullptr, 16);
        } catch (...) {
            p.Address = 0;
        }
    } else {
        try {
            const int m = std::stoi(text(MsgMarkNo));
            // Marks outside 0 to 9, and cells that do not parse, give 255, which DeleteLine
            // refuses.
            p.Mark = m >= 0 && m <= 9 ? m : 255;
        } catch (...) {
            p.Mark = 255;
        }
    }
    if (!p.Blank) {
        const std::string path = text(MsgPath);
        // The folder cell already ends with its separator, so concatenation rebuilds the full
        // path; a blank folder leaves the bare name.
        p.File = (path == " " ? std::string() : path) + name;
    }
    return p;
}

void TRecordListForm::GotoSourceLine()
{
    const TGridPos p = GetGridPos();
    if (p.Blank)
        return;
    // Disassembly rows have no file, so their address goes to GotoPC with mark -1.
    if (p.Dasm) {
        views_.GotoPC(p.Address, -1);
        return;
    }
    if (p.Line == 0)
        return;
    views_.TraceListAdd();
    // The caret is placed only when the file opened. The source window is then looked up again by
    // name to reach its editor.
    if (views_.ShowSourceLine(p.File, p.Line))
        if (TSRCForm *w = views_.FindSourceWindow(p.File))
            w->ActiveEditor()->GotoLineCol(p.Line, 1);
}

void TRecordListForm::DeleteLine()
{
    const TGridPos p = GetGridPos();
    if (p.Blank)
        return;
    TBreakLists &l = views_.Lists();
    TSRCForm *w = nullptr;
    for (TSRCForm *s : views_.SourceWindows())
        if (s->FileName() == p.File)
            w = s;
    if (breaks_) {
        if (p.Dasm || p.Line == 0)
            return;
        // With an open window, the breakpoint is cleared through that window's editor so its marks
        // follow. Otherwise the record lists are changed directly.
        if (w)
            w->ClearOneBreak(p.Line);
        else
            l.FixBreak(p.File, p.Line, -1);
    } else {
        if (p.Mark == 255)
            return;
        // Without a window, every bookmark on that file and line is erased, whatever its mark
        // number.
        if (w)
            w->ClearOneBook(p.Line, p.Mark);
        else
            std::erase_if(l.BookList, [&](const TBookRec &r) { return r.FileName == p.File && r.Line == p.Line; });
    }
    // The list is rebuilt at once, and focus returns to the grid for the next key.
    RefreshList();
    grid_->setFocus();
}

bool TRecordListForm::eventFilter(QObject *watched, QEvent *event)
{
    // Queued so that FitFiller runs after the resize has been handled, when the viewport reports
    // its new width.
    if (watched == grid_ && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, [this] { FitFiller(); }, Qt::QueuedConnection);
    if (watched == grid_ && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            GotoSourceLine();
            // The key is consumed, so the grid itself never sees Return, Enter or Delete.
            return true;
        }
        if (k->key() == Qt::Key_Delete) {
            DeleteLine();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orlo
