/*
 * Builds the find-in-files dialog and turns its choices into a search request. The constructor
 * lays out the text combo box, three option boxes, three "where" radio buttons and a folder group,
 * which RadioGroup1Click enables only for the third choice. ExecuteFindInFile sets the captions
 * and shows the form modally. When the form is accepted, it copies the choices into request, keeps
 * the typed texts in the combo box lists, calls SaveAllFiles when that is set, and picks the file
 * list by Where.
 */
#include "builder/forms/FindTF.h"
#include "common/MessageNumbers.h"
#include "common/forms/Guarded.h"

#include "common/Messages.h"
#include "common/forms/ModalRunner.h"
#include "common/forms/SharedDialogs.h"
#include "toolchain/forms/CopyForm.h"
#include "common/forms/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orlo {

TFindF::TFindF(QWidget *parent) : QDialog(parent)
{
    setObjectName("FindF");
    TextTFS = new QLabel(this);
    TextTFS->setObjectName("TextTFS");
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setEditable(true);
    ComboBox1->setMinimumWidth(300);
    // The label's shortcut key moves the focus to the combo box.
    TextTFS->setBuddy(ComboBox1);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName("GroupBox1");
    auto *options = new QVBoxLayout(GroupBox1);
    auto check = [](QWidget *parent, const char *name, QVBoxLayout *layout) {
        auto *c = new QCheckBox(parent);
        c->setObjectName(name);
        layout->addWidget(c);
        return c;
    };
    CheckBox1 = check(GroupBox1, "CheckBox1", options);
    CheckBox2 = check(GroupBox1, "CheckBox2", options);
    CheckBox3 = check(GroupBox1, "CheckBox3", options);
    options->addStretch();

    RadioGroup1 = new QGroupBox(this);
    RadioGroup1->setObjectName("RadioGroup1");
    auto *where = new QVBoxLayout(RadioGroup1);
    // Radio buttons inside one group box exclude each other, so at most one is checked.
    for (int i = 0; i < 3; ++i) {
        RadioItems[size_t(i)] = new QRadioButton(RadioGroup1);
        RadioItems[size_t(i)]->setObjectName(QString("RadioItem%1").arg(i));
        where->addWidget(RadioItems[size_t(i)]);
    }
    where->addStretch();
    // Where starts at 0, searching the project files.
    RadioItems[0]->setChecked(true);

    GroupBox2 = new QGroupBox(this);
    GroupBox2->setObjectName("GroupBox2");
    auto *dir = new QGridLayout(GroupBox2);
    FileMaskS = new QLabel(GroupBox2);
    FileMaskS->setObjectName("FileMaskS");
    ComboBox2 = new QComboBox(GroupBox2);
    ComboBox2->setObjectName("ComboBox2");
    ComboBox2->setEditable(true);
    FileMaskS->setBuddy(ComboBox2);
    DirBtn = new QPushButton(GroupBox2);
    DirBtn->setObjectName("DirBtn");
    CheckBox4 = new QCheckBox(GroupBox2);
    CheckBox4->setObjectName("CheckBox4");
    dir->addWidget(FileMaskS, 0, 0);
    dir->addWidget(ComboBox2, 0, 1);
    dir->addWidget(DirBtn, 0, 2);
    dir->addWidget(CheckBox4, 1, 1);
    dir->setColumnStretch(1, 1);

    QHBoxLayout *buttons = ActionCancelHelpRow(this, "FindBtn", FindF, Cancel, Help);

    auto *layout = new QVBoxLayout(this);
    auto *text = new QHBoxLayout;
    text->addWidget(TextTFS);
    text->addWidget(ComboBox1, 1);
    layout->addLayout(text);
    auto *middle = new QHBoxLayout;
    middle->addWidget(GroupBox1, 1);
    middle->addWidget(RadioGroup1, 1);
    layout->addLayout(middle);
    layout->addWidget(GroupBox2);
    layout->addLayout(buttons);
    connect(DirBtn, &QPushButton::clicked, this, Guard([this] { DirBtnClick(); }));
    for (QRadioButton *item : RadioItems)
        connect(item, &QRadioButton::toggled, this, Guard([this] { RadioGroup1Click(); }));
    // Disables the folder group for the starting choice.
    RadioGroup1Click();
}

void TFindF::SetCaptions()
{
    // Chinese is read each time captions are set, so the texts follow the current language.
    auto T = [this](uint16_t n) { return Q(GetMessageText(n, Chinese)); };
    setWindowTitle(T(MsgFindInFile));
    TextTFS->setText(T(MsgTextToFind));
    GroupBox1->setTitle(T(MsgOption));
    RadioGroup1->setTitle(T(MsgWhere));
    CheckBox1->setText(T(MsgCaseSensitive));
    CheckBox2->setText(T(MsgWholeWordOnly));
    CheckBox3->setText(T(MsgRegularExpressions));
    RadioItems[0]->setText(T(MsgSearchProjectFiles));
    RadioItems[1]->setText(T(MsgSearchOpenFiles));
    RadioItems[2]->setText(T(MsgSearchInDirectories));
    GroupBox2->setTitle(T(MsgSearchDirectoryOption));
    FileMaskS->setText(T(MsgFileMask));
    CheckBox4->setText(T(MsgIncludeSubdirectories));
    DirBtn->setText(T(MsgBrowse));
    FindF->setText(T(MsgFindButton));
    SetCancelHelpTexts(Cancel, Help, Chinese);
}

int TFindF::Where() const
{
    for (int i = 0; i < 3; ++i)
        if (RadioItems[size_t(i)]->isChecked())
            return i;
    // Reached only when no button is checked; it then counts as the project files.
    return 0;
}

void TFindF::RadioGroup1Click()
{
    const bool folder = Where() == 2;
    for (QWidget *w : {static_cast<QWidget *>(GroupBox2), static_cast<QWidget *>(FileMaskS),
                       static_cast<QWidget *>(DirBtn), static_cast<QWidget *>(ComboBox2),
                       static_cast<QWidget *>(CheckBox4)})
        w->setEnabled(folder);
}

void TFindF::DirBtnClick()
{
    QString folder;
    // The folder field changes only when ChooseFolder reports that a folder was picked.
    if (ChooseFolder(this, Chinese, QString(), folder))
        ComboBox2->setCurrentText(folder);
}

bool ExecuteFindInFile(TFindF &form, const TFindInFileSources &sources, TFindInFileRequest &request)
{
    form.SetCaptions();
    // The form is reused, so the folder group is brought in line with the choice left from its
    // last use.
    form.RadioGroup1Click();
    // A cancelled dialog leaves request untouched.
    if (RunModal(form) == QDialog::Rejected)
        return false;
    TFindOptions &o = request.Options;
    o.Text = form.ComboBox1->currentText().toStdString();
    o.CaseSensitive = form.CheckBox1->isChecked();
    o.WholeWord = form.CheckBox2->isChecked();
    o.RegularExpressions = form.CheckBox3->isChecked();
    o.Subdirectories = form.CheckBox4->isChecked();
    // Computed after every option above is read.
    request.Switches = FindInFileSwitches(o);
    request.FindInFileList.clear();
    // The text stays in the combo box's list for the next search.
    if (!o.Text.empty() && form.ComboBox1->findText(Q(o.Text)) < 0)
        form.ComboBox1->insertItem(0, Q(o.Text));
    // Unsaved edits are written before the list of files to search is chosen.
    if (sources.SaveAllFiles)
        sources.SaveAllFiles();
    switch (form.Where()) {
    case 0: request.FindInFileList = sources.ProjectFiles; break;
    case 1: request.FindInFileList = sources.OpenFiles; break;
    default: {
        const std::string entry = form.ComboBox2->currentText().toStdString();
        // The folder text is added even when empty.
        request.FindInFileList.push_back(entry);
        if (!entry.empty() && form.ComboBox2->findText(Q(entry)) < 0)
            form.ComboBox2->insertItem(0, Q(entry));
        break;
    }
    }
    return true;
}

} // namespace orlo
