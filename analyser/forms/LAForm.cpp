#include "analyser/forms/LAForm.h"

#include "analyser/core/Generator.h"
#include "analyser/core/LAFile.h"
#include "common/Prompt.h"
#include "common/forms/Guarded.h"
#include "common/forms/Scrollbar32.h"
#include "common/forms/SharedDialogs.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

#include <exception>
#include <filesystem>
#include <iostream>

namespace orlo {

namespace {

QString Q(const std::string &s) { return QString::fromStdString(s); }

QColor FromBgr(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

constexpr int ToolBar1Height = 30;
constexpr int StatusRowHeight = 22; // one row of status panels
constexpr int ToolBar3Height = 26;
constexpr int PanelSpacing = 2;
// Panels 0..4 (status and marks) form the first row, 5..8 (measures) the
// second, when one row is too narrow for all.
constexpr int FirstMeasurePanel = 5;
// The longest time a panel shows: 4096 records of the longest stamp
// difference (80000h ticks) at 5 ns.
const char *const WidestTime = "10,737,418,240ns";
// The trace area shows the eight channels of a group (rows of 20 pixels
// below the 25 of the marks) and its frame.
constexpr int MinTraceHeight = 25 + 8 * 20 + 15;
const QColor Silver(0xC0, 0xC0, 0xC0);

// The outline of the rectangle from (x1, y1) to (x2, y2), right and bottom
// edges excluded.
void FrameRect(QPainter &p, int x1, int y1, int x2, int y2)
{
    if (x2 - 1 < x1 || y2 - 1 < y1)
        return;
    p.drawLine(x1, y1, x2 - 1, y1);
    p.drawLine(x1, y2 - 1, x2 - 1, y2 - 1);
    p.drawLine(x1, y1, x1, y2 - 1);
    p.drawLine(x2 - 1, y1, x2 - 1, y2 - 1);
}

// A line from (x1, y1) up to but not including (x2, y2), for the vertical
// and horizontal strokes of the marks.
void LineTo(QPainter &p, int x1, int y1, int x2, int y2)
{
    if (x1 == x2 && y1 != y2)
        p.drawLine(x1, y1, x2, y2 > y1 ? y2 - 1 : y2 + 1);
    else if (y1 == y2 && x1 != x2)
        p.drawLine(x1, y1, x2 > x1 ? x2 - 1 : x2 + 1, y2);
    else
        p.drawLine(x1, y1, x2, y2);
}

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

QLabel *Panel(QWidget *parent, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return l;
}

// The width a label needs to show text whole (its size hint with that text,
// and a little room).
int TextWidth(QLabel *l, const QString &text)
{
    const QString shown = l->text();
    l->setText(text);
    const int width = l->sizeHint().width() + 4;
    l->setText(shown);
    return width;
}

} // namespace

// ---- trace view ----

TTraceView::TTraceView(TLAForm &form) : QWidget(&form), form_(form)
{
    setObjectName("DrawBmp");
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TTraceView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, form_.TraceBitmap);
    if (form_.DragBusy()) {
        p.setPen(QPen(Qt::red, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(QPoint(form_.BoxStartX, form_.BoxStartY), QPoint(form_.BoxEndX, form_.BoxEndY)).normalized());
    }
}

void TTraceView::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    form_.DrawBmpMouseMove(pos.x(), pos.y(), e->buttons(), e->modifiers());
}

void TTraceView::mousePressEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    form_.FormMouseDown(pos.x(), pos.y(), e->button(), e->buttons());
}

void TTraceView::mouseReleaseEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    form_.FormMouseUp(pos.x(), pos.y());
}

void TTraceView::mouseDoubleClickEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    form_.FormDblClick(pos.x(), pos.y());
}

void TTraceView::contextMenuEvent(QContextMenuEvent *e)
{
    std::unique_ptr<QMenu> menu(form_.PopupMenu(e->pos().x(), e->pos().y()));
    menu->exec(e->globalPos());
}

// ---- the form ----

TLAForm::TLAForm(TAnalyserProgram &program, QWidget *parent)
    : QWidget(parent), Program(program), A(program.A), View(program.A), Runner(RunDialogModally)
{
    setObjectName("LAForm");
    Program.Window = this;

    DrawBmp = new TTraceView(*this);

    ToolBar1 = new QWidget(this);
    ToolBar1->setObjectName("ToolBar1");
    auto *t1 = new QHBoxLayout(ToolBar1);
    t1->setContentsMargins(2, 1, 2, 1);
    t1->setSpacing(1);
    QToolButton **buttons[6] = {&bSetLA, &bRunLA, &bStopLA, &bZoomIn, &bZoomOut, &bZoomAll};
    const char *names[6] = {"bSetLA", "bRunLA", "bStopLA", "bZoomIn", "bZoomOut", "bZoomAll"};
    for (int i = 0; i < 6; ++i) {
        *buttons[i] = new QToolButton(ToolBar1);
        (*buttons[i])->setObjectName(names[i]);
        (*buttons[i])->setIcon(ToolIcon(i));
        (*buttons[i])->setAutoRaise(true);
        t1->addWidget(*buttons[i]);
    }
    t1->addStretch();
    HBar = new TScrollbar32(Qt::Horizontal, this);
    HBar->setObjectName("HBar");
    HBar->SetMax(TLAView::HBarMax);
    HBar->SetLargeChange(30000);
    HBar->SetPageSize(1);

    // The panels are placed by FormResize, in one row or two.
    ToolBar2 = new QWidget(this);
    ToolBar2->setObjectName("ToolBar2");
    sCOND = Panel(ToolBar2, "sCOND");
    sDELAY = Panel(ToolBar2, "sDELAY");
    M0Bar = Panel(ToolBar2, "M0Bar");
    M1Bar = Panel(ToolBar2, "M1Bar");
    M0M1Bar = Panel(ToolBar2, "M0M1Bar");
    UpBar = Panel(ToolBar2, "UpBar");
    WidthBar = Panel(ToolBar2, "WidthBar");
    PeriodBar = Panel(ToolBar2, "PeriodBar");
    FreqBar = Panel(ToolBar2, "FreqBar");

    ToolBar3 = new QWidget(this);
    ToolBar3->setObjectName("ToolBar3");
    auto *t3 = new QHBoxLayout(ToolBar3);
    t3->setContentsMargins(2, 0, 2, 0);
    t3->setSpacing(2);
    MakePenImages();
    for (int n = 0; n < 8; ++n) {
        LP[n] = new QLabel(ToolBar3);
        LP[n]->setObjectName(QString("LP%1").arg(n));
        LP[n]->setFixedSize(10, 20);
        t3->addWidget(LP[n]);
    }
    t3->addSpacing(6);
    sLPSel = new QLabel(ToolBar3);
    sLPSel->setObjectName("sLPSel");
    LPSel = new QComboBox(ToolBar3);
    LPSel->setObjectName("LPSel");
    for (int n = 0; n < 8; ++n)
        LPSel->addItem(QString::number(n));
    LPSel->setCurrentIndex(7);
    ResetBtn = new QPushButton(ToolBar3);
    ResetBtn->setObjectName("ResetBtn");
    Counter = new QLabel(ToolBar3);
    Counter->setObjectName("Counter");
    Frequence = new QLabel(ToolBar3);
    Frequence->setObjectName("Frequence");
    Volt = new QLabel(ToolBar3);
    Volt->setObjectName("Volt");
    t3->addWidget(sLPSel);
    t3->addWidget(LPSel);
    t3->addWidget(ResetBtn);
    t3->addSpacing(10);
    t3->addWidget(Counter);
    t3->addSpacing(10);
    t3->addWidget(Frequence);
    t3->addSpacing(10);
    t3->addWidget(Volt);
    t3->addStretch();

    connect(bSetLA, &QToolButton::clicked, this, Guard([this] { bSetLAClick(); }));
    connect(bRunLA, &QToolButton::clicked, this, Guard([this] { bRunLAClick(); }));
    connect(bStopLA, &QToolButton::clicked, this, Guard([this] { bStopLAClick(); }));
    connect(bZoomIn, &QToolButton::clicked, this, Guard([this] { bZoomInClick(); }));
    connect(bZoomOut, &QToolButton::clicked, this, Guard([this] { bZoomOutClick(); }));
    connect(bZoomAll, &QToolButton::clicked, this, Guard([this] { bZoomAllClick(); }));
    connect(HBar, &TScrollbar32::Change, this, Guard([this] { HBarChange(); }));
    connect(LPSel, &QComboBox::currentTextChanged, this, Guard([this] { LPSelChange(); }));
    connect(ResetBtn, &QPushButton::clicked, this, Guard([this] { ResetBtnClick(); }));

    TimerLP = new QTimer(this);
    TimerLP->setSingleShot(true);
    connect(TimerLP, &QTimer::timeout, this, Guard([this] { TimerLPTimer(); }));

    // FormCreate.
    View.LabelWidth = 88;
    View.ClearMeasures();
    SizePanels();
    resize(std::max(880, minimumWidth()), 250 + ToolBar1Height + StatusRowHeight + ToolBar3Height + 1);
    FormResize();
    ShowLogicPen();
    ShowBlankPens(); // no pod yet
    UpdateRunStopButtons();
    SetLACaptions(false);
}

TLAForm::~TLAForm()
{
    if (Program.Window == this)
        Program.Window = nullptr;
}

void TLAForm::MakePenImages()
{
    // States 0..4 of a pen input and the blank image 5.
    for (int i = 0; i < 6; ++i) {
        QPixmap pm(10, 20);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        switch (i) {
        case 0: // low
            p.fillRect(1, 12, 8, 7, QColor(0, 128, 0));
            break;
        case 1: // high
            p.fillRect(1, 1, 8, 7, QColor(220, 0, 0));
            break;
        case 2: // pulses
            p.setPen(QColor(0, 0, 160));
            p.drawPolyline(QPolygon({QPoint(0, 15), QPoint(2, 15), QPoint(2, 4), QPoint(5, 4), QPoint(5, 15),
                                     QPoint(7, 15), QPoint(7, 4), QPoint(9, 4)}));
            break;
        case 3: // floating
            p.setPen(QColor(128, 128, 128));
            p.drawLine(0, 10, 9, 10);
            p.drawLine(0, 9, 9, 9);
            break;
        case 4: // active
            p.fillRect(1, 1, 8, 18, QColor(230, 200, 0));
            break;
        default:
            break;
        }
        LPImageList[i] = pm;
    }
}

void TLAForm::SetPen(int n, int image, bool opaque)
{
    LP[n]->setAutoFillBackground(opaque);
    LP[n]->setPixmap(LPImageList[std::clamp(image, 0, 5)]);
}

void TLAForm::StartPolling() { TimerLP->start(200); }

void TLAForm::TimerLPTimer()
{
    int next = 600;
    try {
        next = Program.Tick();
    } catch (const std::exception &e) {
        std::cerr << "Tessio: poll failed: " << e.what() << "\n";
    }
    TimerLP->start(next);
}

void TLAForm::resizeEvent(QResizeEvent *) { FormResize(); }

std::array<QLabel *, 9> TLAForm::StatusPanels() const
{
    return {sCOND, sDELAY, M0Bar, M1Bar, M0M1Bar, UpBar, WidthBar, PeriodBar, FreqBar};
}

int TLAForm::StatusRows(int width) const
{
    int single = 2 * PanelSpacing;
    for (int w : panelWidths_)
        single += w + PanelSpacing;
    return single <= width ? 1 : 2;
}

void TLAForm::SizePanels()
{
    // Each panel is as wide as the longest text it can show, in the
    // window's font and the kind's texts.
    const std::string t = WidestTime;
    std::vector<std::string> cond = {"C:------", "C:65536"}, delay = {"D:------", "D:65536"};
    if (A.IsWGKind()) {
        cond.push_back("C:" + t);
        delay.push_back("D:" + t);
    }
    const std::vector<std::string> texts[9] = {cond,           delay,     {"M0: " + t},     {"M1: " + t},
                                               {"dM: -" + t},  {"C:4096"}, {"W: " + t},      {"P: " + t},
                                               {"F:200,000,000 Hz"}};
    const auto panels = StatusPanels();
    for (size_t i = 0; i < panels.size(); ++i) {
        int w = 0;
        for (const auto &text : texts[i])
            w = std::max(w, TextWidth(panels[i], Q(text)));
        panelWidths_[i] = w;
    }
    // The pen row: its captions in the language, with long values.
    Counter->setMinimumWidth(TextWidth(Counter, Q(Msg(1712) + ": 9,999,999,999")));
    Frequence->setMinimumWidth(TextWidth(Frequence, Q(Msg(1713) + ": 200,000,000 Hz")));
    Volt->setMinimumWidth(TextWidth(Volt, Q(Msg(1714) + ":     9.99V")));
    // The smallest window in which the panels fit in two rows, the pen row
    // and the tool buttons with a usable scroll bar fit, and the trace area
    // shows a whole group.
    int rowA = PanelSpacing, rowB = PanelSpacing;
    for (size_t i = 0; i < panels.size(); ++i)
        (int(i) < FirstMeasurePanel ? rowA : rowB) += panelWidths_[i] + PanelSpacing;
    const int width = std::max({rowA + PanelSpacing, rowB + PanelSpacing, ToolBar3->sizeHint().width(),
                                ToolBar1->sizeHint().width() + 80}) + 1;
    setMinimumSize(width, ToolBar1Height + 2 * StatusRowHeight + ToolBar3Height + MinTraceHeight + 1);
}

void TLAForm::FormResize()
{
    const int w = width(), h = height();
    const int rows = StatusRows(w - 1);
    const int toolBar2Height = rows * StatusRowHeight;
    const int bars = ToolBar1Height + toolBar2Height + ToolBar3Height;
    const int bw = std::max(w - 1, 16), bh = std::max(h - bars - 1, 40);
    ToolBar3->setGeometry(0, h - ToolBar3Height, w - 1, ToolBar3Height);
    ToolBar2->setGeometry(0, h - ToolBar3Height - toolBar2Height, w - 1, toolBar2Height);
    const auto panels = StatusPanels();
    for (size_t i = 0, x = PanelSpacing, y = 0; i < panels.size(); ++i) {
        if (rows == 2 && int(i) == FirstMeasurePanel) {
            x = PanelSpacing;
            y += StatusRowHeight;
        }
        panels[i]->setGeometry(int(x), int(y) + 1, panelWidths_[i], StatusRowHeight - 2);
        x += size_t(panelWidths_[i] + PanelSpacing);
    }
    const int toolBar1Width = std::min(ToolBar1->sizeHint().width(), w / 2);
    const int t1y = h - bars;
    ToolBar1->setGeometry(0, t1y, toolBar1Width, ToolBar1Height);
    const int barHeight = HBar->sizeHint().height();
    HBar->setGeometry(toolBar1Width + 1, t1y + (ToolBar1Height - barHeight) / 2, std::max(w - toolBar1Width - 2, 10),
                      barHeight);
    if (TraceBitmap.width() != bw || TraceBitmap.height() != bh)
        TraceBitmap = QImage(bw, bh, QImage::Format_RGB32);
    DrawBmp->setGeometry(0, 0, bw, bh);
    View.Resize(bw, bh);
    {
        // Setting the bar from code must not move the window start.
        const QSignalBlocker block(HBar);
        HBar->SetPageSize(View.HBarPageSize());
        HBar->SetPosition(View.HBarPosition());
        HBar->SetLargeChange(View.HBarLargeChange());
    }
    DrawBmpPaint();
}

void TLAForm::DrawBmpPaint()
{
    if (TraceBitmap.isNull())
        return;
    QPainter p(&TraceBitmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    // The picture's texts are a point smaller than the tool bars' so that
    // "name: 0" fits the label column.
    QFont small = font();
    small.setPointSizeF(std::max(small.pointSizeF() - 1, 6.0));
    p.setFont(small);
    const int w = TraceBitmap.width(), h = TraceBitmap.height();
    p.fillRect(0, 0, w, h, Silver);
    if (View.Drawn()) {
        p.setPen(Qt::black);
        FrameRect(p, 0, 0, w, h);
        p.setPen(Qt::white);
        FrameRect(p, 1, 1, w - 1, h - 1);
        p.setPen(Qt::black);
        FrameRect(p, View.LabelWidth - 1, 19, w - 8, View.GridRows() * 10 + 21);
        DrawMarks(p);
        DrawTraces(p);
    }
    p.end();
    DrawBmp->update();
}

void TLAForm::DrawMarks(QPainter &p)
{
    View.UpdateMarks();
    const int bottom = View.GridRows() * 10 + 20;
    for (int i = 0; i < 3; ++i) {
        const TMarkBox &m = View.Marks[i];
        if (!m.Visible)
            continue;
        const QColor colour = FromBgr(m.Colour);
        p.setPen(colour);
        FrameRect(p, m.Left, m.Top, m.Right, m.Bottom);
        const int x = m.Column + View.LabelWidth;
        LineTo(p, x, 20, x, bottom);
        const QString text = i == 0 ? "M0" : i == 1 ? "M1" : Q(View.ThirdMarkText());
        const int left = i == 2 ? m.Left + 1 : m.Left + 2;
        p.drawText(QRect(left, m.Top + 1, m.Right - left, 14), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   text);
    }
}

void TLAForm::DrawTraces(QPainter &p)
{
    const QFontMetrics fm(p.font());
    const int textHeight = fm.height();
    p.setClipRect(QRect(QPoint(3, 20), QPoint(View.LabelWidth + 10 * View.GridCols() - 1, 10 * View.GridRows() + 19)));
    const std::vector<int64_t> times = View.ColumnTimes();
    View.LayoutGroups();
    const uint8_t valueAtM1 = View.ValueAt(A.Capture.M1);
    auto label = [&](int b, const QString &text, const QColor &colour) {
        p.save();
        const QRect r(QPoint(20, b - 14), QPoint(View.LabelWidth - 2, b - 14 + textHeight - 1));
        p.setClipRect(r, Qt::IntersectClip);
        p.setFont(LabelFont(p.font(), text, r.width()));
        p.setPen(colour);
        p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        p.restore();
    };
    const TChannelGroup &group = A.Channels[0];
    if (group.Collapsed) {
        const int b = View.BusBaseline();
        const QColor colour = FromBgr(View.BusColour());
        p.setPen(colour);
        const std::vector<TBusCell> cells = TLAView::BusCells(View.BusStates(times));
        int x = View.LabelWidth;
        for (size_t i = 0; i < cells.size(); ++i) {
            const int w = i == 0 ? 4 : 8;
            if (!cells[i].Changing) {
                p.drawLine(x, b, x + w, b);
                p.drawLine(x, b - 14, x + w, b - 14);
            } else if (i == 0) {
                p.drawPolyline(QPolygon({QPoint(x, b - 7), QPoint(x + 2, b), QPoint(x + 4, b)}));
                p.drawPolyline(QPolygon({QPoint(x, b - 7), QPoint(x + 2, b - 14), QPoint(x + 4, b - 14)}));
            } else {
                p.drawPolyline(QPolygon({QPoint(x, b), QPoint(x + 2, b), QPoint(x + 6, b - 14), QPoint(x + 8, b - 14)}));
                p.drawPolyline(QPolygon({QPoint(x, b - 14), QPoint(x + 2, b - 14), QPoint(x + 6, b), QPoint(x + 8, b)}));
            }
            x += w;
        }
        for (const TBusLabel &l : View.BusLabels(cells, fm.horizontalAdvance("EE"))) {
            const QString text = QString("%1").arg(l.Value, 2, 16, QChar('0')).toUpper();
            const int tw = fm.horizontalAdvance(text);
            p.drawText(QRect(l.CentreX - tw / 2, b - fm.height(), tw + 2, fm.height()),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        }
        label(b, Q(View.GroupName()) + ": " + QString("%1").arg(valueAtM1, 2, 16, QChar('0')).toUpper(), colour);
    } else {
        for (int n = 7; n >= View.FirstChannel(); --n) {
            const int b = View.ChannelBaseline(n);
            const QColor colour = FromBgr(View.ChannelColour(n));
            const std::vector<TPoint> points = View.ChannelPolyline(View.ChannelStates(n, times), b);
            if (!points.empty()) {
                QPolygon poly;
                for (const TPoint &pt : points)
                    poly << QPoint(pt.X, pt.Y);
                p.setPen(colour);
                p.drawPolyline(poly);
            }
            label(b, Q(View.ChannelName(n)) + ((valueAtM1 >> n) & 1 ? ": 1" : ": 0"), colour);
        }
    }
    p.setClipping(false);
    M1Bar->setText(Q(View.M1Text()));
    M0Bar->setText(Q(View.M0Text()));
    M0M1Bar->setText(Q(View.DeltaText()));
}

QFont TLAForm::LabelFont(const QFont &font, const QString &text, int width)
{
    // Smaller, down to 6 points, until the name and its level fit.
    QFont f = font;
    while (QFontMetrics(f).horizontalAdvance(text) > width && f.pointSizeF() > 6.0)
        f.setPointSizeF(std::max(f.pointSizeF() - 0.5, 6.0));
    return f;
}

void TLAForm::DrawLAStr()
{
    if (!View.Drawn())
        return;
    const auto &t = A.Capture.MeasureTexts;
    UpBar->setText(Q("C:" + t[0]));
    WidthBar->setText(Q("W:" + t[1]));
    PeriodBar->setText(Q("P:" + t[2]));
    FreqBar->setText(Q("F:" + t[3]));
}

// ---- mouse ----

void TLAForm::DrawBmpMouseMove(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys)
{
    // The measurement is of the point where the mouse was before this move.
    View.MeasureAt(LastX, LastY);
    DrawLAStr();
    DrawBmp->setCursor(std::abs(x - View.LabelWidth) < 2 && y > 20 ? Qt::SplitHCursor : Qt::ArrowCursor);
    if (buttons == Qt::LeftButton && keys == Qt::NoModifier) {
        if (MarginDrag) {
            View.DragMargin(x, LastX);
            FormResize();
        } else if (MarkDrag) {
            View.DragMark(MarkIndex, x, LastX);
            DrawBmpPaint();
        } else if (Program.DragBusy && View.InTraceArea(x, y)) {
            BoxEndX = x;
            BoxEndY = y;
            DrawBmp->update();
        }
    }
    LastX = x;
    LastY = y;
}

void TLAForm::FormMouseDown(int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    if (button != Qt::LeftButton || buttons != Qt::LeftButton)
        return;
    MarkDrag = false;
    if (std::abs(x - View.LabelWidth) <= 1 && y > 20) {
        MarginDrag = true;
    } else if (View.InTraceArea(x, y)) {
        BoxStartX = BoxEndX = x;
        BoxStartY = BoxEndY = y;
        Program.DragBusy = true;
        DrawBmp->update();
    } else {
        const int mark = View.MarkBoxAt(x, y);
        if (mark >= 0) {
            MarkDrag = true;
            MarkIndex = mark;
        }
    }
}

void TLAForm::FormMouseUp(int, int)
{
    if (MarkDrag) {
        MarkDrag = false;
        DrawBmpPaint();
    }
    MarginDrag = false;
    if (Program.DragBusy) {
        View.ZoomBox(BoxStartX, BoxEndX);
        Program.DragBusy = false;
        FormResize();
    }
}

void TLAForm::FormDblClick(int x, int y)
{
    LastX = x;
    LastY = y;
    const int g = View.GroupLabelAt(x, y);
    if (g >= 0) {
        View.ToggleGroup(g);
        DrawBmpPaint();
    }
}

QMenu *TLAForm::PopupMenu(int x, int y)
{
    LastX = x;
    LastY = y;
    auto *menu = new QMenu(this);
    menu->setObjectName("PopupMenu1");
    auto item = [this](QMenu *m, const char *name, const std::string &text, void (TLAForm::*handler)()) {
        QAction *action = m->addAction(Q(text));
        action->setObjectName(name);
        if (handler)
            connect(action, &QAction::triggered, this, Guard([this, handler] { (this->*handler)(); }));
        return action;
    };
    int channel = 7;
    PopupGroup = View.PopupGroupAt(x, y, channel);
    if (PopupGroup >= 0) {
        const TChannelGroup &g = A.Channels[PopupGroup];
        item(menu, "E_C_Bus", Msg(g.Collapsed ? 612 : 613) + ": " + View.GroupName(), &TLAForm::E_C_BusClick);
        if (!g.Collapsed) {
            PopupChannel = channel;
            if (g.Renamable || A.IsWGKind())
                item(menu, "Modify1", Msg(983) + ": " + View.ChannelName(PopupChannel), &TLAForm::Modify1Click);
        }
        menu->addSeparator();
    }
    item(menu, "SetM01", Msg(979), &TLAForm::SetM01Click);
    QMenu *go = menu->addMenu(Q(Msg(980)));
    go->setObjectName("GotoM01");
    item(go, "trig1", Msg(A.IsWGKind() ? 1033 : 981), &TLAForm::trig1Click);
    item(go, "m01", Msg(982), &TLAForm::m01Click);
    menu->addSeparator();
    item(menu, "TimeBase1", Msg(A.IsWGKind() ? 1010 : 945) + "...", &TLAForm::bSetLAClick);
    item(menu, "LoadFile1", Msg(986), &TLAForm::LoadFile1Click);
    item(menu, "SaveFile1", Msg(987), &TLAForm::SaveFile1Click);
    if (!A.IsWGKind()) {
        QMenu *backup = menu->addMenu(Q(Msg(989)));
        backup->setObjectName("Backup1");
        item(backup, "a1", Msg(990) + ": " + A.Channels[0].Name, nullptr); // has no effect
    }
    menu->addSeparator();
    QAction *onTop = item(menu, "StayOnTop", Msg(780), &TLAForm::StayOnTopClick);
    onTop->setCheckable(true);
    onTop->setChecked(stayOnTop_);
    return menu;
}

// ---- commands ----

void TLAForm::bZoomInClick()
{
    View.ZoomIn();
    FormResize();
}

void TLAForm::bZoomOutClick()
{
    View.ZoomOut();
    FormResize();
}

void TLAForm::bZoomAllClick()
{
    View.ZoomAll();
    FormResize();
}

void TLAForm::HBarChange()
{
    View.HBarChange(HBar->Position());
    DrawBmpPaint();
}

void TLAForm::SetM01Click()
{
    if (LastX >= View.LabelWidth) {
        A.Capture.M0 = View.ColumnToTime(LastX - View.LabelWidth);
        DrawBmpPaint();
    }
}

void TLAForm::trig1Click()
{
    A.Capture.WinStart = A.Capture.TriggerTime;
    FormResize();
}

void TLAForm::m01Click()
{
    A.Capture.WinStart = A.Capture.M0;
    FormResize();
}

void TLAForm::E_C_BusClick()
{
    View.ToggleGroup(PopupGroup);
    DrawBmpPaint();
}

void TLAForm::Modify1Click()
{
    if (PopupGroup < 0)
        return;
    TChgNForm dialog(this);
    dialog.setWindowTitle(Q(Msg(983) + ": " + View.ChannelName(PopupChannel)));
    dialog.OkBtn->setText(Q(Msg(138)));
    dialog.Cancel->setText(Q(Msg(139)));
    dialog.Label1->setText(Q(Msg(1003)));
    dialog.Edit1->clear();
    dialog.Edit1->setFocus();
    if (Runner(dialog) != QDialog::Accepted)
        return;
    const std::string name = dialog.Edit1->text().toStdString();
    if (!View.Rename(PopupGroup, PopupChannel, name)) {
        Prompt().Message(PromptKind::Error, Msg(983), Msg(1990) + name, BtnOk);
        return;
    }
    DrawBmpPaint();
}

void TLAForm::SaveFile1Click()
{
    FileDialogRequest request;
    request.save = true;
    request.title = Msg(1004);
    request.filter = Msg(1006);
    request.defaultExt = "*.LA";
    const std::optional<std::string> name = Prompt().File(request);
    if (!name)
        return;
    std::error_code ec;
    if (std::filesystem::exists(*name, ec) &&
        Prompt().Message(PromptKind::Confirmation, Msg(987), Msg(127) + *name, BtnYes | BtnNo) != BtnYes)
        return;
    std::string error;
    if (!WriteLAFile(A, *name, &error))
        Prompt().Message(PromptKind::Error, Msg(324), Msg(101) + *name, BtnOk);
}

void TLAForm::LoadFile1Click()
{
    FileDialogRequest request;
    request.title = Msg(1005);
    request.filter = Msg(1006);
    request.defaultExt = "*.LA";
    const std::optional<std::string> name = Prompt().File(request);
    if (!name)
        return;
    std::string error;
    if (ReadLAFile(A, *name, &error) != LAReadResult::Ok) {
        Prompt().Message(PromptKind::Error, Msg(324), Msg(102) + " " + *name, BtnOk);
    } else if (A.IsWGKind()) {
        // The file's pattern, already in this program's time base, becomes
        // the generator's.
        DownloadWG(A);
        ShowWGCur();
        UpdateRunStopButtons();
    } else {
        // The file's LAControl may bring automatic capture, which disables
        // run and stop.
        UpdateRunStopButtons();
    }
    FormResize();
}

void TLAForm::StayOnTopClick()
{
    stayOnTop_ = !stayOnTop_;
    setWindowFlag(Qt::WindowStaysOnTopHint, stayOnTop_);
    show();
}

void TLAForm::bSetLAClick()
{
    if (A.LAKind == 1 || A.LAKind == 2)
        ExecuteTriggerSetting();
    else if (A.LAKind == 3)
        ExecuteWGSetting();
    DrawBmpPaint();
}

void TLAForm::ExecuteTriggerSetting()
{
    TFLASet dialog(A, this);
    dialog.Fill();
    Runner(dialog);
    if (dialog.Outcome == TDialogOutcome::Cancelled)
        return;
    Pod().WriteLAReg(4, A.LAControl);
    if (dialog.Outcome == TDialogOutcome::Start)
        A.StartLA();
    UpdateRunStopButtons();
    DrawBmpPaint();
}

void TLAForm::ExecuteWGSetting()
{
    TWGSet dialog(A, Runner, this);
    dialog.Fill();
    Runner(dialog);
    if (dialog.Outcome == TDialogOutcome::Cancelled)
        return;
    A.WGRunning = false;
    DownloadWG(A);
    ShowWGCur();
    if (dialog.Outcome == TDialogOutcome::Start) {
        Pod().ReadLAReg(4, A.WGStatus);
        if (A.WGStatus & 0x01) {
            Pod().WriteLAReg(4, A.WGControl | 0x02);
            A.WGReply.CurRemaining = 0;
            A.WGReply.CurIndex = 0;
            A.WGPosition = 0;
            A.Capture.TriggerTime = 0;
            ShowWGCur();
        }
        A.StartWG(true);
        A.WGRunning = true;
    }
    UpdateRunStopButtons();
    FormResize();
}

void TLAForm::bRunLAClick()
{
    if (A.IsWGKind()) {
        Pod().ReadLAReg(4, A.WGStatus);
        if (A.WGStatus & 0x01) {
            Pod().WriteLAReg(4, A.WGControl | 0x02);
            A.WGPosition = 0;
            ShowWGCur();
        }
        A.StartWG(true);
        A.WGRunning = true;
    } else if (A.IsLAKind()) {
        A.StartLA();
    } else {
        return;
    }
    UpdateRunStopButtons();
    DrawBmpPaint();
}

void TLAForm::bStopLAClick()
{
    if (A.IsWGKind()) {
        A.StopWG();
        A.WGRunning = false;
        Pod().ReadAnalyserStatus(A.Status);
        TWGPositionReply reply;
        if (Pod().ReadWGPosition(reply))
            ReadWGPosition(A, reply);
        ShowWGCur();
    } else if (A.IsLAKind()) {
        A.ReadCapture();
        UpdateRunStopButtons();
    } else {
        return;
    }
    UpdateRunStopButtons();
    FormResize();
}

void TLAForm::LPSelChange()
{
    const std::string shown = Program.ReadPenPinChoice(LPSel->currentText().toStdString());
    if (LPSel->currentText().toStdString() != shown) {
        const QSignalBlocker block(LPSel);
        LPSel->setCurrentText(Q(shown));
    }
    Program.ResetLogicPen();
}

void TLAForm::ResetBtnClick() { LPSelChange(); }

// ---- IAnalyserWindow ----

void TLAForm::SetLACaptions(bool resetCurMark)
{
    if (resetCurMark)
        View.Marks[2].Column = 0;
    const std::string title = Program.Title();
    if (!title.empty())
        setWindowTitle(Q(title));
    if (A.IsLAKind()) {
        sCOND->setToolTip(Q(Msg(1721)));
        sDELAY->setToolTip(Q(Msg(1722)));
    } else if (A.IsWGKind()) {
        sCOND->setToolTip(Q(Msg(1723)));
        sDELAY->setToolTip(Q(Msg(1724)));
    } else {
        sCOND->setToolTip({});
        sDELAY->setToolTip({});
    }
    UpBar->setToolTip(Q(Msg(1720)));
    WidthBar->setToolTip(Q(Msg(1717)));
    PeriodBar->setToolTip(Q(Msg(1718)));
    FreqBar->setToolTip(Q(Msg(1719)));
    sLPSel->setText(Q(Msg(1710)));
    ResetBtn->setText(Q(Msg(1711)));
    sLPSel->setToolTip(Q(Msg(1715)));
    LPSel->setToolTip(Q(Msg(1715)));
    ResetBtn->setToolTip(Q(Msg(1716)));
    Counter->setToolTip(Q(Msg(1652)));
    Frequence->setToolTip(Q(Msg(1651)));
    Volt->setToolTip(Q(Msg(1650)));
    if (A.IsWGKind()) {
        bSetLA->setToolTip(Q(Msg(838)));
        bStopLA->setToolTip(Q(Msg(1022)));
        bRunLA->setToolTip(Q(Msg(1023)));
    } else {
        bSetLA->setToolTip(Q(Msg(839)));
        bStopLA->setToolTip(Q(Msg(973)));
        bRunLA->setToolTip(Q(Msg(974)));
    }
    bZoomIn->setToolTip(Q(Msg(975)));
    bZoomOut->setToolTip(Q(Msg(976)));
    bZoomAll->setToolTip(Q(Msg(977)));
    DrawLAStr();
    // The texts and the kind decide what the panels and the pen row need.
    SizePanels();
    if (width() < minimumWidth() || height() < minimumHeight())
        resize(std::max(width(), minimumWidth()), std::max(height(), minimumHeight()));
    FormResize();
}

void TLAForm::ShowBlankPens()
{
    for (int n = 0; n < 8; ++n)
        SetPen(n, 5, false);
}

void TLAForm::ShowLogicPen()
{
    if (A.Channels[0].Collapsed) {
        ShowBlankPens();
        SetPen(7, Program.BusPenImage(), true);
    } else {
        for (int n = 0; n < 8; ++n)
            SetPen(n, Program.PenImage(n), true);
    }
    Frequence->setText(Q(Program.FrequencyCaption()));
    Counter->setText(Q(Program.CounterCaption()));
    Volt->setText(Q(Program.VoltCaption()));
}

void TLAForm::ShowStatusPanels()
{
    sCOND->setText(Q(Program.ConditionPanel()));
    sDELAY->setText(Q(Program.DelayPanel()));
}

void TLAForm::UpdateRunStopButtons()
{
    const TAnalyser::ButtonState s = A.UpdateRunStopButtons();
    bRunLA->setEnabled(s.Run);
    bStopLA->setEnabled(s.Stop);
}

void TLAForm::ShowWGCur()
{
    A.Capture.TriggerTime = A.WGPosition;
    DrawBmpPaint();
}

void TLAForm::RefreshLAWindow(bool resetCurMark)
{
    SetLACaptions(resetCurMark);
    DrawBmpPaint();
}

} // namespace orlo
