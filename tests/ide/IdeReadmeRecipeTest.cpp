// The README's pod recipe followed as a reader would: a project that starts
// from the first chip is refused by the simulated chip with the texts the
// README quotes, then the choices the README names are made in the options
// dialog of the real main window, and the connect and Make work. The
// choices are read from the README itself, so that its text and the
// program cannot drift apart.
#include "support/EventWait.h"
#include "support/IdeDebugAccess.h"
#include "support/WindowExposed.h"
#include "IdeBench.h"
#include "support/PodSimProcess.h"

#include "builder/forms/ProjectOptionsDialog.h"
#include "common/Messages.h"
#include "common/forms/ModalRunner.h"
#include "toolchain/project/MessageSink.h"
#include "toolchain/project/Project.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <regex>

using namespace orlo;
using namespace orlo::test;

namespace {

// The README's paragraph on a project of one's own on the pod, with its
// line breaks folded into blanks.
std::string PodRecipe()
{
    const std::string readme = ReadFileText(SourceDir() / "README.md");
    const size_t from = readme.find("A project of your own debugs on the pod");
    const size_t to = readme.find("\n\n", from);
    if (from == std::string::npos || to == std::string::npos)
        return {};
    std::string text = readme.substr(from, to - from);
    for (char &c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

// The first capture of pattern in text ("" when it does not match).
std::string Capture(const std::string &text, const char *pattern)
{
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
}

// What the recipe tells the reader to choose.
struct TRecipe {
    std::string emulator, pod, cpu, crystal, pin;
    std::vector<std::string> ticks;
};

TRecipe ReadRecipe(const std::string &text)
{
    TRecipe r;
    r.emulator = Capture(text, R"re(> Emulator choose "([^"]+)")re");
    r.pod = Capture(text, R"re(the POD `([^`]+)`)re");
    r.cpu = Capture(text, R"re(the CPU `([^`]+)`)re");
    r.crystal = Capture(text, R"re(the oscillator your board has \(([^)]+)\))re");
    r.pin = Capture(text, R"re(EMU PIN `([^`]+)`)re");
    const std::string ticked = Capture(text, R"re(tick ("[^;]+");)re");
    const std::regex quoted(R"re("([^"]+)")re");
    for (std::sregex_iterator i(ticked.begin(), ticked.end(), quoted), end; i != end; ++i)
        r.ticks.push_back((*i)[1].str());
    return r;
}

// A project made with nothing open before it: the options' defaults, one
// module.
std::string DefaultOptionsProject(const std::filesystem::path &dir)
{
    std::filesystem::create_directories(dir);
    WriteFileText(dir / "FIRST.ASM", "        ORG     0\n        LJMP    START\n        ORG     100H\n"
                                     "START:  MOV     SP,#60H\nLOOP:   CPL     P1.0\n        SJMP    LOOP\n        END\n");
    RecordingMessageSink sink;
    TProject project(sink);
    project.ResetProject(true);
    project.ProjectDir = dir.string() + "/";
    project.ProjectFileName = "FIRST.PRJ";
    project.ProjectSettings.PredefineSfr = 1;
    EXPECT_TRUE(project.AddProjectModule((dir / "FIRST.ASM").string()));
    project.ProjectModified = true;
    const std::string path = (dir / "FIRST.PRJ").string();
    EXPECT_TRUE(project.SaveProjectFile(path)) << project.LastLoadError;
    return path;
}

// A user's click on the row of a list that reads text; false when no list
// of the dialog has such a row.
bool ClickRow(QDialog &d, const std::string &text)
{
    for (QListWidget *list : d.findChildren<QListWidget *>()) {
        const auto found = list->findItems(QString::fromStdString(text), Qt::MatchExactly);
        if (found.isEmpty())
            continue;
        list->scrollToItem(found.front());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.front()).center());
        // The click refills the lists (a pod has its own chips): the row
        // chosen is read back by its text.
        return list->currentItem() && list->currentItem()->text().toStdString() == text;
    }
    return false;
}

// The entry text chosen from the popup of the combo box that has it.
bool ChooseEntry(QDialog &d, const std::string &text)
{
    for (QComboBox *box : d.findChildren<QComboBox *>()) {
        const int index = box->findText(QString::fromStdString(text));
        if (index < 0 || !box->isVisible())
            continue;
        box->showPopup();
        QAbstractItemView *view = box->view();
        if (!RunEventsUntil([&] { return view->isVisible(); }, 20000))
            return false;
        const QModelIndex row = view->model()->index(index, box->modelColumn(), view->rootIndex());
        view->scrollTo(row);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
        RunEventsUntil([&] { return !view->isVisible(); }, 20000);
        return box->currentText().toStdString() == text;
    }
    return false;
}

template <class Button> Button *ButtonReading(QDialog &d, const std::string &text)
{
    for (Button *b : d.findChildren<Button *>())
        if (b->isVisible() && b->text().toStdString() == text)
            return b;
    return nullptr;
}

} // namespace

TEST(IdeReadmeRecipe, ThePodRecipesChoicesConnectToTheSimulatedChip)
{
    const std::string text = PodRecipe();
    ASSERT_FALSE(text.empty()) << "the README has no pod recipe paragraph";
    const TRecipe recipe = ReadRecipe(text);
    ASSERT_FALSE(recipe.emulator.empty() || recipe.pod.empty() || recipe.cpu.empty() || recipe.crystal.empty() ||
                 recipe.pin.empty() || recipe.ticks.empty())
        << text;
    // The chip the README says orlo-podsim plays is the one the recipe
    // chooses.
    EXPECT_NE(text.find("`orlo-podsim --chip 42`, which plays the demo's chip, an " + recipe.cpu + " on a " + recipe.pod),
              std::string::npos)
        << text;

    TIdeBench b;
    const std::string project = DefaultOptionsProject(b.dir / "first");
    // The options dialog as the reader fills it: the Emulator page, the
    // recipe's choices, OK. The failed connect at start opens it (the
    // README's "Emulator > Emulator option..."); its caption says why.
    std::vector<std::string> captions, missed;
    ScopedModalRunner answer([&](QDialog &d) {
        auto *options = qobject_cast<TPrjOptF *>(&d);
        if (!options)
            return int(QDialog::Rejected);
        captions.push_back(d.windowTitle().toStdString());
        if (captions.size() > 1) {
            d.reject(); // the recipe's choices did not connect: no second round
            return d.result();
        }
        d.show();
        EXPECT_TRUE(orlo::test::WaitExposed(&d));
        options->ProjectOption->setCurrentIndex(options->ProjectOption->count() - 1);
        if (QRadioButton *emulator = ButtonReading<QRadioButton>(d, recipe.emulator))
            QTest::mouseClick(emulator, Qt::LeftButton, {}, QPoint(8, emulator->height() / 2));
        else
            missed.push_back(recipe.emulator);
        if (!ClickRow(d, recipe.pod))
            missed.push_back(recipe.pod);
        if (!ClickRow(d, recipe.cpu))
            missed.push_back(recipe.cpu);
        if (!ChooseEntry(d, recipe.crystal))
            missed.push_back(recipe.crystal);
        if (!ChooseEntry(d, recipe.pin))
            missed.push_back(recipe.pin);
        for (const std::string &tick : recipe.ticks) {
            QCheckBox *box = ButtonReading<QCheckBox>(d, tick);
            if (!box) {
                missed.push_back(tick);
                continue;
            }
            if (!box->isChecked())
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
            if (!box->isChecked())
                missed.push_back(tick + " (not ticked)");
        }
        auto *buttons = d.findChild<QDialogButtonBox *>();
        for (QAbstractButton *ok : buttons->buttons())
            if (buttons->buttonRole(ok) == QDialogButtonBox::AcceptRole)
                QTest::mouseClick(ok, Qt::LeftButton);
        return d.result();
    });
    // The simulated chip of the README's command; the first connect talks to
    // it as to the first chip, which it refuses (its stderr says so), so the
    // pod's own complaints are not checked here.
    const std::string monitor = TIdeBench::MonitorFile();
    ASSERT_FALSE(monitor.empty());
    setenv("ORLO_PORT_DIR", b.dir.path().c_str(), 1);
    PodSimProcess pod(b.dir.path(), {"--chip", "42", "--isp", monitor, "--preload", "current"});
    ASSERT_TRUE(pod.Ready()) << pod.Stop() << pod.Err();
    b.startLanguage = 0; // the README's English texts
    [&] {
        TMANForm &f = b.Start(false, project);
        // The start-up connect: the chip does not answer as the first chip,
        // in the words the README quotes; the options dialog comes up.
        const std::string refusal = Capture(text, R"re(\("(The target chip does not answer as [^"]*)\.\.\."\))re");
        ASSERT_FALSE(refusal.empty()) << text;
        bool refused = false;
        for (const auto &r : b.prompt.records)
            refused = refused || r.text.rfind(refusal, 0) == 0;
        EXPECT_TRUE(refused) << refusal;
        EXPECT_NE(text.find("\"" + GetMessageText(1666, false) + "\""), std::string::npos);
        ASSERT_FALSE(captions.empty());
        EXPECT_EQ(captions.front(), GetMessageText(1666, false));
        EXPECT_EQ(captions.size(), 1u);
        EXPECT_TRUE(missed.empty()) << "not in the options dialog: " << [&] {
            std::string s;
            for (const auto &m : missed)
                s += "[" + m + "] ";
            return s;
        }();

        // Connected: the chip answers, and Make builds and downloads.
        ASSERT_FALSE(f.Debug.Session().LinkDown());
        ASSERT_FALSE(SessionOf(f.Debug).Link()->TargetLost);
        EXPECT_EQ(f.Project.ProjectSettings.ChipIndex, DemoChipIndex);
        ASSERT_TRUE(b.Make());
        EXPECT_EQ(f.statusBar()->currentMessage().toStdString(), GetMessageText(2550, false));
        EXPECT_EQ(f.StatusPanel(1).toStdString(), "PC: 0000H");
    }();
    b.form.reset();
    pod.Stop();
    unsetenv("ORLO_PORT_DIR");
}
