#pragma once
// TSetOpt: the 8051 driver's settings dialog (caption, OK and Update; the
// driver has no option fields to show).
#include <QDialog>

class QPushButton;

namespace orlo::driver {

class TSetOpt : public QDialog {
    Q_OBJECT
public:
    explicit TSetOpt(QWidget *parent = nullptr);
    // Captions from the driver's messages in the chosen language.
    void SetOptCaptions(bool chinese);

    QPushButton *OKBtn = nullptr;
    QPushButton *bUpdate = nullptr;

    // The update check (own name "VSK_51.DLL", version 160h).
    void bUpdateClick();

private:
    bool chinese_ = false;
};

} // namespace orlo::driver
