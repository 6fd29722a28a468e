#pragma once
// The main window's side of the program-kind and analyser commands
// (ide/IdeAnalyser.h): the kind dialog, and the analyser window of the
// analyser subsystem (window tag 15) beside the main window with its place
// on the screen and its poll timer (TMainAnalyserWindow).
#include "ide/IdeAnalyser.h"

#include <QByteArray>
#include <QDialog>

#include <array>

class QGroupBox;
class QPushButton;
class QRadioButton;
class QTimer;

namespace orlo {

class TLAForm;
class TMANForm;

// The program-kind dialog: timer, tracer, logic analyser, signal generator.
class TLASetF : public QDialog {
    Q_OBJECT
public:
    explicit TLASetF(QWidget *parent = nullptr);
    QGroupBox *LAKind;
    std::array<QRadioButton *, 4> Items{};
    QPushButton *OKBtn, *Cancel, *Help;
    int Selected() const;
    void Select(int index);
};

// What the analyser commands need of the main window, and the analyser
// window itself.
class TMainAnalyserWindow : public IAnalyserCommandsWindow {
public:
    explicit TMainAnalyserWindow(TMANForm &form);
    ~TMainAnalyserWindow() override;

    // The analyser window; made on first use (the analyser must exist).
    TLAForm &Form();
    bool Made() const { return window_ != nullptr; }
    bool Visible() const;
    // The window hidden with the main window or a connect; it comes back
    // where it was, at the size the user gave it.
    void Hide();
    // The analyser timer: a poll of the analyser, shown or not.
    void StartPolling();

    // ---- IAnalyserCommandsWindow ----
    bool Chinese() const override;
    bool OptionsDialogOpen() const override;
    void PauseAutoRun(bool pause) override;
    std::optional<TLAKind> ChooseKind(const TKindDialogTexts &texts, TLAKind selected) override;
    void ShowKindImage(int image) override;
    void UpdateCaptions() override;
    void Wake() override;
    void TriggerSettings(bool generator) override;
    void OpenAnalyserView() override;
    void ShowAnalyserWindow(bool activate) override;
    void ShowTitles(const std::string &buttonHint, const std::string &windowTitle) override;
    bool PollHeldOff() const override;
    std::recursive_mutex &RunLock() override;

private:
    void PlaceOnScreen(bool centre);
    void KeepOnScreen(int triesLeft);

    TMANForm &f_;
    TLAForm *window_ = nullptr;
    QTimer *timer_ = nullptr;
    // Where the window was when a connect hid it.
    QByteArray geometry_;
    // The window had its first place (on the screen, whatever the window
    // manager would choose).
    bool placed_ = false;
};

} // namespace orlo
