#pragma once
// The analyser window's first two tool bars: the buttons (ToolBar1, with the
// scroll bar beside it in the window) and the status and measurement panels
// (ToolBar2, in one row or two as the width allows).
#include "analyser/core/AnalyserProgram.h"
#include "analyser/core/LAView.h"

#include <QString>
#include <QWidget>

#include <array>

class QLabel;
class QToolButton;

namespace orlo {

// The width a label needs to show text whole (in its font, with its frame
// and margins, and a little room), whatever width it has now.
int TextWidth(QLabel *l, const QString &text);

// ToolBar1: settings, run, stop and the three zoom buttons. The window
// connects them to its commands.
class TLAButtonBar : public QWidget {
    Q_OBJECT
public:
    TLAButtonBar(TAnalyserProgram &program, QWidget *parent);

    static constexpr int Height = 30;

    TAnalyserProgram &Program;
    QToolButton *bSetLA, *bRunLA, *bStopLA, *bZoomIn, *bZoomOut, *bZoomAll;

    // The hints in the language and for the kind.
    void SetCaptions();
    // Run and stop enabled as the program's state allows.
    void UpdateRunStopButtons();
};

// ToolBar2: the trigger condition and delay, the three mark times and the
// four measurements of the row under the mouse.
class TLAStatusBar : public QWidget {
    Q_OBJECT
public:
    TLAStatusBar(TAnalyserProgram &program, const TLAView &view, QWidget *parent);

    static constexpr int RowHeight = 22; // one row of panels

    TAnalyserProgram &Program;
    const TLAView &View;
    QLabel *sCOND, *sDELAY, *M0Bar, *M1Bar, *M0M1Bar, *UpBar, *WidthBar, *PeriodBar, *FreqBar;

    // The panels in their order; 1 when they fit one row of width, else 2.
    std::array<QLabel *, 9> StatusPanels() const;
    int StatusRows(int width) const;
    // Widths of the panels for the longest text each shows in the kind and
    // the language.
    void SizePanels();
    // The narrowest bar that holds the panels in two rows.
    int MinimumWidth() const;
    // Places the panels in rows (1 or 2).
    void PlacePanels(int rows);

    void SetCaptions();
    // The condition and delay panels from the program's state.
    void ShowStatusPanels();
    // The mark panels from the marks' times.
    void ShowMarks();
    // The measurement panels from the capture's MeasureTexts.
    void DrawLAStr();

private:
    std::array<int, 9> panelWidths_{};
};

} // namespace orlo
