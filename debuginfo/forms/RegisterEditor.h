#pragma once
// The register definition editor (the main window's "Symbol define"
// command) with its one-entry dialog, and the symbol export dialog.
//
// The IDE opens it with
//   TEditReg dialog(registerDefs, chipName, mainWindow);
//   if (dialog.EditRegisterDefs()) RefreshAllViews();
// OK writes the chip's section into the user's chip definition file and
// reloads the register definitions; Cancel changes nothing.
#include "debuginfo/regdefs/RegisterEditing.h"

#include <QDialog>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace orlo {

// One entry: name, address, bit, type and control.
class TModifyF : public QDialog {
    Q_OBJECT
public:
    explicit TModifyF(bool chinese, QWidget *parent = nullptr);
    void Type_Click();
    QLabel *Name, *Adr, *Bit;
    QLineEdit *NameS, *AdrS, *BitS;
    QGroupBox *Type_, *Control;
    QButtonGroup *TypeButtons, *ControlButtons;
    QPushButton *OkBtn, *Cancel, *Help;
};

// The values the one-entry dialog edits.
struct TRegisterEdit {
    std::string Name;
    uint16_t Address = 0;
    uint8_t Bit = 0;
    int Type = RegKindByte; // 0-4
    int Control = 0;        // 0 SYMBOL, 1 DISPLAY, 2 SYMBOL+DISPLAY
};

// The export of the SYMBOL registers and bits as C, assembler and PL/M
// declarations.
class TOUTPUT : public QDialog {
    Q_OBJECT
public:
    TOUTPUT(const TRegisterDefState &regs, const std::string &chipName, bool chinese, QWidget *parent = nullptr);
    // Sets the boxes and default names; runs the dialog unless Show is
    // false; after Output writes the checked files (C, assembler, PL/M).
    // False when a file could not be written (a message says which).
    bool ExecuteOutputDefine(bool Show = true);
    bool WriteChecked();
    // Where a file name without a folder of its own is written (the
    // project's folder); empty: the current folder.
    std::filesystem::path OutputFolder;
    QCheckBox *CCHK, *ACHK, *PCHK;
    QLineEdit *CCHKS, *ACHKS, *PCHKS;
    QPushButton *OUTPUT, *Cancel;

private:
    void Enable();
    const TRegisterDefState &regs_;
    std::string chip_;
    bool chinese_;
};

class TEditReg : public QDialog {
    Q_OBJECT
public:
    TEditReg(TRegisterDefState &regs, const std::string &chipName, QWidget *parent = nullptr);

    // Fills the list, shows the dialog (unless Show is false) and, after OK,
    // saves and reloads. True when saved.
    bool EditRegisterDefs(bool Show = true);
    // OK without the dialog's loop: saves the list and reloads the table.
    bool SaveAndReload();
    void EditBtnClick();
    void InsertBtnClick();
    void DeleteBtnClick();
    void OUTPUTClick();
    // The one-entry dialog over Edit; true after OK.
    bool EditOneRegister(TRegisterEdit &Edit);

    std::vector<TRegisterRow> Rows() const;

    QTreeWidget *RegList;
    QPushButton *EditBtn, *InsertBtn, *DeleteBtn, *OUTPUTBtn, *OkBtn, *Cancel, *Help;
    // Runs the one-entry dialog (tests replace it); default: exec().
    std::function<bool(TModifyF &)> RunModify;
    // Where OK writes (default: the user's chip definition file).
    std::filesystem::path Target;
    // Where Output writes relative file names (TOUTPUT::OutputFolder).
    std::filesystem::path OutputFolder;
    bool Chinese = false;

private:
    void Fill();
    void SetRow(int index, const TRegisterRow &row);
    void Selection();
    TRegisterDefState &regs_;
    std::string chip_;
};

} // namespace orlo
