#include "common/MessageNumbers.h"
#include "common/forms/SharedDialogs.h"

#include "common/Messages.h"
#include "common/forms/Guarded.h"

#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStorageInfo>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace orlo {

namespace {
// Window flags of the forms here: a dialog with a title and a close button; stayOnTop also keeps
// it above other windows, as TChgNForm, TAboutBox and TCopyright ask.
Qt::WindowFlags DialogFrame(bool stayOnTop)
{
    Qt::WindowFlags f = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (stayOnTop)
        f |= Qt::WindowStaysOnTopHint;
    return f;
}
} // namespace

// The stretch comes first, so the buttons sit at the right edge in the order given; the row has no
// parent until the caller adds it to a layout.
QHBoxLayout *ButtonRow(std::initializer_list<QPushButton *> buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (auto *b : buttons)
        row->addWidget(b);
    return row;
}

// Makes the three buttons and hands them back through the references; no texts are set here, so
// the caller names the action button and can use SetCancelHelpTexts for the other two. Help starts
// disabled, and the action button is the default, so Enter accepts.
QHBoxLayout *ActionCancelHelpRow(QDialog *dialog, const char *actionName, QPushButton *&action,
                                 QPushButton *&cancel, QPushButton *&help)
{
    action = new QPushButton(dialog);
    action->setObjectName(actionName);
    action->setDefault(true);
    cancel = new QPushButton(dialog);
    cancel->setObjectName("Cancel");
    help = new QPushButton(dialog);
    help->setObjectName("Help");
    help->setEnabled(false);
    QObject::connect(action, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return ButtonRow({action, cancel, help});
}

void SetCancelHelpTexts(QPushButton *cancel, QPushButton *help, bool chinese)
{
    // Takes the catalogue's Chinese or English text, so the program's language chosen at run time
    // applies.
    cancel->setText(QString::fromStdString(GetMessageText(MsgCancel, chinese)));
    help->setText(QString::fromStdString(GetMessageText(MsgHelp, chinese)));
}

// Unlike ActionCancelHelpRow, these buttons get no connections and no layout; the caller places
// and wires them.
void NewCancelHelp(QWidget *parent, bool chinese, QPushButton *&cancel, QPushButton *&help)
{
    cancel = new QPushButton(parent);
    help = new QPushButton(parent);
    SetCancelHelpTexts(cancel, help, chinese);
}

TDirForm::TDirForm(QWidget *parent) : QDialog(parent, DialogFrame(false))
{
    setObjectName("DirForm");
    SelectDir = new QLabel(this);
    SelectDir->setObjectName("SelectDir");
    DriveComboBox1 = new QComboBox(this);
    DriveComboBox1->setObjectName("DriveComboBox1");
    // Only volumes that are valid and ready are listed, so an empty drive or an unmounted share
    // does not appear.
    for (const QStorageInfo &v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady())
            DriveComboBox1->addItem(v.rootPath());
    model_ = new QFileSystemModel(this);
    // Folders only, without the . and .. entries, and every column but the name is hidden below.
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model_->setRootPath("/");
    DirectoryListBox1 = new QTreeView(this);
    DirectoryListBox1->setObjectName("DirectoryListBox1");
    DirectoryListBox1->setModel(model_);
    for (int c = 1; c < model_->columnCount(); ++c)
        DirectoryListBox1->hideColumn(c);
    DirectoryListBox1->setHeaderHidden(true);
    Okbtn = new QPushButton("OK", this);
    Okbtn->setObjectName("Okbtn");
    Okbtn->setDefault(true);
    Cancel = new QPushButton("Cancel", this);
    Cancel->setObjectName("Cancel");
    Help = new QPushButton("Help", this);
    Help->setObjectName("Help");
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(SelectDir);
    layout->addWidget(DriveComboBox1);
    layout->addWidget(DirectoryListBox1);
    layout->addLayout(ButtonRow({Okbtn, Cancel, Help}));
    connect(Okbtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The drive list and the folder list follow each other and the label.
    connect(DriveComboBox1, &QComboBox::textActivated, this, Guard([this](const QString &root) { SetDirectory(root); }));
    // The label follows the tree's current folder as a full path, and Directory reads the label,
    // so the choice is whatever was selected or set last.
    connect(DirectoryListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            Guard([this](const QModelIndex &index) { SelectDir->setText(model_->filePath(index)); }));
    resize(360, 400);
    // Opens on the home folder; SetDirectory also picks that folder's volume in the drive list.
    SetDirectory(QDir::homePath());
}

void TDirForm::SetDirectory(const QString &folder)
{
    // A folder the model does not hold gives an invalid index: the tree stays as it was, but the
    // label still shows the folder.
    QModelIndex index = model_->index(folder);
    if (index.isValid()) {
        DirectoryListBox1->setCurrentIndex(index);
        DirectoryListBox1->scrollTo(index);
    }
    SelectDir->setText(folder);
    // Scanning from the last entry, the first root that prefixes the folder wins. With "/" listed
    // before "/home", "/home/user" selects "/home"; the match is by text prefix, not by path
    // parts.
    for (int i = DriveComboBox1->count() - 1; i >= 0; --i)
        if (folder.startsWith(DriveComboBox1->itemText(i))) {
            DriveComboBox1->setCurrentIndex(i);
            break;
        }
}

// The label's text, not a checked path: a folder that is not in the model comes back as given.
QString TDirForm::Directory() const { return SelectDir->text(); }

// A caption, a label and one edit line; the caller sets ValueLabel's text and reads ChangeEdit
// after exec returns accepted.
TChangeF::TChangeF(QWidget *parent) : QDialog(parent, DialogFrame(false))
{
    setObjectName("ChangeF");
    ValueLabel = new QLabel(this);
    ValueLabel->setObjectName("ValueLabel");
    ChangeEdit = new QLineEdit(this);
    ChangeEdit->setObjectName("ChangeEdit");
    OKBtn = new QPushButton("OK", this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ValueLabel);
    layout->addWidget(ChangeEdit);
    layout->addLayout(ButtonRow({OKBtn, CancelBtn}));
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// The same layout as TChangeF, but it stays on top of other windows.
TChgNForm::TChgNForm(QWidget *parent) : QDialog(parent, DialogFrame(true))
{
    setObjectName("ChgNForm");
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    OkBtn = new QPushButton("OK", this);
    OkBtn->setObjectName("OkBtn");
    OkBtn->setDefault(true);
    Cancel = new QPushButton("Cancel", this);
    Cancel->setObjectName("Cancel");
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Edit1);
    layout->addLayout(ButtonRow({OkBtn, Cancel}));
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// CustomizeWindowHint with only the title hint leaves the box without a close button, so the user
// cannot dismiss it; it is modeless, so the program keeps running while the bar shows.
TInitForm::TInitForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("InitForm");
    setWindowTitle("Init Pyxis II");
    setModal(false);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    // The bar only shows progress, with no percentage text; the caller moves its value within
    // 0..164.
    ProgressBar->setRange(0, 164);
    ProgressBar->setTextVisible(false);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ProgressBar);
    resize(320, 60);
}

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent, DialogFrame(true))
{
    setObjectName("AboutBox");
    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameShape(QFrame::StyledPanel);
    // The icon and the read-only text sit side by side inside the framed panel; the caller fills
    // both.
    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName("ProgramIcon");
    Memo1 = new QPlainTextEdit(Panel1);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    auto *inner = new QHBoxLayout(Panel1);
    inner->addWidget(ProgramIcon);
    inner->addWidget(Memo1);
    // The OK button is kept in no field; it only accepts the box.
    auto *ok = new QPushButton("OK", this);
    ok->setDefault(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Panel1);
    layout->addLayout(ButtonRow({ok}));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

TCopyright::TCopyright(QWidget *parent) : QDialog(parent, DialogFrame(true))
{
    setObjectName("Copyright");
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label2 = new QLabel(this);
    Label2->setObjectName("Label2");
    OKBtn = new QPushButton("OK", this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    Help = new QPushButton("Help", this);
    Help->setObjectName("Help");
    // There is no help page for this box.
    Help->setEnabled(false);
    auto *layout = new QVBoxLayout(this);
    // Fixed margins and spacing with a 10-pixel gap above the buttons.
    layout->setContentsMargins(18, 16, 18, 12);
    layout->setSpacing(8);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addSpacing(10);
    layout->addLayout(ButtonRow({OKBtn, Help}));
    // Wide enough for the caption with the pod's serial number.
    setMinimumWidth(380);
    // OK goes through the class's own slot instead of straight to accept.
    connect(OKBtn, &QPushButton::clicked, this, &TCopyright::OKBtnClick);
}

void TCopyright::OKBtnClick() { accept(); }

} // namespace orlo
