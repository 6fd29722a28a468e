#pragma once
// The peripheral windows: ports, timer 0, timer 1, timer 2, serial port and
// interrupts. Small tool windows kept on top that show their registers as
// texts, check boxes and lists and write every change straight into the
// register; the five with a source panel also show initialisation code.
#include "views/Peripherals.h"

#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace orlo {

class IViewHost;
class TRadioGroup;

// A register edit: the text shown when it was entered is kept, so a bad
// text on leaving gives the register its shown value back.
class TRegisterEdit : public QWidget {
    Q_OBJECT
public:
    TRegisterEdit(const QString &label, bool word, QWidget *parent = nullptr);
    void SetValue(uint16_t value);
    QString Text() const;
    void SetText(const QString &text);
    QString SavedText() const { return saved_; }
    // Enter and exit as the user does them.
    void Enter();
    void Exit();
    QLabel *Label;
    QLineEdit *Edit;
signals:
    // The value to write when the edit is left.
    void Committed(uint16_t value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool word_;
    QString saved_;
    bool entered_ = false;
};

// What the windows with a source panel share.
class TPeriphFrame : public QWidget {
    Q_OBJECT
public:
    TPeriphFrame(TSfrAccess &sfr, IViewHost &host, QWidget *parent = nullptr);
    virtual void Refresh() = 0;
    // Shows the window with its captions, refreshed; sets the open flag.
    void ShowView();
    bool Open() const { return open_; }
    void ExpandClick();
    void CopyClick();
    void LanguageClick();
    bool SourceVisible() const;

    QWidget *Panel1, *Panel2;
    QPushButton *Expand, *Copy;
    QPlainTextEdit *Memo1;
    TRadioGroup *Language;

protected:
    virtual void SetCaptions() = 0;
    void closeEvent(QCloseEvent *event) override;
    void FrameCaptions();
    void SetSource(const std::vector<std::string> &lines);
    bool C() const;
    bool Zh() const;
    // A check box for bit of register that writes it and refreshes.
    QCheckBox *BitBox(const QString &caption, uint8_t reg, int bit);
    // After a change: every open view is read again.
    void Changed();

    TSfrAccess &sfr_;
    IViewHost &host_;
    bool open_ = false;
    // Check boxes with their register and bit, set by RefreshBoxes.
    struct TBox {
        QCheckBox *Box;
        uint8_t Reg;
        int Bit;
    };
    std::vector<TBox> boxes_;
    void RefreshBoxes();
};

class TPorts : public QWidget {
    Q_OBJECT
public:
    TPorts(TSfrAccess &sfr, IViewHost &host, QWidget *parent = nullptr);
    void UpdatedPorts();
    void ShowPortsView();
    bool Open() const { return open_; }
    // P<port><bit>, port 0-3, bit 7-0.
    QCheckBox *Box(int port, int bit) const { return boxes_[port * 8 + bit]; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    TSfrAccess &sfr_;
    IViewHost &host_;
    std::vector<QCheckBox *> boxes_;
    bool open_ = false;
};

class TTimerForm : public TPeriphFrame {
    Q_OBJECT
public:
    // timer 0 (TT0) or 1 (TT1).
    TTimerForm(int timer, TSfrAccess &sfr, IViewHost &host, QWidget *parent = nullptr);
    void Refresh() override;
    QComboBox *Mode0, *Mode1;
    TRegisterEdit *TCONS, *TMODS, *THS, *TLS;
    QCheckBox *TRC, *GateC, *INTC, *TPC, *TFC;
    QLabel *StatusS;
    QGroupBox *Mode, *Control;

protected:
    void SetCaptions() override;

private:
    int timer_;
};

class TT2 : public TPeriphFrame {
    Q_OBJECT
public:
    TT2(TSfrAccess &sfr, IViewHost &host, QWidget *parent = nullptr);
    void Refresh() override;
    QComboBox *Mode0;
    TRegisterEdit *T2CONS, *T2S, *RCAP2S;
    QCheckBox *TR2, *CT2, *CPRL2, *EXEN2, *TCLK, *RCLK, *T2EX, *T2Pin, *TF2, *EXF2;

protected:
    void SetCaptions() override;
};

class TRS232 : public TPeriphFrame {
    Q_OBJECT
public:
    // crystalHz: the project's crystal, asked at every use.
    TRS232(TSfrAccess &sfr, IViewHost &host, std::function<uint32_t()> crystalHz, QWidget *parent = nullptr);
    void Refresh() override;
    QComboBox *Mode0;
    TRegisterEdit *SCONS, *SBUFS, *SADDRS, *SADENS;
    QLineEdit *TransmitS, *ReceiveS;
    QCheckBox *SM2C, *TB8C, *RB8C, *RENC, *FEC, *SMOD0C, *SMOD1C, *RCLKC, *TCLKC, *TIC, *RIC;
    QGroupBox *Baudrate, *IRQ;
    QLabel *Transmit, *Receive;
    // Leaving a baud-rate edit.
    void BaudExit(bool transmit);

protected:
    void SetCaptions() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<uint32_t()> crystal_;
    QString savedTransmit_, savedReceive_;
};

class TInt : public TPeriphFrame {
    Q_OBJECT
public:
    TInt(TSfrAccess &sfr, IViewHost &host, QWidget *parent = nullptr);
    void Refresh() override;
    // 0 none, else the row 1-8 of the selected source.
    int SelectedIntSource() const;
    void SelectSource(int row);
    void BoxClick(int which);
    void PriSExit();
    void PriDblClick();
    QTreeWidget *IntList;
    QCheckBox *B1, *B2, *B3, *EAC;
    QLineEdit *PriS;
    QLabel *Pri;
    QGroupBox *Select;

protected:
    void SetCaptions() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The six windows, created once; the main window shows them from its
// Peripherals menu and refreshes the open ones after every stop and edit.
class TPeripheralViews {
public:
    TPeripheralViews(TSfrAccess &sfr, IViewHost &host, std::function<uint32_t()> crystalHz,
                     QWidget *parent = nullptr);
    ~TPeripheralViews();
    // Ports, timer 0, timer 1, timer 2, serial, interrupts: the open ones.
    void RefreshOpen();
    void SetCaptions();
    TPorts *Ports;
    TTimerForm *T0, *T1;
    TT2 *T2;
    TRS232 *RS232;
    TInt *Int;
};

} // namespace orlo
