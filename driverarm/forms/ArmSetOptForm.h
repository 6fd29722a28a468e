#pragma once
// TSetOpt: the ARM driver's settings dialog. The Debug page shows the pod
// (serial number, versions and its fixed connection settings), the
// identified chip and the cache, verify and software breakpoint options;
// the Flash Download page the erase, program, verify and reset-and-run
// options, the RAM the flash algorithms run in and the list of flash
// algorithms with their ranges. It edits the driver's settings directly;
// the caller keeps a copy to put back on Cancel.
#include "driverarm/SetOptModel.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;

namespace orlo::driver {
class TVskArmDriver;
}

namespace orlo::driver::arm {

// The hidden "Advanced" button's dialog: the byte order of an ARM7 target.
class TAdvancedForm : public QDialog {
public:
    TAdvancedForm(TDriverOptions &options, TDialogMessages messages, QWidget *parent = nullptr);
    // Caption, label and items as the dialog becomes active.
    void Activate();
    QLabel *Label;
    QComboBox *Endian;

private:
    TDriverOptions &o_;
    TDialogMessages msg_;
};

class TSetOpt : public QDialog {
public:
    // messages: the driver's texts in its language.
    TSetOpt(TVskArmDriver &driver, TDialogMessages messages, QWidget *parent = nullptr);

    void PrepareSettingsDialog();
    void ShowDialogOptions();
    void ReadDialogOptions();
    void ReadIdcodeNow();
    void ShowTargetIdentity();
    void ShowAlgorithmRow(int row);
    void AddClick();
    void RemoveClick();
    // The hidden "Browse..." button: the folder chooser for the algorithm folder.
    void BrowseClick();
    // The update check with the driver's own file name and version.
    void bUpdateClick();
    // OK: the controls into the settings, then the dialog closes.
    void accept() override;
    bool DialogReady = false;

    QTabWidget *Pages;
    QWidget *DebugPage, *FlashPage;
    // Debug page
    QGroupBox *PodGroup, *ChipGroup, *CacheGroup, *ChipConfig;
    QLabel *SerialLabel, *FirmwareLabel, *SoftwareLabel, *ConnectLabel, *ResetLabel, *VoltageLabel, *PowerLabel,
        *PortLabel, *ClockLabel, *IdcodeLabel, *NameLabel, *TypeLabel;
    QLineEdit *SerialEdit, *FirmwareEdit, *SoftwareEdit, *IdcodeEdit, *NameEdit;
    QComboBox *ConnectCombo, *ResetCombo, *VoltageCombo, *PowerCombo, *PortCombo, *ClockCombo, *TypeCombo;
    QRadioButton *AutoDetect, *ManualConfig;
    QPushButton *ReadIdBtn, *AdvancedBtn;
    QCheckBox *CacheMemory, *CacheCode, *VerifyLoad, *SoftwareBP;
    // Flash Download page
    QGroupBox *DownloadGroup, *EraseGroup, *RamGroup, *AlgorithmGroup;
    QRadioButton *EraseFull, *EraseSector, *EraseNone;
    QCheckBox *ProgramCheck, *VerifyCheck, *ResetRunCheck;
    QLabel *RamStartLabel, *RamSizeLabel, *StartLabel, *SizeLabel, *OffsetLabel, *FolderLabel;
    QLineEdit *RamStartEdit, *RamSizeEdit, *StartEdit, *SizeEdit, *OffsetEdit, *FolderEdit;
    QTableWidget *AlgorithmGrid;
    QPushButton *AddBtn, *RemoveBtn, *BrowseBtn;
    // Buttons
    QPushButton *OKBtn, *CancelBtn, *HelpBtn, *UpdateBtn;
    TAdvancedForm *Advanced;

private:
    void BuildDebugPage();
    void BuildFlashPage();
    void SetCaptions();
    void ComboChanged(QComboBox *combo);
    void EntryEditDone(QLineEdit *edit);
    void RamEditDone(QLineEdit *edit);
    void SetGridRow(int row, const TAlgorithmRow &r);
    std::string M(uint16_t n) const { return msg_(n); }
    TVskArmDriver &d_;
    TDialogMessages msg_;
};

} // namespace orlo::driver::arm
