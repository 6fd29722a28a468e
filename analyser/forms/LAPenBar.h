#pragma once
// The analyser window's third tool bar (ToolBar3): the logic pen. Eight
// images show the state of each pen input (or one the bus), a combo box
// chooses the input whose pulses are counted, and three texts show the
// count, the frequency and the voltage the pod measured.
#include "analyser/core/AnalyserProgram.h"

#include <QPixmap>
#include <QWidget>

#include <array>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;

namespace orlo {

class TLAPenBar : public QWidget {
    Q_OBJECT
public:
    TLAPenBar(TAnalyserProgram &program, QWidget *parent);

    static constexpr int Height = 26;

    TAnalyserProgram &Program;
    std::array<QLabel *, 8> LP{};
    QLabel *sLPSel;
    QComboBox *LPSel;
    QPushButton *ResetBtn;
    QLabel *Counter, *Frequence, *Volt;
    std::array<QPixmap, 6> LPImageList;

    // No pod: every input blank.
    void ShowBlankPens();
    // The inputs' states and the measured texts.
    void ShowLogicPen();
    // The measured texts (frequency, counter, voltage) with their names.
    void ShowPenValues();
    void SetCaptions();
    // The texts as wide as their longest values in the language.
    void SizeTexts();

    // The input choice changed, or Reset: the pod counts anew.
    void LPSelChange();
    void ResetBtnClick();

private:
    void MakePenImages();
    // A measured text in its label, elided when it does not fit.
    void SetValueText(QLabel *l, const std::string &text);
    void SetPen(int n, int image, bool opaque);
};

} // namespace orlo
