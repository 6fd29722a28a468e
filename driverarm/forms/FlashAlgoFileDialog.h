#pragma once
// The "Add Program Algorithm" dialog: the flash algorithm files that load,
// with their device description and type; the user picks one row and adds
// it with the default button. Typing letters jumps to the first row whose
// description contains them.
#include "driverarm/flash/AlgorithmCandidates.h"

#include <QDialog>

#include <functional>
#include <string>

class QGroupBox;
class QPushButton;
class QTableWidget;

namespace orlo::driver {

class TArmFlash;

class TfFlashAlgoFile : public QDialog {
public:
    using TMessages = std::function<std::string(uint16_t)>;
    explicit TfFlashAlgoFile(TMessages messages, QWidget *parent = nullptr);

    // Captions, then the candidates of the flash's folders that load.
    void FillAlgorithmCandidates(TArmFlash &flash);
    // The type-ahead key of the grid (now: milliseconds since midnight).
    void AlgorithmGridKeyPress(char key, uint32_t now);
    // The candidate of the selected row, or nullptr.
    const TAlgorithmCandidate *Selected() const;

    TAlgorithmCandidates Candidates;
    TTypeAhead TypeAhead;
    QGroupBox *Group;
    QTableWidget *Grid;
    QPushButton *AddBtn, *CancelBtn;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TMessages msg_;
};

} // namespace orlo::driver
