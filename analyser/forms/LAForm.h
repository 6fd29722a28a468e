#pragma once
// The analyser window TLAForm: the trace bitmap at the top left, three tool
// bars below it (buttons and the scroll bar; the status and measurement
// panels; the logic pen row), the popup menu and the poll timer.
#include "analyser/core/AnalyserProgram.h"
#include "analyser/core/LAView.h"
#include "analyser/forms/AnalyserDialogs.h"

#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>

class QComboBox;
class QLabel;
class QMenu;
class QAction;
class QTimer;
class QToolButton;
class QPushButton;

namespace orlo {

class TScrollbar32;
class TChgNForm;
class TLAForm;

// The trace bitmap's widget: shows the off-screen image and the zoom box,
// and hands the mouse to the form.
class TTraceView : public QWidget {
    Q_OBJECT
public:
    explicit TTraceView(TLAForm &form);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    TLAForm &form_;
};

class TLAForm : public QWidget, public IAnalyserWindow {
    Q_OBJECT
public:
    explicit TLAForm(TAnalyserProgram &program, QWidget *parent = nullptr);
    ~TLAForm() override;

    TAnalyserProgram &Program;
    TAnalyser &A;
    TLAView View;
    TDialogRunner Runner; // how modal dialogs run (tests replace it)

    // Off-screen picture of the trace area.
    QImage TraceBitmap;
    TTraceView *DrawBmp;

    // Interaction state.
    int32_t LastX = 0, LastY = 0;
    int32_t BoxStartX = 0, BoxStartY = 0, BoxEndX = 0, BoxEndY = 0;
    bool MarkDrag = false, MarginDrag = false;
    int MarkIndex = 0;
    int PopupGroup = -1;
    int PopupChannel = 0;
    bool DragBusy() const { return Program.DragBusy; }

    // Tool bars and their controls.
    QWidget *ToolBar1, *ToolBar2, *ToolBar3;
    QToolButton *bSetLA, *bRunLA, *bStopLA, *bZoomIn, *bZoomOut, *bZoomAll;
    TScrollbar32 *HBar;
    QLabel *sCOND, *sDELAY, *M0Bar, *M1Bar, *M0M1Bar, *UpBar, *WidthBar, *PeriodBar, *FreqBar;
    std::array<QLabel *, 8> LP{};
    QLabel *sLPSel;
    QComboBox *LPSel;
    QPushButton *ResetBtn;
    QLabel *Counter, *Frequence, *Volt;
    std::array<QPixmap, 6> LPImageList;

    QTimer *TimerLP;
    // Starts the poll timer (first tick after 200 ms).
    void StartPolling();
    // One tick of the poll timer, then the timer is set to the next.
    void TimerLPTimer();

    // Layout and drawing.
    void FormResize();
    void DrawBmpPaint();
    void DrawLAStr();
    int BitmapWidth() const { return TraceBitmap.width(); }
    int BitmapHeight() const { return TraceBitmap.height(); }

    // Mouse handlers (bitmap coordinates).
    void DrawBmpMouseMove(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys);
    void FormMouseDown(int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons);
    void FormMouseUp(int x, int y);
    void FormDblClick(int x, int y);
    // The popup menu for a point; the caller owns it.
    QMenu *PopupMenu(int x, int y);

    // Commands.
    void bZoomInClick();
    void bZoomOutClick();
    void bZoomAllClick();
    void bRunLAClick();
    void bStopLAClick();
    void bSetLAClick();
    void HBarChange();
    void SetM01Click();
    void trig1Click();
    void m01Click();
    void E_C_BusClick();
    void Modify1Click();
    void LoadFile1Click();
    void SaveFile1Click();
    void StayOnTopClick();
    void ExecuteTriggerSetting();
    void ExecuteWGSetting();
    void LPSelChange();
    void ResetBtnClick();

    // IAnalyserWindow.
    void SetLACaptions(bool resetCurMark) override;
    void ShowBlankPens() override;
    void ShowLogicPen() override;
    void ShowStatusPanels() override;
    void UpdateRunStopButtons() override;
    void ShowWGCur() override;
    // A new capture comes with a reset view: the scroll bar follows it.
    void CaptureChanged() override { FormResize(); }
    // Re-captions the window and redraws the capture.
    void RefreshLAWindow(bool resetCurMark);

    std::string Msg(uint16_t n) const { return Program.Msg(n); }

    // The font in which a trace label fits width: font itself, or smaller
    // down to 6 points.
    static QFont LabelFont(const QFont &font, const QString &text, int width);
    // The status panels in their order; 1 when they fit one row of width,
    // else 2.
    std::array<QLabel *, 9> StatusPanels() const;
    int StatusRows(int width) const;

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    // Widths of the status panels and the pen row's texts for the kind and
    // the language, and the window's minimum size from them.
    void SizePanels();
    std::array<int, 9> panelWidths_{};
    void DrawMarks(class QPainter &p);
    void DrawTraces(class QPainter &p);
    void MakePenImages();
    void SetPen(int n, int image, bool opaque);
    IAnalyserPod &Pod() { return Program.Session.AnalyserPod(); }
    bool stayOnTop_ = false;
};

} // namespace orlo
