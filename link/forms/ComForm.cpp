/*
 * The Qt side of the link's questions and progress. TQtChoicePrompt answers list choices by
 * filling a TCOMF, a one-column grid dialog, showing it modally and returning the chosen row's
 * index; other questions go to the prompt it forwards to. TInitFormProgress passes the link's
 * progress calls on to a TInitForm. Both move work that arrives off the GUI thread onto it before
 * any widget is touched.
 */
#include "link/forms/ComForm.h"

#include "common/forms/Guarded.h"
#include "common/forms/GuiThread.h"
#include "common/forms/QtPrompt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

namespace orlo {

TCOMF::TCOMF(QWidget *parent) : QDialog(parent)
{
    setObjectName("COMF");
    COMGrid = new QTableWidget(this);
    COMGrid->setObjectName("COMGrid");
    COMGrid->setColumnCount(1);
    COMGrid->setColumnWidth(0, 300);
    COMGrid->horizontalHeader()->hide();
    COMGrid->verticalHeader()->hide();
    COMGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    COMGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    COMGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    bOK = new QPushButton(this);
    bOK->setObjectName("bOK");
    bOK->setDefault(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(COMGrid);
    layout->addWidget(bOK);
    connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
    // A double-click accepts, the clicked row already being the current one.
    connect(COMGrid, &QTableWidget::cellDoubleClicked, this, Guard([this](int, int) { accept(); }));
    resize(330, 200);
}

int TCOMF::Execute(const QString &caption, const QString &okText, const QStringList &names)
{
    setWindowTitle(caption);
    bOK->setText(okText);
    // Contents cleared and the row count reset, so no name from an earlier call is left in the
    // grid.
    COMGrid->clearContents();
    COMGrid->setRowCount(int(names.size()));
    for (int i = 0; i < names.size(); ++i)
        COMGrid->setItem(i, 0, new QTableWidgetItem(names[i]));
    // The first row is preselected, so OK without a click picks row 0.
    if (!names.isEmpty())
        COMGrid->setCurrentCell(0, 0);
    exec();
    // exec()'s result is not read, so closing the dialog another way still returns the current
    // row.
    int row = COMGrid->currentRow();
    hide();
    // With an empty list the current row is -1, returned as is.
    return row >= 0 && row < names.size() ? row : -1;
}

int TQtChoicePrompt::Choose(const std::string &caption, const std::string &okText,
                            const std::vector<std::string> &items, const std::vector<bool> &held)
{
    // Off the GUI thread the same call is handed to the GUI thread, and its row is written into
    // the local captured by reference.
    if (!CheckGuiThread("port choice")) {
        int row = -1;
        RunOnGuiThread([&] { row = Choose(caption, okText, items, held); });
        return row;
    }
    QStringList names;
    for (const auto &i : items)
        names << QString::fromStdString(i);
    TCOMF form(FrontWindow());
    // Application-modal, so no other window of the program takes input while the choice is open.
    form.setWindowModality(Qt::ApplicationModal);
    return form.Execute(QString::fromStdString(caption), QString::fromStdString(okText), names);
}

namespace {
// The link may report its progress from any thread; the window is only
// ever touched on the GUI thread.
void OnGui(const char *where, const std::function<void()> &job)
{
    if (CheckGuiThread(where))
        job();
    else
        RunOnGuiThread(job);
}
} // namespace

void TInitFormProgress::SetCaption(const std::string &caption)
{
    OnGui("InitForm caption", [&] { form_.setWindowTitle(QString::fromStdString(caption)); });
}

void TInitFormProgress::SetRange(int maximum, int position)
{
    OnGui("InitForm range", [&] {
        form_.ProgressBar->setRange(0, maximum);
        form_.ProgressBar->setValue(position);
    });
}

void TInitFormProgress::Step()
{
    OnGui("InitForm step", [&] {
        form_.ProgressBar->setValue(form_.ProgressBar->value() + 1);
        // Events are processed, excluding user input, so the bar repaints during a long update
        // without a click being handled in the middle of it.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
}

void TInitFormProgress::ShowWindow()
{
    OnGui("InitForm show", [&] {
        form_.show();
        form_.raise();
        // The update that follows keeps this thread busy between its steps:
        // the window is painted, caption, bar and all, before it starts (the
        // window manager maps it first; a window manager that never does
        // is not waited for long).
        QElapsedTimer waited;
        waited.start();
        auto exposed = [this] { return form_.windowHandle() && form_.windowHandle()->isExposed(); };
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // Polls every 5 ms until the window manager has mapped the window, giving up after 2000
        // ms.
        while (!exposed() && waited.elapsed() < 2000) {
            QThread::msleep(5);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        // repaint() paints at once rather than queueing an update the busy thread would not reach.
        form_.repaint();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
}

void TInitFormProgress::HideWindow()
{
    OnGui("InitForm hide", [&] { form_.hide(); });
}

void TInitFormProgress::BringToFront()
{
    OnGui("InitForm raise", [&] { form_.raise(); });
}

} // namespace orlo
