#pragma once
// Small shared forms: the one-line rename dialog and the pod update
// progress window. Their callers set every caption just before showing them.
#include <QDialog>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QProgressBar;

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

// Progress of a pod firmware or image update: shown (not modally) during
// the update, stepped by it and hidden at its end. Every change repaints at
// once: the update runs on the GUI thread without an event loop.
class TInitForm : public QWidget {
    Q_OBJECT
public:
    explicit TInitForm(QWidget *parent = nullptr);
    QProgressBar *ProgressBar;

    void SetCaption(const QString &caption);
    void SetRange(int maximum, int position);
    void Step();
    void ShowWindow();
    void HideWindow();
};

} // namespace orlo
