/*
 * Paints and drives the title strip of one dock widget. TDockManagerPro holds the font and colours
 * a dock site shares, and each TDockCaption reads them through its manager pointer on every paint
 * and size query. The strip's width across is the larger of the site's grabber size and the size
 * its own title's fonts need, so sizeHint, CloseRect, FittedText and paintEvent all derive from
 * StripSize. Mouse events over the close button are handled here, with hot_ and pressed_ recording
 * hover and press; all other events are ignored so the QDockWidget can drag or float the view.
 */
#include "ide/forms/DockCaption.h"

#include "common/forms/Guarded.h"
#include <QDockWidget>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QTextLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QtMath>

#include <algorithm>

namespace orlo {

TDockManagerPro::TDockManagerPro()
{
    Font = QFont("Arial");
    Font.setPixelSize(11);
}

int TDockManagerPro::GrabberSize() const
{
    // "Wg" holds a tall capital and a descender, so its bounding height covers the whole line.
    return DockGrabberSize(QFontMetrics(Font).boundingRect("Wg").height());
}

TDockCaption::TDockCaption(QDockWidget *dock, const TDockManagerPro *manager)
    : QWidget(dock), dock_(dock), manager_(manager)
{
    setMouseTracking(true);
    // The vertical-title-bar flag changes which side is the strip's width, so the layout must ask
    // for sizeHint again.
    connect(dock, &QDockWidget::featuresChanged, this, Guard([this] { updateGeometry(); }));
}

bool TDockCaption::Vertical() const
{
    return dock_->features().testFlag(QDockWidget::DockWidgetVerticalTitleBar);
}

TDockCaption::TLineMetrics TDockCaption::LineMetrics() const
{
    // Chinese characters come from a fallback font whose ascent and descent
    // differ from the caption font's: each font that draws a character
    // counts.
    const QFontMetrics fm(manager_->Font);
    qreal ascent = fm.ascent(), descent = fm.descent();
    // A one-line layout of the title splits it into glyph runs, one per font actually used, which
    // the caption font's metrics above cannot see.
    QTextLayout layout(dock_->windowTitle(), manager_->Font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun &run : layout.glyphRuns()) {
        ascent = std::max(ascent, run.rawFont().ascent());
        descent = std::max(descent, run.rawFont().descent());
    }
    // Ascent and descent are rounded up separately: an ascent of 9.2 and a descent of 2.3 give
    // {10, 13}.
    const int a = qCeil(ascent);
    return {a, a + qCeil(descent)};
}

int TDockCaption::StripSize() const
{
    // A title drawn in a taller fallback font widens the strip beyond the dock site's grabber
    // size.
    return std::max(manager_->GrabberSize(), DockGrabberSize(LineMetrics().Height));
}

QSize TDockCaption::sizeHint() const
{
    const int g = StripSize();
    // Only the size across the strip follows the text; 40 along it is a nominal length.
    return Vertical() ? QSize(g, 40) : QSize(40, g);
}

QSize TDockCaption::minimumSizeHint() const { return sizeHint(); }

TDockRect TDockCaption::CloseRect() const
{
    const bool v = Vertical();
    const int g = StripSize();
    // The geometry comes from the widget's current size, so the close button follows each resize.
    const TDockRect frame{0, 0, width(), height()};
    return DockCloseButton(DockCaptionStrip(frame, g, v), g, v);
}

QString TDockCaption::FittedText() const
{
    const QFontMetrics fm(manager_->Font);
    // DockFitCaption measures with this function, so the "..." fitting is in the caption font's
    // pixels.
    auto w = [&fm](const std::string &t) { return fm.horizontalAdvance(QString::fromStdString(t)); };
    const bool v = Vertical();
    // The length to fit is the strip's long side: the height when vertical, the width otherwise.
    return QString::fromStdString(DockFitCaption(dock_->windowTitle().toStdString(), v ? height() : width(),
                                                 StripSize(), v, w));
}

namespace {
TDockRgb Rgb(const QColor &c) { return {c.red(), c.green(), c.blue()}; }
} // namespace

void TDockCaption::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool v = Vertical();
    const int g = StripSize();
    const TDockRect frame{0, 0, width(), height()};
    const TDockRect strip = DockCaptionStrip(frame, g, v);
    // Without an ActiveTags callback the strip is always grey.
    const bool active = ActiveTags && DockCaptionActive(ActiveTags(), manager_->TopTag);
    const TDockRgb s = active ? Rgb(manager_->CaptionStartColor) : DockGreyStart;
    const TDockRgb e = active ? Rgb(manager_->CaptionEndColor) : DockGreyEnd;
    // The stripes fill one pixel inside the strip, leaving room for the etched edge drawn last.
    const TDockRect inner{strip.L + 1, strip.T + 1, strip.R - 1, strip.B - 1};
    for (int i = 0; i < 32; ++i) {
        const TDockRect r = DockStripeRect(inner, i, v);
        const TDockRgb c = DockStripeColour(s, e, i);
        // Empty or inverted stripe rectangles are skipped rather than handed to fillRect.
        if (r.R > r.L && r.B > r.T)
            p.fillRect(QRect(r.L, r.T, r.R - r.L, r.B - r.T), QColor(c.R, c.G, c.B));
    }
    // Caption text, fitted by pixel width.
    p.setFont(manager_->Font);
    p.setPen(manager_->FontColor);
    // The line centred across the strip, its baseline from the ascent of the
    // fonts that draw it.
    const TLineMetrics line = LineMetrics();
    // With a 17-pixel strip, a line height of 13 and an ascent of 10, the baseline is (17 - 13) /
    // 2 + 10 = 12.
    const int baseline = (g - line.Height) / 2 + line.Ascent;
    const QString text = FittedText();
    if (!v) {
        p.drawText(QPoint(frame.L + 5, frame.T + baseline), text);
    } else {
        p.save();
        // The origin moves to the baseline's distance from the strip's left edge, 5 pixels above
        // its bottom; rotating by -90 then runs the text upward.
        p.translate(strip.L + baseline, strip.B - 5);
        p.rotate(-90);
        p.drawText(QPoint(0, 0), text);
        p.restore();
    }
    // Close button: a flat cross; raised when hot, sunken when pressed.
    const TDockRect b = CloseRect();
    const QRect br(b.L, b.T, b.R - b.L, b.B - b.T);
    p.fillRect(br, palette().button());
    // A press dragged off the button clears hot_, so the button goes back to the flat look.
    if (pressed_ && hot_) {
        p.setPen(palette().dark().color());
        p.drawLine(br.topLeft(), br.topRight());
        p.drawLine(br.topLeft(), br.bottomLeft());
        p.setPen(palette().light().color());
        p.drawLine(br.bottomLeft(), br.bottomRight());
        p.drawLine(br.topRight(), br.bottomRight());
    } else if (hot_) {
        p.setPen(palette().light().color());
        p.drawLine(br.topLeft(), br.topRight());
        p.drawLine(br.topLeft(), br.bottomLeft());
        p.setPen(palette().dark().color());
        p.drawLine(br.bottomLeft(), br.bottomRight());
        p.drawLine(br.topRight(), br.bottomRight());
    }
    p.setPen(QPen(Qt::black, 1.4));
    // The cross is inset 2 pixels on each side of the button.
    const QRect x = br.adjusted(2, 2, -2, -2);
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.topRight(), x.bottomLeft());
    // Etched edge around the strip.
    p.setPen(palette().dark().color());
    // One is taken off the width and height because a 1-pixel pen draws one pixel past the
    // rectangle's right and bottom edges.
    p.drawRect(QRect(strip.L, strip.T, strip.R - strip.L - 1, strip.B - strip.T - 1));
}

void TDockCaption::mousePressEvent(QMouseEvent *e)
{
    const TDockRect b = CloseRect();
    if (e->button() == Qt::LeftButton && DockCloseHit(b, e->position().toPoint().x(), e->position().toPoint().y())) {
        // A press on the close button never starts a drag.
        pressed_ = hot_ = true;
        update();
        e->accept();
        return;
    }
    e->ignore(); // the dock widget starts its drag
}

void TDockCaption::mouseMoveEvent(QMouseEvent *e)
{
    // Only a change of hover repaints; leaving the button also cancels a press.
    const bool h = DockCloseHit(CloseRect(), e->position().toPoint().x(), e->position().toPoint().y());
    if (h != hot_) {
        hot_ = h;
        if (!h)
            pressed_ = false;
        update();
    }
    // The event is ignored even when handled, so the dock widget still receives the moves of its
    // own drag.
    e->ignore();
}

void TDockCaption::mouseReleaseEvent(QMouseEvent *e)
{
    if (pressed_) {
        // A press that left the button was cleared in mouseMoveEvent, so coming back before the
        // release does not close the view.
        const bool close = DockCloseHit(CloseRect(), e->position().toPoint().x(), e->position().toPoint().y());
        pressed_ = false;
        update();
        if (close)
            dock_->close();
        e->accept();
        return;
    }
    e->ignore();
}

void TDockCaption::mouseDoubleClickEvent(QMouseEvent *e)
{
    // A double click is swallowed on the close button, so two quick clicks there do not float the
    // view.
    if (DockCloseHit(CloseRect(), e->position().toPoint().x(), e->position().toPoint().y())) {
        e->accept();
        return;
    }
    e->ignore(); // double click floats the view
}

void TDockCaption::leaveEvent(QEvent *)
{
    // Both states drop on leaving, so a release outside the widget never closes the view.
    hot_ = pressed_ = false;
    update();
}

} // namespace orlo
