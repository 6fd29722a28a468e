#pragma once
// The analyser window TLAForm: the trace area at the top left (TTraceView),
// three tool bars below it (the buttons with the scroll bar beside them, the
// status and measurement panels, the logic pen row), the popup menu and the
// poll timer. The window lays its parts out and carries out the commands of
// the buttons and the menu.
#include "analyser/core/AnalyserProgram.h"
#include "analyser/core/LAView.h"
#include "analyser/forms/AnalyserDialogs.h"
#include "analyser/forms/LAPenBar.h"
#include "analyser/forms/LATraceView.h"
#include "analyser/forms/LAToolBars.h"

#include <QWidget>

#include <string>

class QMenu;
class QTimer;

namespace orlo {

class TScrollbar32;

class TLAForm : public QWidget, public IAnalyserWindow {
    Q_OBJECT
public:
    explicit TLAForm(TAnalyserProgram &program, QWidget *parent = nullptr);
    ~TLAForm() override;

    TAnalyserProgram &Program;
    TAnalyser &A;
    TLAView View;
    TDialogRunner Runner; // how modal dialogs run (tests replace it)

    // The parts.
    TTraceView *DrawBmp;
    TLAButtonBar *ToolBar1;
    TScrollbar32 *HBar;
    TLAStatusBar *ToolBar2;
    TLAPenBar *ToolBar3;

    // The popup menu's target.
    int PopupGroup = -1;
    int PopupChannel = 0;
    bool DragBusy() const { return Program.DragBusy; }

    // Closing this window ends the program (Tessio): a capture not saved
    // since it was taken is asked about first.
    bool ClosingEndsProgram = false;
    // A capture not saved since it was taken, where it would be lost (the
    // program or the host ends): the user is asked Save, Discard or (where
    // canCancel: the end can be called off) Cancel. Save writes it, Discard
    // drops it from the window. True when the capture may go (saved,
    // discarded, or none to ask about); false when the end is called off.
    bool LetUnsavedCaptureGo(bool canCancel);

    // The work of the window that no file holds: a capture not saved since
    // it was taken (analyser) or generator settings changed and not saved
    // (generator).
    bool WorkUnsaved() const;
    enum class TUnsavedAnswer { Saved, Discarded, Cancelled };
    // Asks about that work before it goes (the close, a load): Save writes
    // it (Cancelled when the save's dialog was cancelled or the write
    // failed), Discard gives it up, Cancel keeps it. Saved at once when
    // nothing is unsaved. Discarded leaves the work marked unsaved: the
    // caller clears the mark once the work is gone.
    TUnsavedAnswer AskAboutUnsavedWork();
    // Marks the window's work as held by a file.
    void MarkWorkSaved();
    // A .LA image has replaced the window's state (a file loaded, a copy
    // restored): the generator takes its pattern, the buttons and the
    // trace follow.
    void ShowLoadedImage();

    QTimer *TimerLP;
    // Starts the poll timer (first tick after 200 ms).
    void StartPolling();
    // One tick of the poll timer, then the timer is set to the next.
    void TimerLPTimer();

    // Layout and drawing.
    void FormResize();
    void DrawBmpPaint();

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

    // IAnalyserWindow.
    void CaptureFailed(const std::string &text) override;
    void SetLACaptions(bool resetCurMark) override;
    void ShowBlankPens() override;
    void ShowLogicPen() override;
    void ShowStatusPanels() override;
    void UpdateRunStopButtons() override;
    void ShowWGCur() override;
    // A new capture comes with a reset view: the scroll bar follows it.
    void CaptureChanged() override { FormResize(); }
    // Re-captions the window and redraws the capture.

    std::string Msg(uint16_t n) const { return Program.Msg(n); }
    // The caption of the window's boxes: the edition's name.
    std::string BoxCaption() const;

protected:
    void resizeEvent(QResizeEvent *) override;
    void closeEvent(QCloseEvent *e) override;

private:
    // The parts' widths for the kind and the language, and the window's
    // minimum size from them.
    void SizePanels();
    IAnalyserPod &Pod() { return Program.Session.AnalyserPod(); }
    // While the link is down (no pod): ends any running state, says that no
    // pod is connected, true.
    bool RefuseWithoutPod();
    bool stayOnTop_ = false;
};

} // namespace orlo
