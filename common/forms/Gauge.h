#pragma once
// TGauge: the progress gauge of the status bar (text, horizontal bar,
// vertical bar, pie or needle, with a caption drawn inverted over it), and
// the four helpers that drive the main window's gauge.
#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orlo {

// Raised by the range setters when a bound would cross the other.
class EInvalidOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TGauge : public QWidget {
    Q_OBJECT
public:
    enum TGaugeKind { gkText = 0, gkHorizontalBar = 1, gkVerticalBar = 2, gkPie = 3, gkNeedle = 4 };
    enum TBorderStyle { bsNone = 0, bsSingle = 1 };

    explicit TGauge(QWidget *parent = nullptr);

    TGaugeKind Kind() const { return kind_; }
    void SetKind(TGaugeKind v);
    bool ShowText() const { return showText_; }
    void SetShowText(bool v);
    TBorderStyle BorderStyle() const { return border_; }
    void SetBorderStyle(TBorderStyle v);
    QColor ForeColor() const { return fore_; }
    void SetForeColor(QColor v);
    QColor BackColor() const { return back_; }
    void SetBackColor(QColor v);
    int32_t MinValue() const { return min_; }
    void SetMinValue(int32_t v);
    int32_t MaxValue() const { return max_; }
    void SetMaxValue(int32_t v);
    int32_t Progress() const { return progress_; }
    void SetProgress(int32_t v);
    const std::string &Caption() const { return caption_; }
    // At most 255 bytes, cut on a character boundary.
    void SetCaption(const std::string &v);
    void AddProgress(int32_t value);
    int PercentDone() const;

    // Repaints asked for so far (tests check that an unchanged percentage
    // asks for none).
    int RepaintCount() const { return repaints_; }
    // The picture as it is painted.
    QImage Render() const;
    // The size a layout gives the gauge when it has room (by default the
    // widget's own hint).
    void SetPreferredSize(QSize size) { preferred_ = size; updateGeometry(); }
    QSize sizeHint() const override { return preferred_.isValid() ? preferred_ : QWidget::sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void Repaint();
    TGaugeKind kind_ = gkHorizontalBar;
    bool showText_ = true;
    TBorderStyle border_ = bsSingle;
    QColor fore_ = Qt::black, back_ = Qt::white;
    int32_t min_ = 0, max_ = 100, progress_ = 0;
    std::string caption_;
    int repaints_ = 0;
    QSize preferred_;
};

// Helpers on the main window's gauge.
void ShowProgressText(TGauge &gauge, const std::string &caption, int32_t value);
void StartProgress(TGauge &gauge, uint16_t max, const std::string &caption);
void StepProgress(TGauge &gauge);
void ClearProgress(TGauge &gauge);

// The status bar's gauge as the main window sets it up: 233 x 20 where the
// bar has room (narrower down to its minimum width in a narrow window),
// button face back colour, no border, blue fore colour.
void SetupStatusGauge(TGauge &gauge);

} // namespace orlo
