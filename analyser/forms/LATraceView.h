#pragma once
// The analyser window's trace area (DrawBmp): the off-screen picture of the
// marks, the channel traces or the bus row with their labels, and what the
// mouse does over it (measuring, dragging marks, the label column's border
// and the zoom box). The window that holds it lays it out and answers its
// signals.
#include "analyser/core/AnalyserProgram.h"
#include "analyser/core/LAView.h"

#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>

class QPainter;

namespace orlo {

class TTraceView : public QWidget {
    Q_OBJECT
public:
    TTraceView(TAnalyserProgram &program, TLAView &view, QWidget *parent);

    TAnalyserProgram &Program;
    TLAView &View;
    TAnalyser &A;

    // The trace area shows the eight channels of a group (rows of 20 pixels
    // below the 25 of the marks) and its frame.
    static constexpr int MinHeight = 25 + 8 * 20 + 15;

    // Off-screen picture of the trace area.
    QImage TraceBitmap;
    int BitmapWidth() const { return TraceBitmap.width(); }
    int BitmapHeight() const { return TraceBitmap.height(); }

    // Interaction state (bitmap coordinates).
    int32_t LastX = 0, LastY = 0;
    int32_t BoxStartX = 0, BoxStartY = 0, BoxEndX = 0, BoxEndY = 0;
    bool MarkDrag = false, MarginDrag = false;
    int MarkIndex = 0;

    // Gives the area its place at the window's top left and the picture its
    // size.
    void Resize(int width, int height);
    // Draws the picture and shows it; Drawn follows when the kind shows
    // traces.
    void Redraw();

    // Mouse handlers (bitmap coordinates).
    void DrawBmpMouseMove(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys);
    void FormMouseDown(int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons);
    void FormMouseUp(int x, int y);
    void FormDblClick(int x, int y);

    // The font in which a trace label fits width: font itself, or smaller
    // down to 6 points.
    static QFont LabelFont(const QFont &font, const QString &text, int width);

signals:
    // The picture was drawn: the marks' times may have moved.
    void Drawn();
    // The mouse measured the row under it (the capture's MeasureTexts).
    void MeasuresChanged();
    // The label column or the zoom changed: the window lays itself out anew.
    void LayoutChanged();
    // The popup menu for the point (x, y), to be shown at global.
    void MenuRequested(int x, int y, QPoint global);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    void DrawMarks(QPainter &p);
    void DrawTraces(QPainter &p);
};

} // namespace orlo
