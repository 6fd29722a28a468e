#pragma once
// The disassemble-to-file dialog: output file, address range, mode, control
// file and the chip's register names, kept between uses in TDisAsmSettings.
#include "toolchain/disasm/DisasmExport.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QGroupBox;

namespace orlo {

// A range text of the dialog: "100" decimal, "100H", "100h" and "$100"
// hexadecimal (trailing blanks ignored). nullopt when it does not parse or
// lies outside the code space 0-FFFFh.
std::optional<uint32_t> ParseDisasmAddress(std::string text);

class TDisAsm : public QDialog {
    Q_OBJECT
public:
    TDisAsm(TDisAsmSettings &settings, bool chinese, QWidget *parent = nullptr);
    // Fills the controls from the settings (captions, range texts, mode).
    void Prepare();
    // The OK button's work: reads the controls into the settings; false with
    // an error item (message 665) when the range is not a range of code
    // addresses.
    bool Accept(IMessageSink &messages);
    QLineEdit *FileEdit() { return fileEdit_; }
    QLineEdit *StartEdit() { return startEdit_; }
    QLineEdit *EndEdit() { return endEdit_; }
    QLineEdit *ControlEdit() { return ctrlEdit_; }
    void SetMode(int mode);

private:
    void ModeChanged();
    TDisAsmSettings &settings_;
    bool zh_;
    QLabel *fileLabel_, *startLabel_, *endLabel_, *ctrlLabel_;
    QLineEdit *fileEdit_, *startEdit_, *endEdit_, *ctrlEdit_;
    QPushButton *fileBtn_, *ctrlBtn_, *okBtn_, *cancelBtn_, *helpBtn_;
    QGroupBox *modeBox_;
    QRadioButton *mode0_, *mode1_;
    QCheckBox *genDef_, *useDef_;
};

// Shows the dialog modally (exec may be replaced by tests: it returns true
// for OK); true when the range was read and the export may run.
bool ExecuteDisassembleDialog(TDisAsm &dialog, IMessageSink &messages,
                              const std::function<bool(TDisAsm &)> &exec = {});

} // namespace orlo
