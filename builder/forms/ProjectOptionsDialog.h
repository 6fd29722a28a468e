#pragma once
// The project options dialog ("Emulator option"): three pages (Language,
// Object, Emulator) over TProjectOptions. The "Download monitor" check runs
// with the dialog's controls disabled and shows the steps when it is done.
#include "builder/PodCheck.h"
#include "builder/ProjectOptions.h"

#include <QDialog>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QDialogButtonBox;

namespace orlo {

class TPrjOptF : public QDialog {
    Q_OBJECT
public:
    // podCheck runs on the user-interface thread; empty: the button is disabled.
    TPrjOptF(TProjectOptions &options, bool chinese, std::function<TPodCheckResult()> podCheck = {},
             QWidget *parent = nullptr);

    // Shows the model's values in the controls and back.
    void Load();
    void Store();
    bool PodCheckRunning() const { return checkRunning_; }
    // While the pod check runs (its progress window lets events through)
    // the dialog stays open and its pages and buttons are disabled: the
    // check reads the settings and owns the pod link until it ends.
    void done(int result) override;

    QTabWidget *ProjectOption = nullptr;
    QPushButton *BtnCPUOpt = nullptr;

signals:
    void PodCheckDone(bool connected);

private:
    void PodCheck();
    void Build();

    TProjectOptions &o_;
    bool chinese_;
    std::function<TPodCheckResult()> podCheck_;
    bool loading_ = false;
    bool checkRunning_ = false;
    QDialogButtonBox *buttons_ = nullptr;

    QLineEdit *Edit7, *Edit1, *Edit2, *Edit3, *Edit4;
    QLabel *ASMComLine;
    QButtonGroup *CompilerSelect, *Format, *EMUSel;
    QCheckBox *CheckBox1;
    QCheckBox *DefaultAdr, *AutoBIN, *AutoHEX, *UnUseROM;
    QLineEdit *Edit5, *Edit6, *UnUseROMS;
    QLabel *StartAdr, *EndAdr;
    QListWidget *ListBoxPOD, *ListBoxCPU;
    QComboBox *OSCE, *VoltE, *ePWRD, *PSel;
    QCheckBox *cIntRC, *cOutputPWR, *cOutputRST, *cRSTIO, *UseInt, *EnableInt;
};

// The options command: fills the dialog from the project record, shows it
// and applies it on OK. A non-zero apply result is shown in an error box.
// True when OK applied without error (the caller then marks the project
// modified and reconnects the emulator). linkFailedReason: what the caption
// says after "Can not connect USB" (empty: nothing more).
bool ExecuteProjectOptions(TProjectSettings &settings, bool &simulator, bool &linkFailed, bool &targetLost,
                           bool chinese, std::function<TPodCheckResult()> podCheck, QWidget *parent = nullptr,
                           const std::string &linkFailedReason = {});

} // namespace orlo
