// The shared dialogs, the port chooser and the update's progress window,
// driven as a user would under the offscreen platform.
#include "../link/FakePorts.h"
#include "PodUpdateBench.h"

#include "common/Messages.h"
#include "common/Prompt.h"
#include "common/forms/QtPrompt.h"
#include "common/forms/QtTranslations.h"
#include "common/forms/ScreenFit.h"
#include "common/forms/SharedDialogs.h"
#include "link/forms/ComForm.h"
#include "link/pod/PodLink.h"
#include "support/MessageBoxAnswer.h"
#include "support/TestSupport.h"
#include "support/SuiteLinkTiming.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace orlo;

namespace {
// Runs action on the next modal dialog that opens.
void OnNextModal(std::function<void(QWidget *)> action)
{
    QTimer::singleShot(0, [action] {
        QWidget *w = QApplication::activeModalWidget();
        if (w)
            action(w);
    });
}
} // namespace

TEST(Dialogs, ChooserPicksADoubleClickedRow)
{
    ScriptedPrompt inner;
    TQtChoicePrompt prompt(inner);
    ScopedPrompt scope(prompt);
    orlo::test::TScriptedPorts ports;
    ports.entries = {{"USB Serial Device (COM3)", 3, "a"}, {"USB Serial Device (COM8)", 8, "b"}};
    TPodLink link(ports, TLinkProfile::Ide(), orlo::test::SuiteLinkTiming());
    QString caption, ok;
    OnNextModal([&](QWidget *w) {
        auto *form = qobject_cast<TCOMF *>(w);
        ASSERT_NE(form, nullptr);
        caption = form->windowTitle();
        ok = form->bOK->text();
        ASSERT_EQ(form->COMGrid->rowCount(), 2);
        QRect r = form->COMGrid->visualItemRect(form->COMGrid->item(1, 0));
        QTest::mouseClick(form->COMGrid->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(form->COMGrid->viewport(), Qt::LeftButton, {}, r.center());
    });
    EXPECT_EQ(link.FindPodPort(), 8);
    EXPECT_EQ(caption, "Select PORT");
    EXPECT_EQ(ok, "Ok");
    EXPECT_EQ(link.PortFriendlyName, "USB Serial Device (COM8)");
}

// Every kind of question but the list choice passes through the port
// chooser's prompt to the prompt behind it, with its answer back (a kind it
// did not pass on was answered in silence, and no box opened).
TEST(Dialogs, ChooserPromptPassesEveryOtherQuestionOn)
{
    struct Case {
        const char *what;
        std::function<std::string(IPrompt &)> ask;
        std::string answer;
    };
    const FileDialogRequest request{false, "Open", "All|*.*", "/tmp", "a.LA", "LA", false};
    const std::vector<Case> cases = {
        {"message",
         [](IPrompt &p) { return std::to_string(p.Message(PromptKind::Question, "c", "t", BtnYes | BtnNo)); },
         std::to_string(BtnNo)},
        {"ask", [](IPrompt &p) { return std::to_string(p.Ask(PromptKind::Question, "c", "t", {"S", "D", "C"}, 2)); },
         "1"},
        {"input", [](IPrompt &p) { return p.Input("c", "l", "i").value_or("-"); }, "typed"},
        {"file", [&](IPrompt &p) { return p.File(request).value_or("-"); }, "typed"},
        {"files",
         [&](IPrompt &p) {
             std::string all;
             for (const auto &f : p.Files(request))
                 all += f + ";";
             return all;
         },
         "typed;"},
        {"folder", [](IPrompt &p) { return p.Folder("c", "/tmp").value_or("-"); }, "typed"},
        {"wait", [](IPrompt &p) { return std::to_string(p.Wait("c", "t", "Stop", [] { return false; })); }, "1"},
    };
    for (const Case &c : cases) {
        ScriptedPrompt inner;
        inner.buttonAnswers = {BtnNo};
        inner.choiceAnswers = {1};
        inner.textAnswers = {"typed"};
        inner.cancelWaitWhen = [] { return true; };
        TQtChoicePrompt prompt(inner);
        EXPECT_EQ(c.ask(prompt), c.answer) << c.what;
        ASSERT_EQ(inner.records.size(), 1u) << c.what;
        EXPECT_EQ(inner.records[0].what, c.what);
    }
}

// The list choice of a program that has no port chooser of its own opens a
// list box; the row picked comes back, and closing it picks none.
TEST(Dialogs, QtPromptChoosesFromAListBox)
{
    TQtPrompt prompt;
    QString okText;
    OnNextModal([&](QWidget *w) {
        auto *box = qobject_cast<QInputDialog *>(w);
        ASSERT_NE(box, nullptr);
        okText = box->okButtonText();
        box->setTextValue("second");
        box->accept();
    });
    EXPECT_EQ(prompt.Choose("Pick", "Take", {"first", "second", "third"}, {}), 1);
    EXPECT_EQ(okText, "Take");
    OnNextModal([](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
    EXPECT_EQ(prompt.Choose("Pick", "Take", {"first", "second"}, {}), -1);
    EXPECT_EQ(prompt.Choose("Pick", "Take", {}, {}), -1);
}

TEST(Dialogs, ChooserClosedWithOkTakesTheCurrentRow)
{
    TCOMF form;
    OnNextModal([](QWidget *w) { qobject_cast<TCOMF *>(w)->bOK->click(); });
    EXPECT_EQ(form.Execute("t", "Ok", {"a", "b"}), 0);
    OnNextModal([](QWidget *w) { qobject_cast<TCOMF *>(w)->bOK->click(); });
    EXPECT_EQ(form.Execute("t", "Ok", {}), -1);
}

TEST(Dialogs, ProgressWindowFollowsAnUpdate)
{
    test::TPodUpdateBench pod;
    TPodLink &link = pod.link;
    TInitForm &form = pod.form;
    int maxSeen = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (form.isVisible())
            maxSeen = std::max(maxSeen, form.ProgressBar->value());
    });
    poll.start(0);
    link.ConnectPX2();
    ASSERT_FALSE(link.LinkFailed);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.ProgressBar->maximum(), 253);
    EXPECT_EQ(form.ProgressBar->value(), 252);
    EXPECT_GT(maxSeen, 0);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST(Dialogs, SmallFormsReturnTheirResults)
{
    TChangeF change;
    change.ChangeEdit->setText("12H");
    OnNextModal([](QWidget *w) {
        auto *f = qobject_cast<TChangeF *>(w);
        f->ChangeEdit->setText("34H");
        QTest::keyClick(f->ChangeEdit, Qt::Key_Return);
    });
    EXPECT_EQ(change.exec(), QDialog::Accepted);
    EXPECT_EQ(change.ChangeEdit->text(), "34H");
    OnNextModal([](QWidget *w) { qobject_cast<TChangeF *>(w)->CancelBtn->click(); });
    EXPECT_EQ(change.exec(), QDialog::Rejected);

    TChgNForm rename;
    OnNextModal([](QWidget *w) {
        auto *f = qobject_cast<TChgNForm *>(w);
        f->Edit1->setText("CLK");
        f->OkBtn->click();
    });
    EXPECT_EQ(rename.exec(), QDialog::Accepted);
    EXPECT_EQ(rename.Edit1->text(), "CLK");
    EXPECT_TRUE(rename.windowFlags() & Qt::WindowStaysOnTopHint);

    TCopyright copyright;
    OnNextModal([](QWidget *w) { qobject_cast<TCopyright *>(w)->OKBtn->click(); });
    EXPECT_EQ(copyright.exec(), QDialog::Accepted);

    TAboutBox about;
    about.Memo1->setPlainText("OrloSTC");
    EXPECT_TRUE(about.Memo1->isReadOnly());

    TDirForm dir;
    dir.SetDirectory("/tmp");
    OnNextModal([](QWidget *w) { qobject_cast<TDirForm *>(w)->Okbtn->click(); });
    EXPECT_EQ(dir.exec(), QDialog::Accepted);
    EXPECT_EQ(dir.Directory(), "/tmp");
    OnNextModal([](QWidget *w) { qobject_cast<TDirForm *>(w)->Cancel->click(); });
    EXPECT_EQ(dir.exec(), QDialog::Rejected);
}

TEST(Dialogs, ActionRowAcceptsOnTheActionAndRejectsOnCancel)
{
    QDialog dialog;
    QPushButton *action = nullptr, *cancel = nullptr, *help = nullptr;
    QHBoxLayout *row = ActionCancelHelpRow(&dialog, "CopyProject", action, cancel, help);
    auto *edit = new QLineEdit(&dialog);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(edit);
    layout->addLayout(row);
    EXPECT_EQ(dialog.findChild<QPushButton *>("CopyProject"), action);
    EXPECT_EQ(dialog.findChild<QPushButton *>("Cancel"), cancel);
    EXPECT_FALSE(help->isEnabled());

    // A press that does not end the dialog ends it with 99.
    auto press = [](std::function<void()> key) {
        OnNextModal([key](QWidget *w) {
            key();
            if (w->isVisible())
                static_cast<QDialog *>(w)->done(99);
        });
    };
    // Return in the dialog's edit presses the default button: the action.
    press([edit] { QTest::keyClick(edit, Qt::Key_Return); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    press([cancel] { cancel->click(); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);

    SetCancelHelpTexts(cancel, help, false);
    EXPECT_EQ(cancel->text(), "Cancel");
    EXPECT_EQ(help->text(), "Help");
    SetCancelHelpTexts(cancel, help, true);
    EXPECT_EQ(cancel->text(), QString::fromUtf8("取消"));
    EXPECT_EQ(help->text(), QString::fromUtf8("帮助"));
}

TEST(QtTranslations, QtsOwnButtonsFollowTheLanguage)
{
    auto okText = [] {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        return box.button(QMessageBox::Cancel)->text().remove('&').toStdString();
    };
    ASSERT_TRUE(UseQtTranslations(true)) << "Qt's translations are missing (qt6-translations-l10n)";
    EXPECT_EQ(okText(), "取消");
    EXPECT_TRUE(UseQtTranslations(false));
    EXPECT_EQ(okText(), "Cancel");
}

namespace {

// Opens Qt's file dialog through the prompt on folder with filter, and
// hands its list to look at every tick until look says it has seen enough
// (or a minute has passed); the dialog is then cancelled.
void LookAtFileDialog(const std::string &folder, const std::string &filter,
                      const std::function<bool(QTreeView &)> &look)
{
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        auto *list = dialog ? dialog->findChild<QTreeView *>("treeView") : nullptr;
        if (list && (look(*list) || clock.elapsed() > 60000))
            dialog->reject();
    });
    poll.start(20);
    TQtPrompt prompt;
    FileDialogRequest request;
    request.title = "a";
    request.filter = filter;
    request.initialDir = folder;
    EXPECT_FALSE(prompt.File(request));
}

// What the list shows in the columns of the row named name (none: empty).
QStringList ListRow(QTreeView &list, const QString &name, std::initializer_list<int> columns)
{
    const QModelIndex root = list.rootIndex();
    for (int row = 0; row < list.model()->rowCount(root); ++row) {
        if (list.model()->index(row, 0, root).data().toString() != name)
            continue;
        QStringList texts;
        for (int column : columns)
            texts << list.model()->index(row, column, root).data().toString();
        return texts;
    }
    return {};
}

} // namespace

// Qt's file dialog in the Chinese interface on a system that is not Chinese
// writes a file's size and date in Chinese, in columns wide enough for them,
// and a folder's type and date in the same language and form.
TEST(QtTranslations, FileDialogsWriteSizesAndDatesInTheProgramsLocale)
{
    orlo::test::TempDir dir;
    const std::string file = (dir / "a.LA").string();
    std::ofstream(file) << std::string(2962, 'x');
    std::filesystem::create_directories(dir / "sub");
    const QDateTime modified = QFileInfo(QString::fromStdString(file)).lastModified();
    const QDateTime folderModified = QFileInfo(QString::fromStdString((dir / "sub").string())).lastModified();
    struct Case {
        bool chinese;
        QLocale locale;
    } cases[] = {{true, QLocale(QLocale::Chinese, QLocale::China)}, {false, QLocale::system()}};
    for (const Case &c : cases) {
        ASSERT_TRUE(UseQtTranslations(c.chinese));
        const QString size = c.locale.formattedDataSize(2962, 2, QLocale::DataSizeTraditionalFormat);
        const QString date = c.locale.toString(modified, QLocale::ShortFormat);
        const QStringList folder = {QString::fromStdString(GetMessageText(2594, c.chinese)),
                                    c.locale.toString(folderModified, QLocale::ShortFormat)};
        QStringList shown, folderShown;
        bool wide = false;
        LookAtFileDialog(dir.path().string(), "LA|*.LA", [&](QTreeView &list) {
            folderShown = ListRow(list, "sub", {2, 3});
            shown = ListRow(list, "a.LA", {1, 3});
            if (!shown.isEmpty()) {
                const QFontMetrics fm(list.font());
                wide = list.header()->sectionSize(1) > fm.horizontalAdvance(shown[0]) &&
                       list.header()->sectionSize(3) > fm.horizontalAdvance(shown[1]);
            }
            return shown == QStringList{size, date} && folderShown == folder && wide;
        });
        EXPECT_EQ(shown.join(" | ").toStdString(), (size + " | " + date).toStdString()) << c.chinese;
        EXPECT_EQ(folderShown.join(" | ").toStdString(), folder.join(" | ").toStdString()) << c.chinese;
        EXPECT_TRUE(wide) << c.chinese;
    }
    EXPECT_FALSE(QLocale(QLocale::Chinese, QLocale::China)
                     .formattedDataSize(2962, 2, QLocale::DataSizeTraditionalFormat)
                     .contains("KiB"));
    EXPECT_TRUE(QLocale(QLocale::Chinese, QLocale::China).formattedDataSize(553).contains(QString::fromUtf8("字节")));
}

// A file's type in the file dialogs is the name of the dialog's filter that
// takes it; a filter named by its patterns only, or one for every file,
// leaves the system's type.
TEST(QtTranslations, FileDialogsNameAFilesTypeByTheFilterThatTakesIt)
{
    orlo::test::TempDir dir;
    std::ofstream(dir / "a.HEX") << ":00000001FF\n";
    struct Case {
        const char *filter;
        const char *type; // nullptr: not the filter's name
    } cases[] = {
        {"Intel HEX 文件|*.HEX|*.*|*.*", "Intel HEX 文件"},
        {"*.*|*.*|Intel HEX|*.hex", "Intel HEX"},
        {"*.BIN; *.HEX|*.BIN;*.HEX", nullptr},
        {"*.*|*.*", nullptr},
    };
    for (const Case &c : cases) {
        QString type;
        LookAtFileDialog(dir.path().string(), c.filter, [&](QTreeView &list) {
            const QStringList row = ListRow(list, "a.HEX", {2});
            type = row.isEmpty() ? QString() : row[0];
            return !type.isEmpty();
        });
        ASSERT_FALSE(type.isEmpty()) << c.filter;
        if (c.type)
            EXPECT_EQ(type.toStdString(), c.type) << c.filter;
        else
            EXPECT_FALSE(type.contains('*')) << c.filter << ": " << type.toStdString();
    }
    // The suite's own project file is named under any filter, not "unknown".
    std::ofstream(dir / "DEMO.PRJ") << "project";
    QString type;
    LookAtFileDialog(dir.path().string(), "*.*|*.*", [&](QTreeView &list) {
        const QStringList row = ListRow(list, "DEMO.PRJ", {2});
        type = row.isEmpty() ? QString() : row[0];
        return !type.isEmpty();
    });
    const std::string filter = GetMessageText(119, QLocale().language() == QLocale::Chinese);
    EXPECT_EQ(type.toStdString(), filter.substr(0, filter.find('|')));
}

// Another filter chosen in the dialog shows other rows: the columns fit
// them as they fit the first ones (the size of a large file was cut to
// "26.... kB" until the folder was read again).
TEST(QtTranslations, FileDialogsFitTheColumnsAfterAnotherFilter)
{
    orlo::test::TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    std::ofstream(dir / "big.txt") << std::string(27311, 'x');
    bool sawBig = false;
    int sizeWidth = 0, sizeNeeds = 0;
    auto *poll = new QTimer;
    QElapsedTimer clock;
    clock.start();
    int stage = 0;
    QObject::connect(poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto *list = dialog->findChild<QTreeView *>("treeView");
        const QModelIndex root = list->rootIndex();
        auto row = [&](const QString &name) {
            for (int r = 0; r < list->model()->rowCount(root); ++r)
                if (list->model()->index(r, 0, root).data().toString() == name)
                    return r;
            return -1;
        };
        if (clock.elapsed() > 60000) {
            dialog->reject();
            return;
        }
        if (stage == 0 && row("sub") >= 0) {
            // The folder is read (only the sub-folder passes the HEX
            // filter); the user picks the filter for every file.
            auto *types = dialog->findChild<QComboBox *>("fileTypeCombo");
            if (!types) {
                dialog->reject();
                return;
            }
            types->setCurrentIndex(1);
            emit types->activated(1);
            stage = 1;
        } else if (stage == 1 && row("big.txt") >= 0) {
            stage = 2; // one more round of events: the fit is queued
        } else if (stage == 2) {
            sawBig = true;
            sizeWidth = list->header()->sectionSize(1);
            QStyleOptionViewItem option;
            option.initFrom(list);
            option.font = list->font();
            const QModelIndex size = list->model()->index(row("big.txt"), 1, root);
            sizeNeeds = list->itemDelegateForIndex(size)->sizeHint(option, size).width();
            dialog->reject();
        }
    });
    poll->start(20);
    TQtPrompt prompt;
    FileDialogRequest request;
    request.title = "a";
    request.filter = "Intel HEX|*.HEX|*.*|*.*";
    request.initialDir = dir.path().string();
    EXPECT_FALSE(prompt.File(request));
    delete poll;
    ASSERT_TRUE(sawBig);
    EXPECT_GE(sizeWidth, sizeNeeds);
}

// Every button a message box is asked for is shown, and each answers as
// itself: the overwrite question's Yes, No, Cancel and All (Copy project)
// among them; a box left with Escape answers Cancel.
TEST(QtPrompt, EachButtonOfABoxIsShownAndAnswersAsItself)
{
    const unsigned buttons = BtnYes | BtnNo | BtnCancel | BtnAll;
    const struct {
        QMessageBox::StandardButton press; // NoButton: Escape
        PromptButton answer;
    } cases[] = {{QMessageBox::Yes, BtnYes},
                 {QMessageBox::No, BtnNo},
                 {QMessageBox::Cancel, BtnCancel},
                 {QMessageBox::YesToAll, BtnAll},
                 {QMessageBox::NoButton, BtnCancel}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.press));
        int shown = -1;
        test::TMessageBoxAnswer answer([&](QMessageBox &box) {
            shown = int(box.buttons().size());
            if (c.press == QMessageBox::NoButton)
                QTest::keyClick(&box, Qt::Key_Escape);
            else if (QAbstractButton *b = box.button(c.press))
                b->click();
            else
                box.reject();
        });
        TQtPrompt prompt;
        EXPECT_EQ(prompt.Message(PromptKind::Confirmation, "", "File exist, overwrite ? X", buttons), c.answer);
        EXPECT_EQ(shown, 4);
    }
}

// A box with a short text and no caption of its own shows the program's
// name as its title: the box is wide enough for it ("Or…TC" otherwise).
TEST(QtTranslations, AShortBoxShowsTheProgramsNameWhole)
{
    const QString name = QGuiApplication::applicationDisplayName();
    int width = 0;
    test::TMessageBoxAnswer answer([&](QMessageBox &box) {
        width = box.width();
        QTest::keyClick(&box, Qt::Key_Return);
    });
    TQtPrompt prompt;
    prompt.Message(PromptKind::Error, "", "OK?", BtnOk);
    ASSERT_GT(width, 0);
    EXPECT_GE(width, CaptionWidth(name)) << name.toStdString();
}
