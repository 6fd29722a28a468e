#pragma once
// The one-line rename dialog; its caller sets every caption before showing it.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orlo {

// One-line rename: OK means the text of Edit1 is the new name.
class TChgNForm : public QDialog {
    Q_OBJECT
public:
    explicit TChgNForm(QWidget *parent = nullptr);
    QLabel *Label1;
    QLineEdit *Edit1;
    QPushButton *OkBtn;
    QPushButton *Cancel;
};

} // namespace orlo
