#pragma once
// The find and replace dialogs of the main window's Search menu (the
// platform's common find and replace boxes): modeless, the text, match
// case, whole word, the direction (find) and the replacement (replace).
#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace orlo {

class TFindReplaceF : public QDialog {
    Q_OBJECT
public:
    TFindReplaceF(bool replace, QWidget *parent = nullptr);

    const bool IsReplace;
    QLabel *FindLabel, *ReplaceLabel = nullptr;
    QLineEdit *FindText, *ReplaceText = nullptr;
    QCheckBox *MatchCase, *WholeWord;
    QRadioButton *Up = nullptr, *Down = nullptr;
    QPushButton *FindNext, *Replace = nullptr, *ReplaceAll = nullptr, *Cancel;

    void SetCaptions(bool chinese);
    // 2 backward, 4 match case, 40h whole word (as the editor's search options).
    uint8_t Options() const;

    std::function<void()> OnFind;
    std::function<void(bool all)> OnReplace;
};

} // namespace orlo
