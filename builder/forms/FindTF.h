#pragma once
// The find-in-files dialog TFindF: the text, the options and where to
// search (the project's files, the open source windows, or a folder with a
// mask). ExecuteFindInFile shows it and prepares the search.
#include "builder/FindInFiles.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace orlo {

class TFindF : public QDialog {
    Q_OBJECT
public:
    explicit TFindF(QWidget *parent = nullptr);

    QLabel *TextTFS, *FileMaskS;
    QComboBox *ComboBox1, *ComboBox2;
    QGroupBox *GroupBox1, *RadioGroup1, *GroupBox2;
    QCheckBox *CheckBox1, *CheckBox2, *CheckBox3, *CheckBox4;
    std::array<QRadioButton *, 3> RadioItems{};
    QPushButton *DirBtn, *FindF, *Cancel, *Help;
    bool Chinese = false;

    void SetCaptions();
    int Where() const; // the checked item of RadioGroup1
    void RadioGroup1Click();
    void DirBtnClick();
};

// What the search needs of the program.
struct TFindInFileSources {
    std::function<void()> SaveAllFiles;
    std::vector<std::string> ProjectFiles; // modules, then include files
    std::vector<std::string> OpenFiles;    // the open source windows
};

// The prepared search: the text and options and the list of entries.
struct TFindInFileRequest {
    TFindOptions Options;
    std::string Switches; // FindInFileSwitches
    std::vector<std::string> FindInFileList;
};

// Shows the dialog; false when cancelled. On OK the request is filled and
// every modified file saved first.
bool ExecuteFindInFile(TFindF &form, const TFindInFileSources &sources, TFindInFileRequest &request);

} // namespace orlo
