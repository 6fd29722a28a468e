#pragma once
// The caption strip of a dockable view: a QDockWidget title bar that paints
// the 32-stripe gradient (active colours for the view named by TopTag,
// grey otherwise), the caption fitted with "...", and a flat close button
// with hover and pressed looks. Docks in the top and bottom areas get a
// vertical strip with upward text.
#include "ide/DockLayout.h"

#include <QColor>
#include <QFont>
#include <QWidget>

class QDockWidget;

namespace orlo {

// The colours and font shared by the caption strips of one dock site.
struct TDockManagerPro {
    QFont Font;
    QColor FontColor = Qt::white;
    QColor CaptionStartColor = QColor(0, 0, 128);
    QColor CaptionEndColor = QColor(16, 132, 208);
    bool TransparentButton = true;
    uint32_t TopTag = 0;
    TDockManagerPro();
    int GrabberSize() const;
};

class TDockCaption : public QWidget {
public:
    TDockCaption(QDockWidget *dock, const TDockManagerPro *manager);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The tags whose bit makes this caption active (the view's own tag, or
    // its pages' tags for a tab host).
    std::function<std::vector<int>()> ActiveTags;
    bool Vertical() const;
    // The caption as painted: fitted to the strip.
    QString FittedText() const;
    TDockRect CloseRect() const;
    // The caption line's ascent and height in pixels, and the strip's
    // width across (at least the dock site's grabber size) that holds it.
    struct TLineMetrics {
        int Ascent, Height;
    };
    TLineMetrics LineMetrics() const;
    int StripSize() const;
    bool CloseHot() const { return hot_; }
    bool ClosePressed() const { return pressed_; }
    void SetManager(const TDockManagerPro *m) { manager_ = m; update(); }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    QDockWidget *dock_;
    const TDockManagerPro *manager_;
    bool hot_ = false;
    bool pressed_ = false;
};

} // namespace orlo
