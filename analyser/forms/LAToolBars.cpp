/*
 * Builds the analyser window's first two tool bars. ToolBar1 is a row of six auto-raised tool
 * buttons whose icons are painted at run time; its hints follow the kind, and run and stop are
 * enabled from the analyser's button state. ToolBar2 holds nine sunken labels that it places
 * itself. SizePanels measures each panel's widest possible text with TextWidth into panelWidths_,
 * and StatusRows, MinimumWidth and PlacePanels all read those widths. So SizePanels must run
 * before them, and again whenever the panels' font or the kind can have changed.
 */
#include "analyser/forms/LAToolBars.h"
#include "analyser/core/AnalyserMessages.h"
#include "common/forms/QtText.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <string>
#include <vector>

namespace orlo {

namespace {

// The gap in pixels before each panel and at both ends of a row. StatusRows and MinimumWidth count
// it the same way PlacePanels steps x, so the three agree on what fits.
constexpr int PanelSpacing = 2;
// Panels 0..4 (status and marks) form the first row, 5..8 (measures) the
// second, when one row is too narrow for all.
constexpr int FirstMeasurePanel = 5;
// The longest time a panel shows: 4096 records of the longest stamp
// difference (80000h ticks) at 5 ns.
const char *const WidestTime = "10,737,418,240ns";

// A 20 by 20 transparent pixmap drawn for the button at index which, in the constructor's order (0
// settings to 5 zoom all). Any other index gives a blank icon.
QIcon ToolIcon(int which)
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    switch (which) {
    case 0: // settings: a small trace with a trigger edge
        p.setPen(QPen(QColor(0, 0, 128), 2));
        p.drawPolyline(QPolygon({QPoint(2, 15), QPoint(8, 15), QPoint(8, 5), QPoint(14, 5), QPoint(14, 15),
                                 QPoint(18, 15)}));
        break;
    case 1: // run
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 150, 0));
        p.drawPolygon(QPolygon({QPoint(5, 3), QPoint(16, 10), QPoint(5, 17)}));
        break;
    case 2: // stop
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 0, 0));
        p.drawRect(5, 5, 10, 10);
        break;
    case 3:
    case 4: // zoom in, zoom out
        p.setPen(QPen(Qt::black, 2));
        p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
        p.drawLine(12, 12, 18, 18);
        p.drawLine(5, 8, 11, 8);
        // Zoom in adds the vertical stroke that turns the minus into a plus.
        if (which == 3)
            p.drawLine(8, 5, 8, 11);
        break;
    case 5: // zoom all
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(2, 10, 18, 10);
        p.drawLine(2, 6, 2, 14);
        p.drawLine(18, 6, 18, 14);
        break;
    }
    return QIcon(pm);
}

// Every status panel gets the same sunken frame, and TextWidth copies that frame when measuring,
// so the measured width includes it.
QLabel *Panel(QWidget *parent, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return l;
}

} // namespace

// The width a label needs to show text whole, and a little room. Measured
// on a bare label of the same font, frame and margins: the label's own size
// hint never falls below its minimum width, which is what this measure gave
// it before, so each new measure there would add the room once more.
int TextWidth(QLabel *l, const QString &text)
{
    // An unparented label on the stack, destroyed on return, so measuring never touches the
    // visible panel's size or layout.
    QLabel probe;
    probe.setFont(l->font());
    probe.setFrameStyle(l->frameStyle());
    probe.setLineWidth(l->lineWidth());
    probe.setMargin(l->margin());
    probe.setIndent(l->indent());
    probe.setText(text);
    // The 4 pixels are the room. For example, a hint width of 96 gives 100.
    return probe.sizeHint().width() + 4;
}

// ---- ToolBar1 ----

TLAButtonBar::TLAButtonBar(TAnalyserProgram &program, QWidget *parent) : QWidget(parent), Program(program)
{
    setObjectName("ToolBar1");
    auto *t1 = new QHBoxLayout(this);
    t1->setContentsMargins(2, 1, 2, 1);
    t1->setSpacing(1);
    // These two arrays and ToolIcon's cases are indexed together, so the six entries must keep the
    // same order in all three.
    QToolButton **buttons[6] = {&bSetLA, &bRunLA, &bStopLA, &bZoomIn, &bZoomOut, &bZoomAll};
    const char *names[6] = {"bSetLA", "bRunLA", "bStopLA", "bZoomIn", "bZoomOut", "bZoomAll"};
    for (int i = 0; i < 6; ++i) {
        *buttons[i] = new QToolButton(this);
        (*buttons[i])->setObjectName(names[i]);
        (*buttons[i])->setIcon(ToolIcon(i));
        (*buttons[i])->setAutoRaise(true);
        t1->addWidget(*buttons[i]);
    }
    // The stretch keeps the buttons packed at the left however wide the bar is.
    t1->addStretch();
}

void TLAButtonBar::SetCaptions()
{
    auto msg = [this](uint16_t n) { return Q(Program.Msg(n)); };
    // The generator kind gets generator texts for settings, run and stop; every other kind gets
    // the analyser's.
    if (Program.A.IsWGKind()) {
        bSetLA->setToolTip(msg(AnalyserMsgOrloGeneratorSetting));
        bStopLA->setToolTip(msg(AnalyserMsgStopOrloGenerate));
        bRunLA->setToolTip(msg(AnalyserMsgRunOrloGenerate));
    } else {
        bSetLA->setToolTip(msg(AnalyserMsgLogicAnalyzerSetting));
        bStopLA->setToolTip(msg(AnalyserMsgStopLa));
        bRunLA->setToolTip(msg(AnalyserMsgRunLa));
    }
    bZoomIn->setToolTip(msg(AnalyserMsgZoomIn));
    bZoomOut->setToolTip(msg(AnalyserMsgZoomOut));
    bZoomAll->setToolTip(msg(AnalyserMsgZoomAll));
}

void TLAButtonBar::UpdateRunStopButtons()
{
    // The analyser decides the state; the bar only mirrors it.
    const TAnalyser::ButtonState s = Program.A.UpdateRunStopButtons();
    bRunLA->setEnabled(s.Run);
    bStopLA->setEnabled(s.Stop);
}

// ---- ToolBar2 ----

TLAStatusBar::TLAStatusBar(TAnalyserProgram &program, const TLAView &view, QWidget *parent)
    : QWidget(parent), Program(program), View(view)
{
    // The panels are placed by PlacePanels, in one row or two.
    setObjectName("ToolBar2");
    sCOND = Panel(this, "sCOND");
    sDELAY = Panel(this, "sDELAY");
    M0Bar = Panel(this, "M0Bar");
    M1Bar = Panel(this, "M1Bar");
    M0M1Bar = Panel(this, "M0M1Bar");
    UpBar = Panel(this, "UpBar");
    WidthBar = Panel(this, "WidthBar");
    PeriodBar = Panel(this, "PeriodBar");
    FreqBar = Panel(this, "FreqBar");
}

std::array<QLabel *, 9> TLAStatusBar::StatusPanels() const
{
    return {sCOND, sDELAY, M0Bar, M1Bar, M0M1Bar, UpBar, WidthBar, PeriodBar, FreqBar};
}

// With nine widths of 50, single is 4 + 9 × 52 = 472. A width of 472 gives one row, and 471 gives
// two.
int TLAStatusBar::StatusRows(int width) const
{
    int single = 2 * PanelSpacing;
    for (int w : panelWidths_)
        single += w + PanelSpacing;
    return single <= width ? 1 : 2;
}

void TLAStatusBar::SizePanels()
{
    // Each panel is as wide as the longest text it can show, in the
    // window's font and the kind's texts.
    const std::string t = WidestTime;
    // Condition and delay show dashes or a count up to 65536; the generator kind can also show a
    // time in them.
    std::vector<std::string> cond = {"C:------", "C:65536"}, delay = {"D:------", "D:65536"};
    if (Program.A.IsWGKind()) {
        cond.push_back("C:" + t);
        delay.push_back("D:" + t);
    }
    // Indexed in StatusPanels' order, so reordering either one gives panels the wrong widths.
    const std::vector<std::string> texts[9] = {cond,           delay,     {"M0: " + t},     {"M1: " + t},
                                               {"dM: -" + t},  {"C:4096"}, {"W: " + t},      {"P: " + t},
                                               {"F:200,000,000 Hz"}};
    const auto panels = StatusPanels();
    // Each panel takes the widest of its candidate texts.
    for (size_t i = 0; i < panels.size(); ++i) {
        int w = 0;
        for (const auto &text : texts[i])
            w = std::max(w, TextWidth(panels[i], Q(text)));
        panelWidths_[i] = w;
    }
}

// Panels before FirstMeasurePanel go in row A and the rest in row B. Each row's sum starts with
// one gap, and the wider row gets the closing gap. For example, five panels of 50 give 2 + 5 × 52
// = 262, four of 60 give 250, and the result is 264.
int TLAStatusBar::MinimumWidth() const
{
    int rowA = PanelSpacing, rowB = PanelSpacing;
    for (size_t i = 0; i < panelWidths_.size(); ++i)
        (int(i) < FirstMeasurePanel ? rowA : rowB) += panelWidths_[i] + PanelSpacing;
    return std::max(rowA, rowB) + PanelSpacing;
}

void TLAStatusBar::PlacePanels(int rows)
{
    const auto panels = StatusPanels();
    for (size_t i = 0, x = PanelSpacing, y = 0; i < panels.size(); ++i) {
        // With two rows, the first measure panel starts again at the left margin, one row lower.
        // With one row, x simply keeps growing.
        if (rows == 2 && int(i) == FirstMeasurePanel) {
            x = PanelSpacing;
            y += RowHeight;
        }
        // One pixel is kept above and below inside each 22-pixel row, so panels are 20 tall.
        panels[i]->setGeometry(int(x), int(y) + 1, panelWidths_[i], RowHeight - 2);
        x += size_t(panelWidths_[i] + PanelSpacing);
    }
}

void TLAStatusBar::SetCaptions()
{
    auto msg = [this](uint16_t n) { return Q(Program.Msg(n)); };
    // Only the analyser and generator kinds use these two panels; any other kind clears their
    // hints.
    if (Program.A.IsLAKind()) {
        sCOND->setToolTip(msg(AnalyserMsgConditionCounter));
        sDELAY->setToolTip(msg(AnalyserMsgLaMemory));
    } else if (Program.A.IsWGKind()) {
        sCOND->setToolTip(msg(AnalyserMsgCurrentPosition));
        sDELAY->setToolTip(msg(AnalyserMsgGeneratorLength));
    } else {
        sCOND->setToolTip({});
        sDELAY->setToolTip({});
    }
    UpBar->setToolTip(msg(AnalyserMsgChangeCounter));
    WidthBar->setToolTip(msg(AnalyserMsgWidth));
    PeriodBar->setToolTip(msg(AnalyserMsgPeriod));
    FreqBar->setToolTip(msg(AnalyserMsgFrequency));
}

void TLAStatusBar::ShowStatusPanels()
{
    sCOND->setText(Q(Program.ConditionPanel()));
    sDELAY->setText(Q(Program.DelayPanel()));
}

void TLAStatusBar::ShowMarks()
{
    M1Bar->setText(Q(View.M1Text()));
    M0Bar->setText(Q(View.M0Text()));
    M0M1Bar->setText(Q(View.DeltaText()));
}

void TLAStatusBar::DrawLAStr()
{
    // Before the first drawing the measurement panels keep whatever text they had.
    if (!View.Drawn())
        return;
    // Indices 0 to 3 are count, width, period and frequency, shown with the same letter prefixes
    // that SizePanels measured.
    const auto &t = Program.A.Capture.MeasureTexts;
    UpBar->setText(Q("C:" + t[0]));
    WidthBar->setText(Q("W:" + t[1]));
    PeriodBar->setText(Q("P:" + t[2]));
    FreqBar->setText(Q("F:" + t[3]));
}

} // namespace orlo
