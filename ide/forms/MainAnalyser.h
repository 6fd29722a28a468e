#pragma once
// The IDE's copy of the analyser program: the analyser window of the
// analyser subsystem (window tag 15) over the IDE's pod link. The IDE
// connects the pod itself; the analyser follows each connect and is polled
// by the main window's analyser timer, whether its window is shown or not.
#include <memory>

namespace orlo {

class TMANForm;
class TAnalyser;
class TAnalyserProgram;
class TLAForm;
class TIdeAnalyserSession;

class TIdeAnalyser {
public:
    explicit TIdeAnalyser(TMANForm &form);
    ~TIdeAnalyser();

    TAnalyser &A();
    TAnalyserProgram &Program();
    // The window; made on first use.
    TLAForm &Window();
    bool WindowMade() const { return window_ != nullptr; }
    // After a connect or a change of the program kind: the pod's registers
    // and the analyser's defaults for the kind; clearPenCounters: the logic
    // pen's counters start again from zero as well.
    void SetupLAKind(bool clearPenCounters = false);
    // A run on the pod starts: the capture that runs with the target, or
    // the generator that follows the target's run state. Called on the run
    // worker, under the analyser's lock.
    void StartForRun();
    // The target was reset: the capture count cleared (not for the
    // generator) and, on the pod, the generator reset to its start.
    void ResetForTarget(bool pod);
    // One poll of the analyser or generator; the interval to the next.
    int Poll();
    void SetCaptions();
    // With the settings' defaults: neither the analyser nor the generator
    // runs, and the capture buffer holds no read-out.
    void ClearRunning();

private:
    TMANForm &form_;
    std::unique_ptr<TAnalyser> analyser_;
    std::unique_ptr<TIdeAnalyserSession> session_;
    std::unique_ptr<TAnalyserProgram> program_;
    TLAForm *window_ = nullptr;
};

} // namespace orlo

#include <QDialog>

#include <array>

class QGroupBox;
class QPushButton;
class QRadioButton;

namespace orlo {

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

// The tool-bar image of a program kind (1, 4, 9, 10; kinds above 3 as 0).

} // namespace orlo
