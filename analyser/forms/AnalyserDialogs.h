#pragma once
// The analyser's settings dialogs: trigger settings (TFLASet), generator
// settings (TWGSet) and serial frame settings (TWG232). Each is a thin view
// over the dialog models of the core: it shows the model, edits it and hands
// it back; the rules live in the models.
#include "analyser/core/DialogModels.h"
#include "analyser/core/Generator.h"

#include <QDialog>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QToolButton;

namespace orlo {

// Runs a modal dialog and returns its result; tests replace it to drive
// the dialog without an event loop of its own.
using TDialogRunner = std::function<int(QDialog &)>;
int RunDialogModally(QDialog &dialog);

// What closed a settings dialog.
enum class TDialogOutcome { Cancelled, Ok, Start };

class TFLASet : public QDialog {
    Q_OBJECT
public:
    TFLASet(TAnalyser &a, QWidget *parent = nullptr);

    TAnalyser &A;
    TTriggerDialogValues Values;
    TDialogOutcome Outcome = TDialogOutcome::Cancelled;

    std::array<QCheckBox *, 8> LAPS{};
    // Per channel the buttons L (level low), U (rising), H (level high),
    // D (falling).
    std::array<std::array<QToolButton *, 4>, 8> Buttons{};
    static constexpr char ButtonCodes[4] = {'L', 'U', 'H', 'D'};
    QGroupBox *TriggerMode;
    std::array<QRadioButton *, 2> TriggerModeItems{};
    QLabel *TriggerPosition, *TriggerCounter;
    QLineEdit *STriggerCounter;
    QSlider *TrackBar1;
    QGroupBox *LAPSEL;
    std::array<QRadioButton *, 2> LAPSELItems{};
    QPushButton *StartBtn, *OkBtn, *Cancel, *Help;

    // Captions and the current settings (ExecuteTriggerSetting steps 1-3).
    void Fill();
    // A speed button pressed: the exclusion rules of the model, then the
    // buttons show the model again.
    void PressButton(int channel, int which);
    // Reads the controls into Values and stores them; false with the error
    // shown when the count is refused.
    bool Apply();

private:
    void ShowButtons();
    void ReadControls();
    void TriggerModeClick();
};

class TWG232 : public QDialog {
    Q_OBJECT
public:
    TWG232(TAnalyser &a, QWidget *parent = nullptr);
    TAnalyser &A;
    QLabel *WGBaudrate, *WGData, *WGParity, *WGStop;
    QComboBox *SBaudrate, *SData, *SParity, *SStop;
    QPushButton *OkBtn, *Cancel, *Help;
    void Fill();
    // Reads the dialog back; on failure the error box shows and false.
    bool OkBtnClick();
};

class TWGSet : public QDialog {
    Q_OBJECT
public:
    TWGSet(TAnalyser &a, TDialogRunner runner, QWidget *parent = nullptr);

    TAnalyser &A;
    TDialogRunner Runner;
    TDialogOutcome Outcome = TDialogOutcome::Cancelled;

    std::array<QLabel *, 8> J3{};
    std::array<QLineEdit *, 8> J3S{};
    std::array<QCheckBox *, 8> OC{};
    QGroupBox *WGPSEL;
    std::array<QRadioButton *, 2> WGPSELItems{};
    QCheckBox *WGAuto, *WGLoop;
    QLabel *WGLength;
    QLineEdit *LengthS;
    QPushButton *SCI, *StartBtn, *OkBtn, *Cancel, *Help;

    void Fill();
    TWGDialogValues DialogValues() const;
    // ApplyWGSetting; on failure the error box shows and false.
    bool Apply();
    // The serial frame dialog (a fresh form per call).
    void SCIClick();
};

} // namespace orlo
