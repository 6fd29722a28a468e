/*
 * Draws the trace area into the off-screen TraceBitmap and turns mouse input into calls on the
 * view. Redraw paints the background, the frame, the marks and then the traces, emits Drawn when
 * the view is drawn, and schedules a repaint. paintEvent only copies the image and adds the red
 * zoom box while Program.DragBusy is set. The mouse handlers share LastX/LastY, the box corners
 * and the MarkDrag/MarginDrag flags: a press chooses a margin drag, a zoom box or a mark drag,
 * moves carry it on, and a release ends it. Resize must come before Redraw, since an image with no
 * size draws nothing.
 */
#include "analyser/forms/LATraceView.h"
#include "common/forms/QtColour.h"
#include "common/forms/QtText.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace orlo {

namespace {

// The background of the area and of the mark label boxes.
const QColor Silver(0xC0, 0xC0, 0xC0);

// The outline of the rectangle from (x1, y1) to (x2, y2), right and bottom
// edges excluded.
void FrameRect(QPainter &p, int x1, int y1, int x2, int y2)
{
    // An empty or inverted rectangle draws nothing. FrameRect(p, 0, 0, w, h) outlines pixels 0 to
    // w-1 across and 0 to h-1 down.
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
    // Straight strokes stop one pixel short of the end, so (5, 20) to (5, 100) covers 20 to 99.
    // Diagonal strokes and single points are drawn whole.
    if (x1 == x2 && y1 != y2)
        p.drawLine(x1, y1, x2, y2 > y1 ? y2 - 1 : y2 + 1);
    else if (y1 == y2 && x1 != x2)
        p.drawLine(x1, y1, x2 > x1 ? x2 - 1 : x2 + 1, y2);
    else
        p.drawLine(x1, y1, x2, y2);
}

} // namespace

TTraceView::TTraceView(TAnalyserProgram &program, TLAView &view, QWidget *parent)
    : QWidget(parent), Program(program), View(view), A(view.A)
{
    setObjectName("DrawBmp");
    // Tracking delivers moves with no button pressed, which the row measurement needs.
    setMouseTracking(true);
    // paintEvent covers the whole widget with the image, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TTraceView::Resize(int width, int height)
{
    // The image is reallocated only when its size changes; a new image's pixels are undefined
    // until Redraw fills them.
    if (TraceBitmap.width() != width || TraceBitmap.height() != height)
        TraceBitmap = QImage(width, height, QImage::Format_RGB32);
    setGeometry(0, 0, width, height);
}

// ---- drawing ----

void TTraceView::Redraw()
{
    if (TraceBitmap.isNull())
        return;
    QPainter p(&TraceBitmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    // The picture's texts are a point smaller than the tool bars' so that
    // "name: 0" fits the label column.
    QFont small = font();
    // Never smaller than 6 points.
    small.setPointSizeF(std::max(small.pointSizeF() - 1, 6.0));
    p.setFont(small);
    const int w = TraceBitmap.width(), h = TraceBitmap.height();
    p.fillRect(0, 0, w, h, Silver);
    const bool drawn = View.Drawn();
    if (drawn) {
        p.setPen(Qt::black);
        FrameRect(p, 0, 0, w, h);
        p.setPen(Qt::white);
        FrameRect(p, 1, 1, w - 1, h - 1);
        p.setPen(Qt::black);
        // The grid frame runs from the label column's border to 8 pixels from the right edge, and
        // from y 19 down to 10 pixels per grid row plus 21. For example, 20 rows end at 221.
        FrameRect(p, View.LabelWidth - 1, 19, w - 8, View.GridRows() * 10 + 21);
        DrawMarks(p);
        DrawTraces(p);
    }
    // The painter must end before Drawn's receivers or the repaint read the image.
    p.end();
    if (drawn)
        emit Drawn();
    update();
}

void TTraceView::DrawMarks(QPainter &p)
{
    // The boxes are recomputed before drawing so they follow the latest column layout.
    View.UpdateMarks();
    const int bottom = View.GridRows() * 10 + 20;
    // The third mark first: where its label box meets M0's or M1's, theirs
    // are drawn over it, each on its own background, so that no label is
    // written across another ("T" over "M0").
    for (int i : {2, 0, 1}) {
        const TMarkBox &m = View.Marks[i];
        if (!m.Visible)
            continue;
        const QColor colour = ToQColor(m.Colour);
        // The inside is filled only when the box is more than 2 pixels each way; the frame is
        // drawn over the fill's edge.
        if (m.Right - m.Left > 2 && m.Bottom - m.Top > 2)
            p.fillRect(QRect(QPoint(m.Left + 1, m.Top + 1), QPoint(m.Right - 2, m.Bottom - 2)), Silver);
        p.setPen(colour);
        FrameRect(p, m.Left, m.Top, m.Right, m.Bottom);
        const int x = m.Column + View.LabelWidth;
        // The mark's line runs from the grid's top (y 20) to its bottom, at its column offset by
        // the label width.
        LineTo(p, x, 20, x, bottom);
        const QString text = i == 0 ? "M0" : i == 1 ? "M1" : Q(View.ThirdMarkText());
        // The third mark's text starts one pixel further left than M0's and M1's.
        const int left = i == 2 ? m.Left + 1 : m.Left + 2;
        p.drawText(QRect(left, m.Top + 1, m.Right - left, 14), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   text);
    }
}

void TTraceView::DrawTraces(QPainter &p)
{
    const QFontMetrics fm(p.font());
    const int textHeight = fm.height();
    // Clipped to the grid from x 3 to the last column's right edge. For example, LabelWidth 80 and
    // 50 columns end at 579.
    p.setClipRect(QRect(QPoint(3, 20), QPoint(View.LabelWidth + 10 * View.GridCols() - 1, 10 * View.GridRows() + 19)));
    const std::vector<int64_t> times = View.ColumnTimes();
    View.LayoutGroups();
    // The levels shown in the labels are those at mark M1.
    const uint8_t valueAtM1 = View.ValueAt(A.Capture.M1);
    // Save and restore keep the label's clip, font and pen from leaking into the traces. The text
    // box runs from x 20 to the column border, with its top 14 pixels above the baseline.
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
    // A collapsed first group is drawn as a single bus row; otherwise each channel gets its own
    // row.
    if (group.Collapsed) {
        const int b = View.BusBaseline();
        const QColor colour = ToQColor(View.BusColour());
        p.setPen(colour);
        const std::vector<TBusCell> cells = TLAView::BusCells(View.BusStates(times));
        int x = View.LabelWidth;
        for (size_t i = 0; i < cells.size(); ++i) {
            // The first cell is a half cell 4 pixels wide and the others are 8. A changing cell
            // draws crossing strokes, and the first cell draws only their right half.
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
        // The width of "EE" stands for the widest two-digit value when BusLabels decides where a
        // value has room.
        for (const TBusLabel &l : View.BusLabels(cells, fm.horizontalAdvance("EE"))) {
            // Two uppercase hex digits, so 10 shows as "0A".
            const QString text = QString("%1").arg(l.Value, 2, 16, QChar('0')).toUpper();
            const int tw = fm.horizontalAdvance(text);
            p.drawText(QRect(l.CentreX - tw / 2, b - fm.height(), tw + 2, fm.height()),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        }
        label(b, Q(View.GroupName()) + ": " + QString("%1").arg(valueAtM1, 2, 16, QChar('0')).toUpper(), colour);
    } else {
        // Rows go from channel 7 down to the view's first channel.
        for (int n = 7; n >= View.FirstChannel(); --n) {
            const int b = View.ChannelBaseline(n);
            const QColor colour = ToQColor(View.ChannelColour(n));
            const std::vector<TPoint> points = View.ChannelPolyline(View.ChannelStates(n, times), b);
            if (!points.empty()) {
                QPolygon poly;
                for (const TPoint &pt : points)
                    poly << QPoint(pt.X, pt.Y);
                p.setPen(colour);
                p.drawPolyline(poly);
            }
            // Bit n of the value at M1. For example, 0x05 with n = 2 shows ": 1".
            label(b, Q(View.ChannelName(n)) + ((valueAtM1 >> n) & 1 ? ": 1" : ": 0"), colour);
        }
    }
    // Clipping is turned off so later painting on this painter is not cut to the grid.
    p.setClipping(false);
}

QFont TTraceView::LabelFont(const QFont &font, const QString &text, int width)
{
    // Smaller, down to 6 points, until the name and its level fit.
    QFont f = font;
    // The font shrinks in half-point steps, so 9 points reaches the 6-point floor in at most 6
    // steps.
    while (QFontMetrics(f).horizontalAdvance(text) > width && f.pointSizeF() > 6.0)
        f.setPointSizeF(std::max(f.pointSizeF() - 0.5, 6.0));
    return f;
}

void TTraceView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, TraceBitmap);
    // The box is drawn on the widget, not the image, so moving it needs only update and no Redraw.
    // normalized handles dragging in any direction.
    if (Program.DragBusy) {
        p.setPen(QPen(Qt::red, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(QPoint(BoxStartX, BoxStartY), QPoint(BoxEndX, BoxEndY)).normalized());
    }
}

// ---- mouse ----

void TTraceView::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    DrawBmpMouseMove(pos.x(), pos.y(), e->buttons(), e->modifiers());
}

void TTraceView::mousePressEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    FormMouseDown(pos.x(), pos.y(), e->button(), e->buttons());
}

void TTraceView::mouseReleaseEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    FormMouseUp(pos.x(), pos.y());
}

void TTraceView::mouseDoubleClickEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    FormDblClick(pos.x(), pos.y());
}

void TTraceView::contextMenuEvent(QContextMenuEvent *e)
{
    emit MenuRequested(e->pos().x(), e->pos().y(), e->globalPos());
}

void TTraceView::DrawBmpMouseMove(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys)
{
    // The measurement is of the point where the mouse was before this move.
    View.MeasureAt(LastX, LastY);
    emit MeasuresChanged();
    // The split cursor shows within 1 pixel of the label column's border below y 20, the same band
    // in which a press starts a margin drag.
    setCursor(std::abs(x - View.LabelWidth) < 2 && y > 20 ? Qt::SplitHCursor : Qt::ArrowCursor);
    // Only a left-button drag with no modifier keys moves anything.
    if (buttons == Qt::LeftButton && keys == Qt::NoModifier) {
        if (MarginDrag) {
            View.DragMargin(x, LastX);
            emit LayoutChanged();
        } else if (MarkDrag) {
            View.DragMark(MarkIndex, x, LastX);
            Redraw();
        } else if (Program.DragBusy && View.InTraceArea(x, y)) {
            BoxEndX = x;
            BoxEndY = y;
            update();
        }
    }
    LastX = x;
    LastY = y;
}

void TTraceView::FormMouseDown(int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // Only a press of the left button alone starts anything.
    if (button != Qt::LeftButton || buttons != Qt::LeftButton)
        return;
    // The margin is tested first, then the trace area, then the mark boxes, so the margin band
    // wins over the others.
    MarkDrag = false;
    if (std::abs(x - View.LabelWidth) <= 1 && y > 20) {
        MarginDrag = true;
    } else if (View.InTraceArea(x, y)) {
        BoxStartX = BoxEndX = x;
        BoxStartY = BoxEndY = y;
        Program.DragBusy = true;
        update();
    } else {
        const int mark = View.MarkBoxAt(x, y);
        if (mark >= 0) {
            MarkDrag = true;
            MarkIndex = mark;
        }
    }
}

void TTraceView::FormMouseUp(int, int)
{
    // A finished mark drag is redrawn once more so the marks settle. The zoom uses only the box's
    // x range.
    if (MarkDrag) {
        MarkDrag = false;
        Redraw();
    }
    MarginDrag = false;
    if (Program.DragBusy) {
        View.ZoomBox(BoxStartX, BoxEndX);
        Program.DragBusy = false;
        emit LayoutChanged();
    }
}

void TTraceView::FormDblClick(int x, int y)
{
    // Setting the last position here makes the next move measure at the double-clicked point.
    LastX = x;
    LastY = y;
    const int g = View.GroupLabelAt(x, y);
    if (g >= 0) {
        View.ToggleGroup(g);
        Redraw();
    }
}

} // namespace orlo
