/*
 * Shows the flash algorithm candidates of a TArmFlash in a two-column table, with the description
 * and the device type, and lets the user pick one by click, double-click, Enter or typed letters.
 * The caller constructs the dialog, calls FillAlgorithmCandidates, runs it, and on acceptance
 * reads Selected. Selected maps the current table row to the candidate at the same index, so the
 * table rows and Candidates must stay in the same order. Printable keys go to the grid's event
 * filter, which passes them to the type-ahead search over the row descriptions instead of the
 * table's own key handling.
 */
#include "driverarm/forms/FlashAlgoFileDialog.h"

#include "driverarm/ArmMessages.h"
#include "driverarm/flash/ArmFlash.h"
#include "common/forms/QtText.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTime>
#include <QVBoxLayout>

namespace orlo::driver {

TfFlashAlgoFile::TfFlashAlgoFile(TMessages messages, QWidget *parent) : QDialog(parent), msg_(std::move(messages))
{
    setObjectName("TfFlashAlgoFile");
    auto *layout = new QVBoxLayout(this);
    Group = new QGroupBox(this);
    auto *g = new QVBoxLayout(Group);
    Grid = new QTableWidget(0, 2, Group);
    Grid->setObjectName("AlgorithmGrid");
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->verticalHeader()->hide();
    // The first column starts 270 pixels wide; the second stretches to the dialog's width.
    Grid->horizontalHeader()->setDefaultSectionSize(270);
    Grid->horizontalHeader()->setStretchLastSection(true);
    // Rows are at least 16 pixels high, or the font height plus 4 when that is larger.
    Grid->verticalHeader()->setDefaultSectionSize(std::max(16, Grid->fontMetrics().height() + 4));
    // Key presses on the grid reach eventFilter first, so type-ahead can take them before the
    // table does.
    Grid->installEventFilter(this);
    Grid->setMinimumSize(560, 240);
    g->addWidget(Grid);
    layout->addWidget(Group);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    AddBtn = new QPushButton(this);
    // Being the default button, Add also takes Enter, and Enter accepts the dialog with the
    // current row.
    AddBtn->setDefault(true);
    CancelBtn = new QPushButton(this);
    buttons->addWidget(AddBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    connect(AddBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(Grid, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
}

void TfFlashAlgoFile::FillAlgorithmCandidates(TArmFlash &flash)
{
    // Captions are set here, not in the constructor, so they use the message texts in force at
    // fill time.
    setWindowTitle(Q(msg_(arm::MsgAddProgramAlgorithm)));
    Group->setTitle(Q(msg_(arm::MsgProgramAlgorithm)));
    AddBtn->setText(Q(msg_(arm::MsgAdd)));
    CancelBtn->setText(Q(msg_(arm::MsgCancel)));
    Grid->setHorizontalHeaderLabels({Q(msg_(arm::MsgDescription)), Q(msg_(arm::MsgDeviceTypeColumn))});
    Candidates.FillAlgorithmCandidates(flash);
    // The grid gets one row per entry of Candidates.Rows, in the same order.
    Grid->setRowCount(int(Candidates.Rows.size()));
    for (int r = 0; r < Grid->rowCount(); ++r) {
        const auto &row = Candidates.Rows[size_t(r)];
        Grid->setItem(r, 0, new QTableWidgetItem(Q(row.Description)));
        Grid->setItem(r, 1, new QTableWidgetItem(Q(msg_(DevTypeMessage(row.DevType)))));
    }
    if (Grid->rowCount())
        Grid->selectRow(0);
    // Resets the type-ahead so letters typed during an earlier fill do not carry into this search.
    TypeAhead = {};
}

void TfFlashAlgoFile::AlgorithmGridKeyPress(char key, uint32_t now)
{
    std::vector<std::string> descriptions;
    for (const auto &row : Candidates.Rows)
        descriptions.push_back(row.Description);
    // KeyPress returns the index of the matching description, or a negative value when nothing
    // matches, and then the selection stays as it was.
    int row = TypeAhead.KeyPress(key, now, descriptions);
    if (row >= 0)
        Grid->selectRow(row);
}

const TAlgorithmCandidate *TfFlashAlgoFile::Selected() const
{
    int r = Grid->currentRow();
    // The row index is checked against Entries, not Rows, so a row with no matching entry gives
    // nullptr.
    if (r < 0 || size_t(r) >= Candidates.Entries.size())
        return nullptr;
    return &Candidates.Entries[size_t(r)];
}

bool TfFlashAlgoFile::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Grid && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        const QString text = k->text();
        // Only single characters from 33 to 126 count (printable ASCII without space). They are
        // consumed so the table's own search does not also move the selection; every other key
        // takes the normal path.
        if (text.size() == 1 && text[0].unicode() > 32 && text[0].unicode() < 127) {
            AlgorithmGridKeyPress(char(text[0].unicode()), uint32_t(QTime::currentTime().msecsSinceStartOfDay()));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orlo::driver
