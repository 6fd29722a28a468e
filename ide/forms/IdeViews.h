#pragma once
// The main window's register, memory, peripheral and trace views: the five
// memory dumps (tags 2, 3, 4, 5, 12), the SFR and REG views (9, 13), the
// trace list (10) and the Peripherals menu's six windows. They read and
// write the target through the debugging session's target model; when the
// session is built anew (simulator or pod) they follow it.
#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

class QMenu;
class QWidget;

namespace orlo {

class TMANForm;
// The Peripherals menu's windows, in its order.
enum class TPeripheral { Ports, Timer0, Timer1, Timer2, Serial, Interrupts };
class TDataBase;
class TRegisterForm;
class TTracerF;
class TPeripheralViews;
class TSfrAccess;
class TSessionOperations;
class TExpressionEvaluator;
class TDebugInfo;
struct TRegisterDefState;

class TIdeViews : public QObject {
    Q_OBJECT
public:
    explicit TIdeViews(TMANForm &form);
    ~TIdeViews() override;

    // The chip's register definitions again (a project was opened or its
    // options changed).
    void ReloadRegisterDefs();
    // An expression of the main window's debug information (the one the
    // watch window and the hint read) and the chip's registers (the views'
    // evaluator); false when it is not valid.
    bool EvaluateText(const std::string &text, uint32_t &value);
    void SetCaptions();
    // The Peripherals menu's windows refreshed (the refresh of every view).
    void RefreshPeripherals();
    // A window of the Peripherals menu shown, placed on the screen when it
    // opens.
    void ShowPeripheral(TPeripheral which);
    // The chip's register definitions (the watch evaluator looks names up here).
    const TRegisterDefState *RegisterDefs() const { return defs_.get(); }
    // The register symbol editor's working table and the chip it is for.
    TRegisterDefState &EditableRegisterDefs() { return *defs_; }
    std::string ChipName() const;

    QMenu *Peripherals = nullptr;
    TDataBase *Memory[13]{};
    TRegisterForm *SfrView = nullptr, *RegView = nullptr;
    TTracerF *Tracer = nullptr;
    std::unique_ptr<TPeripheralViews> PeripheralViews;

private:
    class THost;
    // Follows a new session: every view over its target model and images.
    void Follow();
    // A peripheral window opened for the first time: beside the ones open
    // already, inside the screen, below the main window's title bar.
    void PlacePeripheralWindow(QWidget *window);
    // Moves the window beside the peripheral windows open already.
    void PlaceBesideOthers(QWidget *window);
    // A peripheral window that grew, or whose frame the window manager has
    // just added, moved back inside the screen and off the main window's
    // title bar.
    void FitPeripheralWindow(QWidget *window);
    // The main window's title bar on the screen (empty without a frame).
    QRect MainTitleBar() const;
    QRect ScreenArea() const;

    TMANForm &form_;
    std::unique_ptr<THost> host_;
    std::unique_ptr<TRegisterDefState> defs_;
    std::unique_ptr<TExpressionEvaluator> evaluator_;
    std::unique_ptr<TSfrAccess> sfr_;
    const TSessionOperations *session_ = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace orlo
