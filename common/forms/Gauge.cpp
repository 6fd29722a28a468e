/*
 * Implements TGauge, a widget that draws a progress value within a min/max range as text only, a
 * horizontal or vertical bar, a pie or a needle. Each setter stores its value and repaints only on
 * a change. The progress is always kept inside the range. Render builds each frame from separate
 * images combined by XOR. The free helpers at the end drive a gauge through a caption and a count
 * of steps.
 */
#include "common/forms/Gauge.h"

#include "common/TextCodec.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace orlo {

TGauge::TGauge(QWidget *parent) : QWidget(parent)
{
    resize(100, 100);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGauge::Repaint()
{
    // repaints_ counts every request, even when Qt merges several requests into one paint.
    ++repaints_;
    update();
}

void TGauge::SetKind(TGaugeKind v)
{
    if (v != kind_) {
        kind_ = v;
        Repaint();
    }
}

void TGauge::SetShowText(bool v)
{
    if (v != showText_) {
        showText_ = v;
        Repaint();
    }
}

void TGauge::SetBorderStyle(TBorderStyle v)
{
    if (v != border_) {
        border_ = v;
        Repaint();
    }
}

void TGauge::SetForeColor(QColor v)
{
    if (v != fore_) {
        fore_ = v;
        Repaint();
    }
}

void TGauge::SetBackColor(QColor v)
{
    if (v != back_) {
        back_ = v;
        Repaint();
    }
}

void TGauge::SetMinValue(int32_t v)
{
    // The range may shrink to a single value (min equal to max), and PercentDone then gives 0.
    if (v > max_)
        throw EInvalidOperation("Value must be between -2147483647 and " + std::to_string(int64_t(max_) - 1));
    min_ = v;
    if (progress_ < v)
        progress_ = v;
    Repaint();
}

void TGauge::SetMaxValue(int32_t v)
{
    if (v < min_)
        throw EInvalidOperation("Value must be between " + std::to_string(int64_t(min_) + 1) + " and 2147483647");
    max_ = v;
    if (progress_ > v)
        progress_ = v;
    Repaint();
}

int TGauge::PercentDone() const
{
    if (max_ == min_)
        return 0;
    // In 64 bits: the product overflows 32 bits for wide ranges.
    return int((int64_t(progress_) - min_) * 100 / (int64_t(max_) - min_));
}

void TGauge::SetProgress(int32_t v)
{
    v = std::clamp(v, min_, max_);
    if (v == progress_)
        return;
    int before = PercentDone();
    progress_ = v;
    // Only a change in the whole percentage repaints. With a range of 0 to 1000, a move from 5 to
    // 6 stays at 0% and draws nothing.
    if (PercentDone() != before)
        Repaint();
}

void TGauge::AddProgress(int32_t value)
{
    // The sum is taken in 64 bits so that it saturates at the range ends instead of wrapping.
    int64_t v = std::clamp<int64_t>(int64_t(progress_) + value, min_, max_);
    progress_ = int32_t(v);
    Repaint();
}

void TGauge::SetCaption(const std::string &v)
{
    // Cut to 255 bytes at a character boundary.
    caption_ = CutUtf8(v, 255);
    Repaint();
}

QImage TGauge::Render() const
{
    QSize size = this->size();
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QRect r(QPoint(0, 0), size);
    // The one-pixel rim left outside r keeps the picture's WindowText fill, so it shows as the
    // border.
    if (border_ == bsSingle)
        r.adjust(1, 1, -1, -1);
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(palette().color(QPalette::WindowText));
    {
        QPainter p(&picture);
        int pct = PercentDone();
        switch (kind_) {
        case gkText:
            p.fillRect(r, back_);
            break;
        case gkHorizontalBar: {
            p.fillRect(r, back_);
            // Example: r 98 wide at 50% gives a bar 49 pixels wide.
            int w = int(std::trunc(r.width() * pct * 0.01));
            if (w >= 1)
                p.fillRect(QRect(r.left(), r.top(), std::min(w, r.width()), r.height()), fore_);
            break;
        }
        case gkVerticalBar: {
            p.fillRect(r, back_);
            int h = int(std::trunc(r.height() * pct * 0.01));
            if (h >= 1) {
                h = std::min(h, r.height());
                p.fillRect(QRect(r.left(), r.bottom() - h + 1, r.width(), h), fore_);
            }
            break;
        }
        case gkPie:
            p.setPen(fore_);
            p.setBrush(back_);
            p.drawEllipse(r.adjusted(0, 0, -1, -1));
            if (pct > 0) {
                p.setBrush(fore_);
                // From 12 o'clock, clockwise (Qt angles run counter-clockwise).
                p.drawPie(r.adjusted(0, 0, -1, -1), 90 * 16, -pct * 360 * 16 / 100);
            }
            break;
        case gkNeedle: {
            // Doubling the height puts the centre of the half-circle on the bottom edge. The
            // needle angle runs from the left, so 50% points straight up.
            QRect half(r.left(), r.top(), r.width(), r.height() * 2);
            p.setPen(fore_);
            p.setBrush(back_);
            p.drawPie(half.adjusted(0, 0, -1, -1), 0, 180 * 16);
            p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
            if (pct > 0) {
                double angle = pct * M_PI / 100.0; // from the left
                QPointF c(r.left() + r.width() / 2.0, r.bottom());
                QPointF tip(c.x() - std::cos(angle) * r.width() / 2.0, c.y() - std::sin(angle) * r.height());
                p.drawLine(c, tip);
            }
            break;
        }
        }
    }
    {
        QPainter p(&image);
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        // XOR onto black copies the picture unchanged.
        p.drawImage(0, 0, picture);
    }
    if (showText_ && !caption_.empty()) {
        QImage text(size, QImage::Format_RGB32);
        text.fill(Qt::black);
        {
            QPainter p(&text);
            p.setPen(Qt::white);
            p.setFont(font());
            p.drawText(r, Qt::AlignCenter, QString::fromStdString(caption_));
        }
        QPainter p(&image);
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        // White glyphs XORed over the frame invert the pixels under them, so the caption stays
        // readable on both the bar and the background.
        p.drawImage(0, 0, text);
    }
    return image;
}

void TGauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, Render());
}

void ShowProgressText(TGauge &gauge, const std::string &caption, int32_t value)
{
    gauge.SetCaption(caption);
    gauge.SetMinValue(0);
    // With the range 0 to 1, the clamped value shows the gauge either empty or full.
    gauge.SetMaxValue(1);
    gauge.SetProgress(value);
}

// The uint16_t parameter limits the range to 0–65535. The progress is reset to 0 before the new
// maximum is set.
void StartProgress(TGauge &gauge, uint16_t max, const std::string &caption)
{
    gauge.SetCaption(caption);
    gauge.SetMinValue(0);
    gauge.SetProgress(0);
    gauge.SetMaxValue(max);
}

// AddProgress repaints on every step and stops at the maximum.
void StepProgress(TGauge &gauge) { gauge.AddProgress(1); }

void ClearProgress(TGauge &gauge)
{
    // Clears the caption and the progress but keeps the range.
    gauge.SetCaption("");
    gauge.SetProgress(0);
}

void SetupStatusGauge(TGauge &gauge)
{
    gauge.setFixedHeight(20);
    gauge.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    gauge.SetPreferredSize(QSize(233, 20));
    gauge.SetBackColor(gauge.palette().color(QPalette::Button));
    gauge.SetBorderStyle(TGauge::bsNone);
    gauge.SetForeColor(Qt::blue);
}

} // namespace orlo
