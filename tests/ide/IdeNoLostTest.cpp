// Nothing the user made is lost on the roads that end or start the program:
// a start over paths that cannot be examined, SIGTERM, SIGHUP and kill -9
// with unsaved changes (recovery copies offered at the next start), Exit with
// a desktop file that cannot be written; and the project and object-file
// commands that would leave the user with files that are not there.
#include "support/ChildTest.h"
#include "support/EventWait.h"
#include "IdeBench.h"
#include "LoadObjectAnswer.h"
#include "support/FileFaults.h"
#include "support/IdeDebugAccess.h"
#include "support/PodSimProcess.h"
#include "support/TestSupport.h"

#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Reasons.h"
#include "common/forms/ModalRunner.h"
#include "common/forms/QtPrompt.h"
#include "common/forms/SharedDialogs.h"
#include "builder/forms/ProjectOptionsDialog.h"
#include "editor/forms/SourceWindow.h"
#include "ide/RecoveryStore.h"
#include "ide/forms/MainSource.h"
#include "ide/forms/MessageForm.h"
#include "views/forms/BlockDialogs.h"

#include <QApplication>
#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace orlo {
namespace {

namespace fs = std::filesystem;
using test::TIdeBench;


size_t CountTold(const TIdeBench &b, const std::string &part)
{
    return size_t(std::count_if(b.prompt.records.begin(), b.prompt.records.end(),
                                [&](const auto &r) { return r.text.find(part) != std::string::npos; }));
}

// Runs this test program again as the user nobody (root ignores file
// permissions), with only the test named: its home, temporary folder and
// copy of the program in the shared temporary folder, where that user may go.
void RunAsNobody(const std::string &filter)
{
    const passwd *nobody = ::getpwnam("nobody");
    ASSERT_TRUE(nobody);
    test::TempDir shared("/tmp");
    fs::permissions(shared.path(), fs::perms(0755));
    const fs::path home = shared / "home", stage = shared / "stage";
    fs::create_directory(home);
    ASSERT_EQ(::chown(home.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    fs::create_directories(stage / "bin");
    fs::copy_file("/proc/self/exe", stage / "bin" / "ide_no_lost");
    for (const auto &p : {stage, stage / "bin"})
        fs::permissions(p, fs::perms(0755));
    auto r = test::RunProgram(
        "setpriv", {"--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
                    "--clear-groups", "--", "env", "-C", home.string(), "HOME=" + home.string(),
                    "TMPDIR=" + home.string(), "ORLO_BINARY_DIR=" + stage.string(), "XDG_RUNTIME_DIR=",
                    "XDG_STATE_HOME=", "XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_DATA_HOME=",
                    "XDG_CACHE_HOME=", (stage / "bin" / "ide_no_lost").string(), "--gtest_filter=" + filter},
        {}, 600000);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ]"), std::string::npos) << r.out;
}

// The desktop file names a source in a folder the user cannot read and a
// looping link, a breakpoint lies in that folder, and the settings folder
// cannot be read: the IDE starts, names the files it could not open (and
// the layout file it could not read), keeps the breakpoint, and runs: a
// Make goes through. (It used to end at once, on an exception of the
// file-system queries.)
TEST(IdeStartUp, PathsThatCannotBeExaminedDoNotStopTheStart)
{
    if (::geteuid() == 0) {
        if (!test::HaveProgram("setpriv"))
            GTEST_SKIP() << "setpriv is missing: cannot drop to an ordinary user";
        RunAsNobody("IdeStartUp.PathsThatCannotBeExaminedDoNotStopTheStart");
        return;
    }
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path dir = fs::path(project).parent_path(), sub = dir / "sub";
    const fs::path hidden = sub / "SUB.ASM", loop = dir / "LOOP.ASM";
    fs::create_directories(sub);
    test::WriteFileText(hidden, "        END\n");
    test::WriteFileText(loop, "        END\n");
    {
        // The first session opens both, sets a breakpoint in the hidden
        // one, and leaves: its desktop and layout files name them.
        TMANForm &f = b.Start(true, project, true);
        f.OpenSource(hidden.string(), 1, 1, -1);
        f.OpenSource(loop.string(), 1, 1, -1);
        ASSERT_TRUE(f.FindSource(hidden.string()) && f.FindSource(loop.string()));
        f.Lists().BreakList.push_back({hidden.string(), 1, -1, 1});
        ASSERT_TRUE(b.Close());
    }
    fs::remove(loop);
    fs::create_symlink("LOOP.ASM", loop);
    // (A program without the chip's names: their file is not where this
    // user's copy of the test looks.)
    test::WriteFileText(dir / DemoSourceName, "        ORG     0\nHERE:   SJMP    HERE\n        END\n");
    const fs::path config = UserConfigDir();
    ASSERT_TRUE(fs::is_regular_file(config / "OrloStc.INI"));
    fs::permissions(sub, fs::perms::none);
    fs::permissions(config, fs::perms::none);
    struct Restore {
        fs::path a, b;
        ~Restore()
        {
            std::error_code ec;
            fs::permissions(a, fs::perms::owner_all, ec);
            fs::permissions(b, fs::perms::owner_all, ec);
        }
    } restore{sub, config};
    b.prompt.records.clear();
    TMANForm &f = b.Start(true, project, true);
    // Each named with its real reason (the files may well be there).
    const std::string unreadable = GetMessageText(2530, false);
    EXPECT_EQ(CountTold(b, FillMessageText(unreadable, hidden.string()) + std::strerror(EACCES)), 1u) << Told(b);
    EXPECT_EQ(CountTold(b, FillMessageText(unreadable, loop.string()) + std::strerror(ELOOP)), 1u) << Told(b);
    const std::string messages = f.Messages.PlainText();
    EXPECT_NE(messages.find((config / "OrloStc.INI").string()), std::string::npos) << messages;
    EXPECT_EQ(f.Lists().BreakList.size(), 1u) << "the breakpoint in the folder that cannot be read was dropped";
    EXPECT_EQ(f.Project.ProjectPath(), project);
    f.ActionOf("Make1")->trigger();
    EXPECT_TRUE(b.WaitFor([&] { return f.Debug.Control()->IsIdle() && f.Debug.State().RefreshState == RefreshIdle; }));
    EXPECT_EQ(f.statusBar()->currentMessage().toStdString(), GetMessageText(2550, false)) << f.Messages.PlainText();
    // Exit keeps both in the desktop file, for a start that can read them.
    ASSERT_TRUE(b.Close());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(DesktopFileName(dir.string() + "/", DemoProjectName), bytes, nullptr, SIZE_MAX));
    TDesktopData d;
    bool headerOk = false;
    std::string error;
    std::vector<std::string> dropped;
    ASSERT_TRUE(ParseDesktopFile(Bytes(bytes.begin(), bytes.end()), d, headerOk, error, dropped)) << error;
    std::vector<std::string> names;
    for (const auto &e : d.Windows)
        names.push_back(e.FileName);
    EXPECT_NE(std::find(names.begin(), names.end(), hidden.string()), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), loop.string()), names.end());
}

// ---------------------------------------------------------------------------
// Recovery copies

constexpr const char *ChildVariable = "ORLO_NO_LOST_CHILD";
constexpr const char *TypedLine = "; typed before the end";

// The work folder of the child program (the demo project in demo/, the
// copies in recovery/), and the project the child opens.
struct TRecoveryWork {
    fs::path Folder;
    fs::path Copies() const { return Folder / "recovery"; }
    std::string Project() const { return (Folder / "demo" / DemoProjectName).string(); }
    std::string Source() const { return (Folder / "demo" / DemoSourceName).string(); }
    std::string Notes() const { return (Folder / "demo" / "NOTES.TXT").string(); }
};

// The copies found under the folder of copies (every session).
std::vector<TRecoveryCopy> CopiesIn(const fs::path &root)
{
    std::vector<TRecoveryCopy> copies;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        TRecoveryCopy c;
        if (it->path().extension() == ".copy" && TRecoveryStore::ReadCopy(it->path(), c))
            copies.push_back(c);
    }
    return copies;
}

bool HasCopy(const fs::path &root, const std::string &path, const std::string &part)
{
    for (const auto &c : CopiesIn(root))
        if (c.Path == path && c.Bytes.find(part) != std::string::npos)
            return true;
    return false;
}

// What the child has open when it is ended (ORLO_NO_LOST_OPEN): nothing,
// the question of File > Exit ("... has changed, do you wish to save?"), a
// dialog (Search > Go to line), or a run in progress. On the pod
// ("pod-..."): the information box of a connect ("SN"), the options dialog
// after the pod went ("Can not connect USB"), or the question before a run
// with a breakpoint whose call covers an instruction.
constexpr const char *OpenVariable = "ORLO_NO_LOST_OPEN";
// The pod's process id, for the child that unplugs it.
constexpr const char *PodVariable = "ORLO_NO_LOST_POD";
// The child's umask (octal), when given.
constexpr const char *UmaskVariable = "ORLO_NO_LOST_UMASK";

// The program that the signal tests end: the demo project with a module
// added and a line typed into its source, the end signals caught as OrloSTC
// catches them, the real message boxes and dialogs; it opens what
// ORLO_NO_LOST_OPEN names, writes "ready" with the class of the modal
// window open then (or "run"), and runs until it is ended.
ORLO_CHILD_TEST(IdeRecoveryChild, RunsUntilItIsEnded, ChildVariable)
{
    const char *folder = std::getenv(ChildVariable);
    const std::string open = std::getenv(OpenVariable) ? std::getenv(OpenVariable) : "";
    if (const char *mask = std::getenv(UmaskVariable))
        ::umask(mode_t(std::strtoul(mask, nullptr, 8)));
    TRecoveryWork work{folder};
    const bool onPod = open.starts_with("pod-");
    TIdeBench b;
    // "refused": a recovery folder that others may write; "full": a disk
    // where no copy can be written.
    b.Options = [&](TIdeOptions &o) {
        o.RecoveryFolder = open == "refused" ? work.Folder / "open" : work.Copies();
        o.RecoveryRequired = true;
    };
    std::unique_ptr<test::ScopedFileFaults> full;
    if (open == "full")
        full = std::make_unique<test::ScopedFileFaults>(1, ENOSPC, true, ".copy");
    TMANForm &f = b.Start(!onPod, work.Project());
    ASSERT_TRUE(!onPod || !f.Debug.Session().LinkDown()) << "the pod did not answer: " << Told(b);
    // The covered breakpoint: built and downloaded first (a build saves the
    // changed sources), the breakpoint on SJMP LOOP, whose call covers
    // DOUBLE (called from the loop).
    if (open == "pod-covered") {
        ASSERT_TRUE(b.Make()) << Told(b);
        const int line = TIdeBench::DemoLine("SJMP    LOOP");
        ASSERT_GT(line, 0);
        f.OpenSource(work.Source(), line, 1, -1);
        TSRCForm *w = f.FindSource(work.Source());
        ASSERT_TRUE(w);
        w->ActiveEditor()->setFocus();
        QTest::keyClick(w->ActiveEditor(), Qt::Key_F8, Qt::ControlModifier);
        ASSERT_EQ(f.Lists().BreakList.size(), 1u);
    }
    // A run: built and started first (a build saves the changed sources, and
    // a run takes no keys), the project changed while it runs.
    if (open == "run") {
        ASSERT_TRUE(b.Make());
        const uint32_t runs = SessionOf(f.Debug).Control().RunsStarted;
        f.ActionOf("RunBrkBtn")->trigger();
        ASSERT_TRUE(b.WaitFor([&] { return SessionOf(f.Debug).Control().RunsStarted != runs; })) << Told(b);
        ASSERT_FALSE(f.Debug.Control()->IsIdle());
    }
    // (A run with the project changed builds it first: the covered
    // breakpoint's run is asked about with the source changed only.)
    if (open == "build") {
        // A C module built by the outside compiler's stand-in, which takes
        // a minute.
        const fs::path dir = work.Folder / "c", tools = work.Folder / "tools";
        fs::create_directories(dir);
        fs::create_directories(tools);
        for (const char *tool : {"C51.EXE", "A51.EXE", "BL51.EXE"})
            fs::copy_file(test::ProgramPath("orlo-tool-standin"), tools / tool);
        test::WriteFileText(dir / "MAIN.C", "void main(void) { for (;;); }\n");
        test::WriteFileText(dir / "STANDIN.CTL", "C51 MAIN sleep 60\n");
        f.Project.ProjectDir = dir.string() + "/";
        f.Project.ProjectFileName = "CDEMO.PRJ";
        ASSERT_TRUE(f.Project.AddProjectModule((dir / "MAIN.C").string()));
        f.Project.ProjectSettings.CompilerSelect = 1;
        f.Project.ProjectSettings.CompilerPath = tools.string();
        f.Project.ProjectModified = true;
        b.prompt.choiceAnswers = {0, 0, 0};
    }
    if (open != "pod-covered" && open != "build") {
        test::WriteFileText(work.Folder / "demo" / "EXTRA.ASM", "        END\n");
        b.prompt.textAnswers.push_back((work.Folder / "demo" / "EXTRA.ASM").string());
        ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("AddtoProject1"), 60000, false));
        ASSERT_EQ(f.Project.CountProjectModules(), 2);
    }
    if (open != "run" && open != "build") {
        // (The run saves every changed window before it asks about the
        // covered breakpoint: nothing is left unsaved there.)
        const std::string typed = open == "pod-covered" ? work.Notes() : work.Source();
        if (open == "pod-covered")
            test::WriteFileText(typed, "notes\n");
        f.OpenSource(typed, 1, 1, -1);
        TSRCForm *w = f.FindSource(typed);
        ASSERT_TRUE(w);
        QTest::keyClicks(w->ActiveEditor(), TypedLine);
        QTest::keyClick(w->ActiveEditor(), Qt::Key_Return);
        ASSERT_TRUE(w->Modified());
    }
    if (open == "marks") {
        // A breakpoint (Ctrl+F8 on line 4) and a bookmark set after the
        // desktop file was written.
        TSRCForm *w = f.FindSource(work.Source());
        f.OpenSource(work.Source(), 4, 1, -1);
        w->ActiveEditor()->setFocus();
        QTest::keyClick(w->ActiveEditor(), Qt::Key_F8, Qt::ControlModifier);
        ASSERT_EQ(f.Lists().BreakList.size(), 1u);
        // (A click in the bookmark half of the margin of line 6.)
        w->Memo1()->Core().MarginClick(w->Memo1()->Core().LeftMargin, 6);
        ASSERT_EQ(f.Lists().BookList.size(), 1u);
    }
    if (open == "killed-save") {
        // File > Save at once (no copy was made since the typing), killed as
        // it renames the new text over the file.
        SetFileFaultHook([](TFileOp op, const char *path) {
            if (op == TFileOp::Rename && std::string_view(path).ends_with(DemoSourceName))
                std::raise(SIGKILL);
            return 0;
        });
        f.ActionOf("SaveFile1")->trigger();
        ADD_FAILURE() << "the save was not killed";
        return;
    }
    if (open == "build") {
        // The Make runs (with the scripted answers to the tool folder's
        // question); the compiler is told once it runs.
        f.CatchEndOfSession();
        QTimer::singleShot(0, &f, [&] { f.MakeBtnClick(); });
        QTimer::singleShot(0, &f, [&] {
            test::RunEventsUntil([&] { return fs::exists(work.Folder / "c" / "TOOLS.LOG"); });
            test::WriteFileText(work.Folder / "ready", "build");
        });
        QApplication::exec();
        ADD_FAILURE() << "the program's loop ended";
        return;
    }
    TQtPrompt real(&f);
    ScopedPrompt scoped(real);
    ScopedModalRunner exec({});
    f.CatchEndOfSession();
    auto ready = [&](const std::string &what) {
        // Whole or not at all: the test reads it as soon as it is there.
        test::WriteFileText(work.Folder / "ready.new", what);
        fs::rename(work.Folder / "ready.new", work.Folder / "ready");
    };
    QTimer watch;
    bool told = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (told)
            return;
        if (open == "run") {
            told = true;
            ready(f.Debug.Control()->IsIdle() ? "idle" : "run");
        } else if (QWidget *modal = QApplication::activeModalWidget()) {
            // The SN box comes after the options dialog's Download monitor,
            // its OK and the box that says the target is reset.
            if (open == "pod-sn" && modal != f.Copyright) {
                if (auto *d = qobject_cast<TPrjOptF *>(modal)) {
                    const int state = d->property("userState").toInt();
                    if (state == 0) {
                        d->setProperty("userState", 1);
                        QObject::connect(d, &TPrjOptF::PodCheckDone, d, [d] { d->setProperty("userState", 2); });
                        QTimer::singleShot(0, d, [d] { d->BtnCPUOpt->click(); });
                    } else if (state == 2 && !d->PodCheckRunning()) {
                        d->setProperty("userState", 3);
                        QTimer::singleShot(0, d, [d] {
                            auto *buttons = d->findChild<QDialogButtonBox *>();
                            for (QAbstractButton *ok : buttons->buttons())
                                if (buttons->buttonRole(ok) == QDialogButtonBox::AcceptRole)
                                    ok->click();
                        });
                    }
                } else if (auto *box = qobject_cast<QMessageBox *>(modal); box && !box->property("userState").toBool()) {
                    box->setProperty("userState", true);
                    QTimer::singleShot(0, box, [box] { QTest::keyClick(box, Qt::Key_Return); });
                }
                return;
            }
            told = true;
            const auto *box = qobject_cast<QMessageBox *>(modal);
            ready(box ? box->text().toStdString()
                      : std::string(modal->metaObject()->className()) + ": " + modal->windowTitle().toStdString());
        } else if (open.empty() || open == "marks" || open == "refused" || open == "full") {
            told = true;
            ready("");
        }
        // (stuck: written by the window's last call.)
    });
    watch.start(20);
    if (open == "stuck") {
        // The window stops taking events (a call that never returns) once
        // its copies are there: only the signal's watch can end it.
        QTimer::singleShot(0, &f, [&] {
            while (!HasCopy(work.Copies(), work.Source(), TypedLine))
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            ready("stuck");
            for (;;)
                ::pause();
        });
    } else if (open == "question")
        QTimer::singleShot(0, &f, [&] { f.close(); });
    else if (open == "dialog")
        QTimer::singleShot(0, &f, [&] { f.ActionOf("GotoLine1")->trigger(); });
    else if (open == "pod-covered")
        QTimer::singleShot(0, &f, [&] { f.ActionOf("RunBtn")->trigger(); });
    else if (open == "pod-sn")
        QTimer::singleShot(0, &f, [&] { f.ActionOf("ComBtn")->trigger(); });
    else if (open == "pod-options") {
        // The pod unplugged: once the link has noticed, the connect button.
        ASSERT_EQ(::kill(pid_t(std::atoll(std::getenv(PodVariable))), SIGKILL), 0);
        QTimer::singleShot(0, &f, [&] {
            if (test::RunEventsUntil([&] { return f.Debug.Session().LinkFailed(); }) &&
                !QApplication::activeModalWidget())
                f.ActionOf("ComBtn")->trigger();
        });
    }
    QApplication::exec();
    ADD_FAILURE() << "the program's loop ended";
}

// The child program, started; its process id.
pid_t StartChild(const TRecoveryWork &work, const std::string &open, const std::vector<std::string> &more = {})
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        env.push_back(*e);
    env.insert(env.end(), more.begin(), more.end());
    env.push_back(std::string(ChildVariable) + "=" + work.Folder.string());
    env.push_back(std::string(OpenVariable) + "=" + open);
    std::vector<char *> envp;
    for (auto &s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=IdeRecoveryChild.RunsUntilItIsEnded";
    char *argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    return pid;
}

// The child program started on the demo project written to the work
// folder, and ready; the project's and the source's texts before it.
struct TStartedChild {
    TRecoveryWork work;
    std::string projectBefore, sourceBefore;
    pid_t pid = -1;
};

void StartOnTheDemo(TIdeBench &b, TStartedChild &c, const std::string &open = "",
                    const std::vector<std::string> &env = {})
{
    std::string error;
    ASSERT_FALSE(WriteDemoProject((c.work.Folder / "demo").string(), error).empty()) << error;
    c.projectBefore = test::ReadFileText(c.work.Project());
    c.sourceBefore = test::ReadFileText(c.work.Source());
    c.pid = StartChild(c.work, open, env);
    ASSERT_GT(c.pid, 0);
    int status = 0;
    if (!b.WaitFor([&] { return fs::exists(c.work.Folder / "ready") || ::waitpid(c.pid, &status, WNOHANG) == c.pid; },
                   120000)) {
        ::kill(c.pid, SIGKILL);
        ::waitpid(c.pid, &status, 0);
        FAIL() << "the child was not ready in time";
    }
    ASSERT_TRUE(fs::exists(c.work.Folder / "ready")) << "the child ended before it was ready: " << status;
}

// Waits for the child to end; its wait status, or -1 after the deadline.
int WaitForChild(TIdeBench &b, pid_t pid, int ms = 120000)
{
    int status = -1;
    bool ended = b.WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, ms);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return status;
}

// The next start with the copies' folder: every copy offered (count of
// them) is restored; the offers' texts.
std::vector<std::string> RestartAndRestore(TIdeBench &b, const TRecoveryWork &work, size_t count,
                                           bool simulator = true)
{
    b.Options = [&](TIdeOptions &o) { o.RecoveryFolder = work.Copies(); };
    b.prompt.records.clear();
    b.prompt.buttonAnswers = std::deque<PromptButton>(count, BtnYes);
    b.Start(simulator, work.Project());
    const std::string offer = GetMessageText(2542, false);
    EXPECT_TRUE(b.WaitFor([&] { return CountTold(b, offer) >= count; })) << Told(b);
    std::vector<std::string> offers;
    for (const auto &r : b.prompt.records)
        if (r.text.find(offer) != std::string::npos)
            offers.push_back(r.text);
    return offers;
}

// The restored state: the project with its added module (restored, not
// saved; or saved by the close request), and the source's window with the
// typed line, modified, its file as it was.
void ExpectRestored(TIdeBench &b, const TStartedChild &child, bool projectSaved)
{
    const TRecoveryWork &work = child.work;
    const std::string &projectBefore = child.projectBefore, &sourceBefore = child.sourceBefore;
    TMANForm &f = *b.form;
    EXPECT_EQ(f.Project.CountProjectModules(), 2) << Told(b);
    EXPECT_EQ(f.Project.ProjectModified, !projectSaved);
    EXPECT_EQ(f.Project.ProjectPath(), work.Project());
    EXPECT_EQ(test::ReadFileText(work.Project()) == projectBefore, !projectSaved);
    TSRCForm *w = f.FindSource(work.Source());
    ASSERT_TRUE(w) << Told(b);
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(w->Memo1()->Core().GetLineText(1), TypedLine);
    EXPECT_EQ(test::ReadFileText(work.Source()), sourceBefore);
    // The restored changes are this program's copies now; the ended
    // program's are gone.
    EXPECT_TRUE(b.WaitFor([&] { return HasCopy(work.Copies(), work.Source(), TypedLine); }));
    for (const auto &c : CopiesIn(work.Copies()))
        EXPECT_EQ(c.File.parent_path(), f.RecoveryFolder()) << c.File;
}

// SIGTERM, SIGHUP and SIGINT (Ctrl+C in the starting terminal) end the
// program within seconds whatever it has open (nothing, the Exit's
// question, a dialog, a run), asking nothing: the
// changed project and the typed source are kept as copies, the signal saves
// nothing, and the next start offers them and restores them; the source on
// disk is as it was.
TEST(IdeRecovery, SigtermAndSighupEndTheProgramAndKeepTheChanges)
{
    const struct {
        int sig;
        const char *open;
    } cases[] = {{SIGTERM, ""}, {SIGHUP, ""}, {SIGTERM, "question"}, {SIGHUP, "question"},
                 {SIGTERM, "dialog"}, {SIGHUP, "dialog"}, {SIGTERM, "run"}, {SIGINT, ""}, {SIGINT, "question"}};
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(::strsignal(k.sig)) + ", open: " + k.open);
        TIdeBench b;
        TStartedChild c{{b.dir.path() / "work"}, {}, {}};
        ASSERT_NO_FATAL_FAILURE(StartOnTheDemo(b, c, k.open));
        const std::string open = test::ReadFileText(c.work.Folder / "ready");
        if (std::string(k.open) == "question") {
            EXPECT_EQ(open, FillMessageText(GetMessageText(798, false), c.work.Source()));
        } else if (std::string(k.open) == "dialog") {
            EXPECT_NE(open, "");
        } else if (std::string(k.open) == "run") {
            EXPECT_EQ(open, "run");
        }
        ASSERT_EQ(::kill(c.pid, k.sig), 0);
        const int status = WaitForChild(b, c.pid, 10000);
        ASSERT_TRUE(WIFEXITED(status)) << "not ended within 10 s: " << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + k.sig);
        // Exit saves a changed project before it asks about the windows:
        // with its question open, only the source is left to keep. A run
        // takes no keys: only the project was changed during it.
        const bool projectSaved = std::string(k.open) == "question", typed = std::string(k.open) != "run";
        EXPECT_EQ(test::ReadFileText(c.work.Project()) == c.projectBefore, !projectSaved);

        const size_t kept = (projectSaved ? 0 : 1) + (typed ? 1 : 0);
        const auto offers = RestartAndRestore(b, c.work, kept);
        ASSERT_EQ(offers.size(), kept) << Told(b);
        if (!projectSaved) {
            EXPECT_NE(offers[0].find(FillMessageText(GetMessageText(2543, false), c.work.Project())), std::string::npos)
                << offers[0];
        }
        if (typed) {
            EXPECT_NE(offers.back().find(c.work.Source() + ": OrloSTC ended before"), std::string::npos)
                << offers.back();
            ExpectRestored(b, c, projectSaved);
        } else {
            EXPECT_EQ(b.form->Project.CountProjectModules(), 2) << Told(b);
            EXPECT_TRUE(b.form->Project.ProjectModified);
        }
    }
}

// Under any umask (a group-writable 002 as well as 022 and 077), a typed
// line and a changed project kept at SIGTERM are offered at the next start
// (under the same umask) and restored: copies and their folders are the
// user's alone (0600/0700), and none is taken for damaged.
TEST(IdeRecovery, CopiesAreKeptAndOfferedUnderAnyUmask)
{
    for (const char *mask : {"002", "022", "077"}) {
        SCOPED_TRACE(std::string("umask ") + mask);
        TIdeBench b;
        TStartedChild c{{b.dir.path() / "work"}, {}, {}};
        ASSERT_NO_FATAL_FAILURE(StartOnTheDemo(b, c, "", {std::string(UmaskVariable) + "=" + mask}));
        ASSERT_TRUE(b.WaitFor([&] { return HasCopy(c.work.Copies(), c.work.Source(), TypedLine); }));
        ASSERT_EQ(::kill(c.pid, SIGTERM), 0);
        const int status = WaitForChild(b, c.pid, 10000);
        ASSERT_TRUE(WIFEXITED(status)) << "not ended within 10 s: " << status;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(c.work.Copies(), ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_symlink()) {
                EXPECT_EQ(fs::status(it->path()).permissions() & fs::perms::all,
                          fs::perms(it->is_directory() ? 0700 : 0600))
                    << it->path();
            }
        }
        test::ScopedUmask scoped(mode_t(std::strtoul(mask, nullptr, 8)));
        const auto offers = RestartAndRestore(b, c.work, 2);
        ASSERT_EQ(offers.size(), 2u) << Told(b);
        EXPECT_EQ(CountTold(b, GetMessageText(2527, false)), 0u) << Told(b);
        ExpectRestored(b, c, false);
    }
}

// The processes whose program is exe.
std::vector<pid_t> ProcessesOf(const fs::path &exe)
{
    std::vector<pid_t> found;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code linkEc;
        const fs::path target = fs::read_symlink(it->path() / "exe", linkEc);
        // (A process that has ended and waits for its parent has none.)
        if (!linkEc && target == exe)
            found.push_back(pid_t(std::stol(name)));
    }
    return found;
}

// SIGTERM during a Make: the outside compiler that runs then ends with the
// program, and writes nothing more into the project.
TEST(IdeRecovery, ASignalDuringAMakeEndsTheOutsideCompiler)
{
    TIdeBench b;
    TStartedChild c{{b.dir.path() / "work"}, {}, {}};
    ASSERT_NO_FATAL_FAILURE(StartOnTheDemo(b, c, "build"));
    const fs::path compiler = c.work.Folder / "tools" / "C51.EXE";
    ASSERT_TRUE(b.WaitFor([&] { return !ProcessesOf(compiler).empty(); })) << "the compiler is not running";
    ASSERT_EQ(::kill(c.pid, SIGTERM), 0);
    const int status = WaitForChild(b, c.pid, 10000);
    ASSERT_TRUE(WIFEXITED(status)) << "not ended within 10 s: " << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_TRUE(b.WaitFor([&] { return ProcessesOf(compiler).empty(); }, 20000)) << "the compiler still runs";
    for (const pid_t left : ProcessesOf(compiler))
        ::kill(left, SIGKILL);
}

// Breakpoints and bookmarks set since the desktop file was last written
// are in it after SIGTERM and SIGHUP: the next start has them back, beside
// the restored text.
TEST(IdeRecovery, BreakpointsAndBookmarksSetBeforeASignalComeBack)
{
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(sig));
        TIdeBench b;
        TStartedChild c{{b.dir.path() / "work"}, {}, {}};
        ASSERT_NO_FATAL_FAILURE(StartOnTheDemo(b, c, "marks"));
        ASSERT_EQ(::kill(c.pid, sig), 0);
        const int status = WaitForChild(b, c.pid, 10000);
        ASSERT_TRUE(WIFEXITED(status)) << "not ended within 10 s: " << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
        const auto offers = RestartAndRestore(b, c.work, 2);
        ASSERT_EQ(offers.size(), 2u) << Told(b);
        ExpectRestored(b, c, false);
        TMANForm &f = *b.form;
        ASSERT_EQ(f.Lists().BreakList.size(), 1u) << Told(b);
        EXPECT_EQ(f.Lists().BreakList[0].FileName, c.work.Source());
        EXPECT_EQ(f.Lists().BreakList[0].Line, 4);
        ASSERT_EQ(f.Lists().BookList.size(), 1u) << Told(b);
        EXPECT_EQ(f.Lists().BookList[0].Line, 6);
        EXPECT_EQ(f.Lists().BookList[0].Mark, 0);
    }
}

// Where no recovery copy can be written (a recovery folder that others may
// write, refused; a full disk), the start says so in the message window
// (the folder and what is off, or the copy's failure), and SIGTERM keeps
// the typed text and the changed project beside their files (".orlo-new")
// before it ends the program; the files themselves are as they were.
TEST(IdeRecovery, ChangesNoCopyCanHoldAreKeptBesideTheirFilesAtASignal)
{
    for (const char *open : {"refused", "full"}) {
        SCOPED_TRACE(open);
        TIdeBench b;
        TStartedChild c{{b.dir.path() / "work"}, {}, {}};
        fs::create_directories(c.work.Folder / "open");
        fs::permissions(c.work.Folder / "open", fs::perms(0777));
        ASSERT_NO_FATAL_FAILURE(StartOnTheDemo(b, c, open));
        ASSERT_EQ(::kill(c.pid, SIGTERM), 0);
        const int status = WaitForChild(b, c.pid, 10000);
        ASSERT_TRUE(WIFEXITED(status)) << "not ended within 10 s: " << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
        EXPECT_EQ(test::ReadFileText(c.work.Source()), c.sourceBefore);
        EXPECT_EQ(test::ReadFileText(c.work.Project()), c.projectBefore);
        ASSERT_TRUE(fs::exists(c.work.Source() + ".orlo-new"));
        EXPECT_TRUE(test::ReadFileText(c.work.Source() + ".orlo-new").starts_with(TypedLine));
        ASSERT_TRUE(fs::exists(c.work.Project() + ".orlo-new"));
        EXPECT_NE(test::ReadFileText(c.work.Project() + ".orlo-new"), c.projectBefore);
        EXPECT_TRUE(CopiesIn(c.work.Copies()).empty());
    }
}

// The start with a refused recovery folder says so once in the message
// window, naming the folder. A typed untitled window has no file to be
// kept beside: SIGTERM then asks as File > Exit asks ("... has changed,
// save?"), and Cancel keeps the program and the window; the typed source
// is kept beside its file meanwhile.
TEST(IdeRecovery, AChangeThatCannotBeKeptTurnsTheSignalIntoTheExitsQuestions)
{
    TIdeBench b;
    const fs::path open = b.dir / "open";
    fs::create_directories(open);
    fs::permissions(open, fs::perms(0777));
    b.Options = [&](TIdeOptions &o) {
        o.RecoveryFolder = open;
        o.RecoveryRequired = true;
    };
    const TIdeBench::TDemoStart demo = b.StartOnDemoSource();
    TMANForm &f = *demo.form;
    // (In the language of the start.)
    const std::string messages = f.Messages.PlainText();
    auto said = [&](bool chinese) {
        const std::string text = GetMessageText(MsgNoRecoveryCopiesKept, chinese);
        return messages.find(text.substr(0, text.find("%s"))) != std::string::npos;
    };
    EXPECT_TRUE(said(false) || said(true)) << messages;
    EXPECT_NE(messages.find(open.string()), std::string::npos) << messages;
    QTest::keyClicks(demo.window->ActiveEditor(), TypedLine);
    ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("New1"), 60000, false));
    TSRCForm *untitled = f.ActiveSource();
    ASSERT_TRUE(untitled && untitled != demo.window);
    QTest::keyClicks(untitled->ActiveEditor(), "untitled text");
    ASSERT_TRUE(untitled->Modified());
    f.CatchEndOfSession();
    b.prompt.records.clear();
    b.prompt.buttonAnswers = {BtnCancel, BtnCancel, BtnCancel};
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(b.WaitFor([&] { return CountTold(b, untitled->FileName()) >= 1; })) << Told(b);
    EXPECT_TRUE(b.WaitFor([&] { return f.isVisible() && QApplication::activeModalWidget() == nullptr; }));
    EXPECT_TRUE(untitled->Modified());
    EXPECT_NE(test::ReadFileText(demo.source + ".orlo-new").find(TypedLine), std::string::npos);
}

// On the pod, with a box of the pod's open (the connect's information box
// with the pod's SN, the options dialog after the pod went, the question
// before a run with a covered breakpoint): SIGTERM and SIGHUP end the
// program within seconds, the pod is left halted for the next connect, and
// the next start offers the changed project and the typed source (the run
// saved everything before its question: nothing is offered after it).
TEST(IdeRecovery, SigtermAndSighupEndThePodsBoxesAndKeepTheChanges)
{
    const std::string monitor = TIdeBench::MonitorFile();
    ASSERT_FALSE(monitor.empty());
    const struct {
        int sig;
        const char *open;
    } cases[] = {{SIGTERM, "pod-sn"},      {SIGHUP, "pod-sn"},      {SIGTERM, "pod-options"},
                 {SIGHUP, "pod-options"}, {SIGTERM, "pod-covered"}, {SIGHUP, "pod-covered"}};
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(::strsignal(k.sig)) + ", open: " + k.open);
        const std::string open = k.open;
        TIdeBench b;
        setenv("ORLO_PORT_DIR", b.dir.path().c_str(), 1);
        const std::vector<std::string> podOptions{"--chip", std::to_string(DemoChipIndex), "--isp", monitor,
                                                  "--preload", "current"};
        auto pod = std::make_unique<test::PodSimProcess>(b.dir.path(), podOptions);
        ASSERT_TRUE(pod->Ready()) << pod->Stop() << pod->Err();
        TStartedChild c{{b.dir.path() / "work"}, {}, {}};
        ASSERT_NO_FATAL_FAILURE(
            StartOnTheDemo(b, c, open, {std::string(PodVariable) + "=" + std::to_string(pod->Pid())}));
        const std::string shown = test::ReadFileText(c.work.Folder / "ready");
        if (open == "pod-sn") {
            EXPECT_NE(shown.find("TCopyright: " + GetMessageText(962, false) + "  SN: "), std::string::npos) << shown;
        } else if (open == "pod-options") {
            EXPECT_NE(shown.find("TPrjOptF: " + GetMessageText(MsgNoPodConnect, false)), std::string::npos) << shown;
        } else {
            EXPECT_NE(shown.find(GetMessageText(MsgRunCoveredAnyway, false)), std::string::npos) << shown;
        }
        ASSERT_EQ(::kill(c.pid, k.sig), 0);
        const int status = WaitForChild(b, c.pid, 10000);
        ASSERT_TRUE(WIFEXITED(status)) << "not ended within 10 s: " << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + k.sig);
        EXPECT_EQ(test::ReadFileText(c.work.Project()), c.projectBefore);
        const bool covered = open == "pod-covered";
        if (covered)
            EXPECT_EQ(test::ReadFileText(c.work.Notes()), std::string(TypedLine) + "\nnotes\n");
        else
            EXPECT_EQ(test::ReadFileText(c.work.Source()), c.sourceBefore);
        // The unplugged pod comes back for the next start.
        if (open == "pod-options") {
            pod->Stop();
            pod = std::make_unique<test::PodSimProcess>(b.dir.path(), podOptions);
            ASSERT_TRUE(pod->Ready()) << pod->Stop() << pod->Err();
        }
        // The next start connects to the pod the ended program left, and
        // offers the changes.
        const auto offers = RestartAndRestore(b, c.work, covered ? 0 : 2, false);
        EXPECT_FALSE(b.form->Debug.Session().LinkDown()) << Told(b);
        if (covered) {
            EXPECT_TRUE(offers.empty()) << Told(b);
        } else {
            ASSERT_EQ(offers.size(), 2u) << Told(b);
            EXPECT_NE(offers[0].find(FillMessageText(GetMessageText(2543, false), c.work.Project())),
                      std::string::npos)
                << offers[0];
            EXPECT_NE(offers[1].find(c.work.Source() + ": OrloSTC ended before"), std::string::npos) << offers[1];
            ExpectRestored(b, c, false);
        }
        // Its connect's information box, with the pod's serial number.
        ASSERT_FALSE(b.AboutBoxes.empty());
        EXPECT_NE(b.AboutBoxes.back().caption.find("SN: 00012345"), std::string::npos) << b.AboutBoxes.back().caption;
        b.form.reset();
        pod->Stop();
        EXPECT_EQ(pod->Err().find("host error"), std::string::npos) << pod->Err();
        unsetenv("ORLO_PORT_DIR");
    }
}

// A window that takes no events any more (stuck in a call): SIGTERM ends
// the program all the same, after the signal's deadline, with the copies
// it kept on its own; the next start offers them.
TEST(IdeRecovery, AStuckWindowIsEndedBySigtermWithItsCopies)
{
    TIdeBench b;
    TStartedChild c{{b.dir.path() / "work"}, {}, {}};
    ASSERT_NO_FATAL_FAILURE(StartOnTheDemo(b, c, "stuck"));
    ASSERT_EQ(test::ReadFileText(c.work.Folder / "ready"), "stuck");
    ASSERT_TRUE(b.WaitFor([&] { return HasCopy(c.work.Copies(), c.work.Project(), "EXTRA.ASM"); }));
    ASSERT_EQ(::kill(c.pid, SIGTERM), 0);
    const int status = WaitForChild(b, c.pid, 30000);
    ASSERT_TRUE(WIFEXITED(status)) << "not ended: " << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    const auto offers = RestartAndRestore(b, c.work, 2);
    ASSERT_EQ(offers.size(), 2u) << Told(b);
    ExpectRestored(b, c, false);
}

// A save killed as it renames the new text over the file, within the
// copies' period after the last keystroke: the copy written as the save
// began holds the text; the next start offers it and restores it, and the
// file is as it was.
TEST(IdeRecovery, ASaveKilledAtItsRenameLeavesItsTextInACopy)
{
    TIdeBench b;
    TStartedChild c{{b.dir.path() / "work"}, {}, {}};
    std::string error;
    ASSERT_FALSE(WriteDemoProject((c.work.Folder / "demo").string(), error).empty()) << error;
    c.projectBefore = test::ReadFileText(c.work.Project());
    c.sourceBefore = test::ReadFileText(c.work.Source());
    c.pid = StartChild(c.work, "killed-save");
    ASSERT_GT(c.pid, 0);
    const int status = WaitForChild(b, c.pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(test::ReadFileText(c.work.Source()), c.sourceBefore);
    ASSERT_TRUE(HasCopy(c.work.Copies(), c.work.Source(), TypedLine));
    const auto offers = RestartAndRestore(b, c.work, 2);
    ASSERT_EQ(offers.size(), 2u) << Told(b);
    EXPECT_NE(offers[1].find(c.work.Source() + ": OrloSTC ended before"), std::string::npos) << offers[1];
    ExpectRestored(b, c, false);
}

// kill -9: the copy the program kept on its own (every few seconds) is
// found at the next start and restored.
TEST(IdeRecovery, AKilledProgramLeavesItsCopy)
{
    TIdeBench b;
    TStartedChild c{{b.dir.path() / "work"}, {}, {}};
    ASSERT_NO_FATAL_FAILURE(StartOnTheDemo(b, c));
    ASSERT_TRUE(b.WaitFor([&] {
        return HasCopy(c.work.Copies(), c.work.Source(), TypedLine) && HasCopy(c.work.Copies(), c.work.Project(), "EXTRA.ASM");
    }, 120000));
    ASSERT_EQ(::kill(c.pid, SIGKILL), 0);
    const int status = WaitForChild(b, c.pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const auto offers = RestartAndRestore(b, c.work, 2);
    ASSERT_EQ(offers.size(), 2u) << Told(b);
    EXPECT_NE(offers[0].find(FillMessageText(GetMessageText(2543, false), c.work.Project())), std::string::npos)
        << offers[0];
    EXPECT_NE(offers[1].find(c.work.Source() + ": OrloSTC ended before"), std::string::npos) << offers[1];
    ExpectRestored(b, c, false);
}

// A copy goes once its window is saved (File > Save) or closed without
// saving (No to "save changes?"); No at the next start's offer deletes the
// copy, Cancel keeps it for the start after.
TEST(IdeRecovery, ACopyGoesWhenItsWindowIsSavedOrClosed)
{
    enum Ending { Save, CloseWithoutSaving };
    for (const Ending ending : {Save, CloseWithoutSaving}) {
        SCOPED_TRACE(ending == Save ? "save" : "close without saving");
        TIdeBench b;
        const fs::path copies = b.dir / "recovery";
        b.Options = [&](TIdeOptions &o) { o.RecoveryFolder = copies; };
        const TIdeBench::TDemoStart demo = b.StartOnDemoSource();
        const std::string &source = demo.source;
        TMANForm &f = *demo.form;
        TSRCForm *w = demo.window;
        ASSERT_TRUE(w);
        QTest::keyClicks(w->ActiveEditor(), TypedLine);
        ASSERT_TRUE(b.WaitFor([&] { return HasCopy(copies, source, TypedLine); }));
        if (ending == Save) {
            ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("SaveFile1"), 60000, false));
            ASSERT_FALSE(w->Modified());
        } else {
            // The window's close button, No to "save changes?".
            b.prompt.buttonAnswers = {BtnNo};
            for (QMdiSubWindow *sw : f.MDIHost->subWindowList())
                if (TMainCodeViews::SourceOf(sw) == w)
                    sw->close();
            ASSERT_TRUE(b.WaitFor([&] { return !f.FindSource(source); })) << Told(b);
        }
        EXPECT_TRUE(b.WaitFor([&] { return CopiesIn(copies).empty(); }));
    }
    // The offer's No and Cancel.
    TIdeBench b;
    const fs::path copies = b.dir / "recovery";
    b.Options = [&](TIdeOptions &o) { o.RecoveryFolder = copies; };
    const TIdeBench::TDemoStart demo = b.StartOnDemoSource();
    const std::string &project = demo.project, &source = demo.source;
    ASSERT_TRUE(demo.window);
    QTest::keyClicks(demo.window->ActiveEditor(), TypedLine);
    ASSERT_TRUE(b.WaitFor([&] { return HasCopy(copies, source, TypedLine); }));
    b.form.reset(); // gone without its close: the copy stays
    for (const PromptButton answer : {BtnCancel, BtnNo}) {
        b.prompt.records.clear();
        b.prompt.buttonAnswers = {answer};
        TMANForm &f = b.Start(true, project);
        ASSERT_TRUE(b.WaitFor([&] { return CountTold(b, GetMessageText(2542, false)) == 1; })) << Told(b);
        EXPECT_FALSE(f.FindSource(source) && f.FindSource(source)->Modified());
        EXPECT_EQ(HasCopy(copies, source, TypedLine), answer == BtnCancel);
        b.form.reset();
    }
}

// A copy file as an ended session leaves it, made at the time given.
void PlantCopy(const fs::path &copies, const std::string &session, const std::string &kind, const std::string &path,
               const std::string &made, const std::string &bytes)
{
    const fs::path folder = copies / ("session-" + session);
    fs::create_directories(folder);
    test::WriteFileText(folder / (kind + "-1.copy"), "ORLO RECOVERY 1\n" + kind + "\n" + path + "\n" + made + "\n" + bytes);
}

// Two ended sessions left copies of one file (the older session's folder
// first in name order): they are offered newest first; Yes to both puts the
// newer text into the file's window and the older into an untitled window
// of its own, both Modified (the status bar says so at once). A damaged
// copy, and the writer's leftover beside it, are named to the user and go
// with their folder.
TEST(IdeRecovery, CopiesOfOneFileFromTwoSessionsAreOfferedNewestFirst)
{
    TIdeBench b;
    const fs::path copies = b.dir / "recovery";
    const std::string project = b.DemoProject();
    const std::string source = (fs::path(project).parent_path() / DemoSourceName).string();
    const std::string older = "; the older session's text\n", newer = "; the newer session's text\n";
    PlantCopy(copies, "aaaaaa", "source", source, "2026-01-02 10:00:00", older);
    PlantCopy(copies, "bbbbbb", "source", source, "2026-01-02 11:30:00", newer);
    const fs::path damaged = copies / "session-cccccc" / "source-1.copy";
    fs::create_directories(damaged.parent_path());
    test::WriteFileText(damaged, "ORLO RECOVERY 1\nsour");
    test::WriteFileText(damaged.parent_path() / ".source-1.copy.orlo-tmp", "half a copy");
    b.Options = [&](TIdeOptions &o) { o.RecoveryFolder = copies; };
    b.prompt.buttonAnswers = {BtnYes, BtnYes};
    TMANForm &f = b.Start(true, project);
    const std::string offer = GetMessageText(2542, false);
    ASSERT_TRUE(b.WaitFor([&] { return CountTold(b, offer) == 2; })) << Told(b);
    std::vector<std::string> offers;
    for (const auto &r : b.prompt.records)
        if (r.text.find(offer) != std::string::npos)
            offers.push_back(r.text);
    EXPECT_NE(offers[0].find("2026-01-02 11:30:00"), std::string::npos) << offers[0];
    EXPECT_EQ(offers[0].find(GetMessageText(2525, false)), std::string::npos) << offers[0];
    EXPECT_NE(offers[1].find("2026-01-02 10:00:00"), std::string::npos) << offers[1];
    EXPECT_NE(offers[1].find(GetMessageText(2525, false)), std::string::npos) << offers[1];
    TSRCForm *w = f.FindSource(source);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(w->Memo1()->Core().GetLineText(1) + "\n", newer);
    TSRCForm *own = nullptr;
    for (QMdiSubWindow *sw : f.MDIHost->subWindowList())
        if (TSRCForm *s = TMainCodeViews::SourceOf(sw); s && s != w)
            own = s;
    ASSERT_TRUE(own) << "the older copy has no window of its own";
    EXPECT_TRUE(own->Modified());
    EXPECT_EQ(own->Memo1()->Core().GetLineText(1) + "\n", older);
    EXPECT_NE(f.StatusPanel(7).toStdString().find("Modified"), std::string::npos) << f.StatusPanel(7).toStdString();
    // The damaged copy: told, and gone with its folder.
    EXPECT_EQ(CountTold(b, GetMessageText(2527, false) + "\n" + damaged.string()), 1u) << Told(b);
    EXPECT_FALSE(fs::exists(damaged.parent_path()));
    for (const auto &c : CopiesIn(copies))
        EXPECT_EQ(c.File.parent_path(), f.RecoveryFolder()) << c.File;
}

// The copy of a project whose file on disk is damaged (spliced from
// another): Yes is refused with the project file's name and its reason, not
// the copy's; the copy stays for another try.
TEST(IdeRecovery, ARestoreOverADamagedProjectFileBlamesTheProjectFile)
{
    TIdeBench b;
    const fs::path copies = b.dir / "recovery";
    const std::string project = b.DemoProject();
    const std::string image = test::ReadFileText(project);
    const fs::path other = b.dir / "other" / "OTHER.PRJ";
    fs::create_directories(other.parent_path());
    std::string spliced = image;
    spliced[spliced.size() / 2] ^= 0x5A;
    test::WriteFileText(other, spliced);
    PlantCopy(copies, "aaaaaa", "project", other.string(), "2026-01-02 10:00:00", image);
    b.Options = [&](TIdeOptions &o) { o.RecoveryFolder = copies; };
    b.prompt.buttonAnswers = {BtnYes, BtnOk, BtnOk, BtnOk};
    b.Start(true, project);
    std::string error;
    ASSERT_TRUE(b.WaitFor([&] {
        for (const auto &r : b.prompt.records)
            if (r.kind == PromptKind::Error && r.text.starts_with(GetMessageText(MsgFileReadError, false)))
                error = r.text;
        return !error.empty();
    })) << Told(b);
    EXPECT_NE(error.find(other.string() + ": "), std::string::npos) << Told(b);
    EXPECT_EQ(error.find(".copy"), std::string::npos) << error;
    EXPECT_EQ(CopiesIn(copies).size(), 1u);
}

// A broken UTF-16 file opens read-only, and says so in the window's title
// and the status bar; it is not opened again at the next start (its error
// would come back every time). A recovery copy of it restored into such a
// window: F2 says why the file is not written and offers Save as, which
// writes the text elsewhere; the broken file stays as it was.
TEST(IdeRecovery, AWindowThatCouldNotReadItsFileSaysSoAndOffersSaveAs)
{
    TIdeBench b;
    const fs::path copies = b.dir / "recovery";
    b.Options = [&](TIdeOptions &o) { o.RecoveryFolder = copies; };
    const std::string project = b.DemoProject();
    const fs::path dir = fs::path(project).parent_path(), broken = dir / "WIDE.ASM", elsewhere = dir / "KEPT.ASM";
    const std::string brokenBytes("\xFF\xFE;\0 \0x", 7); // a BOM, then an odd length
    test::WriteFileText(broken, brokenBytes);
    {
        TMANForm &f = b.Start(true, project);
        b.prompt.records.clear();
        f.OpenSource(broken.string(), 1, 1, -1);
        TSRCForm *w = f.FindSource(broken.string());
        ASSERT_TRUE(w);
        EXPECT_FALSE(w->UnreadReason().empty());
        EXPECT_EQ(b.prompt.records.size(), 1u) << Told(b);
        QMdiSubWindow *frame = nullptr;
        for (QMdiSubWindow *sw : f.MDIHost->subWindowList())
            if (TMainCodeViews::SourceOf(sw) == w)
                frame = sw;
        ASSERT_TRUE(frame);
        // The mark speaks the language shown, also after a switch.
        for (const bool chinese : {false, true}) {
            SCOPED_TRACE(chinese ? "zh" : "en");
            f.SetLanguage(chinese);
            const std::string mark = chinese ? "只读" : "Read only";
            EXPECT_EQ(frame->windowTitle().toStdString(), broken.string() + " [" + mark + "]");
            EXPECT_NE(f.StatusPanel(7).toStdString().find(mark), std::string::npos) << f.StatusPanel(7).toStdString();
        }
        f.SetLanguage(false);
        ASSERT_TRUE(b.Close());
    }
    b.prompt.records.clear();
    {
        TMANForm &f = b.Start(true, project);
        EXPECT_FALSE(f.FindSource(broken.string()));
        EXPECT_EQ(b.prompt.records.size(), 0u) << Told(b);
        b.form.reset();
    }
    PlantCopy(copies, "aaaaaa", "source", broken.string(), "2026-01-02 10:00:00", "; kept text\n");
    b.prompt.records.clear();
    b.prompt.buttonAnswers = {BtnYes};
    TMANForm &f = b.Start(true, project);
    ASSERT_TRUE(b.WaitFor([&] { return CountTold(b, GetMessageText(2542, false)) == 1; })) << Told(b);
    TSRCForm *w = f.FindSource(broken.string());
    ASSERT_TRUE(w) << Told(b);
    ASSERT_TRUE(w->Modified());
    QMdiSubWindow *frame = nullptr;
    for (QMdiSubWindow *sw : f.MDIHost->subWindowList())
        if (TMainCodeViews::SourceOf(sw) == w)
            frame = sw;
    ASSERT_TRUE(frame);
    // File > Save as onto its own name: told why (nothing is written), and
    // No leaves it so.
    const std::string why = FillMessageText(GetMessageText(2529, false), broken.string());
    b.prompt.records.clear();
    b.prompt.buttonAnswers = {BtnNo};
    b.prompt.textAnswers = {broken.string()};
    ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("SaveFileas1"), 60000, false));
    ASSERT_EQ(b.prompt.records.size(), 2u) << Told(b);
    EXPECT_TRUE(b.prompt.records[1].text.starts_with(why)) << Told(b);
    EXPECT_EQ(test::ReadFileText(broken), brokenBytes);
    EXPECT_TRUE(w->Modified());
    // F2: told why, Yes to Save as, the other name.
    b.prompt.records.clear();
    b.prompt.buttonAnswers = {BtnYes};
    b.prompt.textAnswers = {elsewhere.string()};
    ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("SaveFile1"), 60000, false));
    ASSERT_GE(b.prompt.records.size(), 1u);
    EXPECT_TRUE(b.prompt.records[0].text.starts_with(why)) << Told(b);
    EXPECT_EQ(test::ReadFileText(broken), brokenBytes);
    EXPECT_NE(test::ReadFileText(elsewhere).find("; kept text"), std::string::npos);
    EXPECT_FALSE(w->Modified());
    // An ordinary window now: no read-only mark in its title.
    EXPECT_EQ(frame->windowTitle().toStdString(), elsewhere.string());
}

// A copy restored for a file whose folder is gone: F2 says that the folder
// is not there any more and offers Save as, which writes the text elsewhere.
TEST(IdeRecovery, ARestoredCopyWhoseFolderIsGoneOffersSaveAs)
{
    TIdeBench b;
    const fs::path copies = b.dir / "recovery";
    b.Options = [&](TIdeOptions &o) { o.RecoveryFolder = copies; };
    const std::string project = b.DemoProject();
    const fs::path lost = b.dir / "gone" / "LOST.ASM", elsewhere = b.dir / "KEPT.ASM";
    PlantCopy(copies, "aaaaaa", "source", lost.string(), "2026-01-02 10:00:00", "; kept text\n");
    b.prompt.buttonAnswers = {BtnYes};
    TMANForm &f = b.Start(true, project);
    ASSERT_TRUE(b.WaitFor([&] { return CountTold(b, GetMessageText(2542, false)) == 1; })) << Told(b);
    TSRCForm *w = f.FindSource(lost.string());
    ASSERT_TRUE(w) << Told(b);
    ASSERT_TRUE(w->Modified());
    b.prompt.records.clear();
    b.prompt.buttonAnswers = {BtnYes};
    b.prompt.textAnswers = {elsewhere.string()};
    ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("SaveFile1"), 60000, false));
    ASSERT_GE(b.prompt.records.size(), 1u);
    EXPECT_EQ(b.prompt.records[0].text,
              FillMessageText(GetMessageText(MsgFolderGone, false), lost.string()) + lost.parent_path().string())
        << Told(b);
    EXPECT_EQ(test::ReadFileText(elsewhere), "; kept text\n");
    EXPECT_FALSE(w->Modified());
    EXPECT_FALSE(fs::exists(lost.parent_path()));
}

// ---------------------------------------------------------------------------
// Exit with a desktop file that cannot be written

// Two breakpoints, a full disk, File > Exit: the user is told that the
// desktop file was not written and asked whether to exit anyway: No keeps
// the program (and the breakpoints), Yes ends it.
TEST(IdeExit, ADesktopFileThatCannotBeWrittenIsToldBeforeTheExit)
{
    for (const PromptButton answer : {BtnNo, BtnYes}) {
        SCOPED_TRACE(answer == BtnNo ? "no" : "yes");
        TIdeBench b;
        const TIdeBench::TDemoStart demo = b.StartOnDemoSource();
        const std::string &source = demo.source;
        const fs::path desktop = DesktopFileName(demo.dir.string() + "/", DemoProjectName);
        TMANForm &f = *demo.form;
        f.Lists().BreakList.push_back({source, 3, -1, 1});
        f.Lists().BreakList.push_back({source, 5, -1, 1});
        const std::string before = fs::exists(desktop) ? test::ReadFileText(desktop) : std::string();
        b.prompt.records.clear();
        b.prompt.buttonAnswers = {answer};
        {
            test::ScopedFileFaults full(1, ENOSPC, true, ".DSK");
            ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("Exit1"), 60000, false));
        }
        // "The desktop file was not written: " the file and why, then the question.
        const std::string question = GetMessageText(2544, false);
        ASSERT_EQ(b.prompt.records.size(), 1u) << Told(b);
        const std::string &told = b.prompt.records[0].text;
        EXPECT_TRUE(told.starts_with(question.substr(0, question.find("%s")))) << told;
        EXPECT_TRUE(told.ends_with(question.substr(question.find("%s") + 2))) << told;
        EXPECT_NE(told.find(desktop.string() + ": " + std::strerror(ENOSPC)), std::string::npos) << told;
        EXPECT_EQ(b.prompt.records[0].buttons, unsigned(BtnYes | BtnNo));
        EXPECT_EQ(f.isVisible(), answer == BtnNo);
        EXPECT_EQ(fs::exists(desktop) ? test::ReadFileText(desktop) : std::string(), before);
        if (answer == BtnNo) {
            EXPECT_EQ(f.Lists().BreakList.size(), 2u);
            // The disk has room again: Exit writes them and ends.
            ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("Exit1"), 60000, false));
            EXPECT_FALSE(f.isVisible());
            EXPECT_NE(test::ReadFileText(desktop), before);
        }
    }
}

// Exit, No to "save changes?", then No to "the desktop file was not
// written ... exit anyway?" (a full disk): the window keeps its Modified mark,
// its breakpoint record stays on the edited line and its recovery copy is
// back; the next Exit asks about it again, and Yes then saves it.
TEST(IdeExit, ACloseCancelledAtTheDesktopQuestionPutsTheEditsBack)
{
    TIdeBench b;
    const fs::path copies = b.dir / "recovery";
    b.Options = [&](TIdeOptions &o) { o.RecoveryFolder = copies; };
    const TIdeBench::TDemoStart demo = b.StartOnDemoSource(5);
    TMANForm &f = *demo.form;
    TSRCForm *w = demo.window;
    ASSERT_TRUE(w);
    f.ToggleBreakpoint();
    ASSERT_EQ(f.Lists().BreakList.size(), 1u);
    ASSERT_EQ(f.Lists().BreakList[0].Line, 5);
    f.OpenSource(demo.source, 3, 1, -1);
    // A line typed above the breakpoint moves it to line 6.
    QTest::keyClicks(w->ActiveEditor(), TypedLine);
    QTest::keyClick(w->ActiveEditor(), Qt::Key_Return);
    ASSERT_TRUE(w->Modified());
    ASSERT_EQ(f.Lists().BreakList.at(0).Line, 6);
    ASSERT_TRUE(b.WaitFor([&] { return HasCopy(copies, demo.source, TypedLine); }));
    const std::string saved = test::ReadFileText(demo.source);
    b.prompt.records.clear();
    b.prompt.buttonAnswers = {BtnNo, BtnNo};
    {
        test::ScopedFileFaults full(1, ENOSPC, true, ".DSK");
        ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("Exit1"), 60000, false));
    }
    ASSERT_EQ(b.prompt.records.size(), 2u) << Told(b);
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(w->Memo1()->Core().GetLineText(3), TypedLine);
    ASSERT_EQ(f.Lists().BreakList.size(), 1u);
    EXPECT_EQ(f.Lists().BreakList[0].Line, 6);
    // (The copies' next round keeps it.)
    f.SyncRecoveryCopies();
    EXPECT_TRUE(HasCopy(copies, demo.source, TypedLine));
    // The next Exit asks again; Yes saves the text.
    b.prompt.records.clear();
    b.prompt.buttonAnswers = {BtnYes};
    ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("Exit1"), 60000, false));
    EXPECT_EQ(CountTold(b, FillMessageText(GetMessageText(798, false), demo.source)), 1u) << Told(b);
    EXPECT_FALSE(f.isVisible());
    EXPECT_NE(test::ReadFileText(demo.source), saved);
    EXPECT_NE(test::ReadFileText(demo.source).find(TypedLine), std::string::npos);
}

// A project opened through a link to its folder, the link switched to
// another project's folder while it is open: Exit writes the desktop file
// (with the breakpoint set meanwhile) where the project came from, never
// into the other project.
TEST(IdeExit, TheDesktopFileGoesWhereTheProjectCameFromWhenItsLinkIsSwitched)
{
    TIdeBench b;
    const fs::path mine = fs::path(b.DemoProject()).parent_path();
    const fs::path other = b.dir / "other", link = b.dir / "current";
    fs::copy(mine, other, fs::copy_options::recursive);
    const fs::path desktop = DesktopFileName(mine.string() + "/", DemoProjectName);
    const fs::path otherDesktop = DesktopFileName(other.string() + "/", DemoProjectName);
    fs::remove(desktop);
    fs::remove(otherDesktop);
    fs::create_directory_symlink(mine, link);
    TMANForm &f = b.Start(true, (link / DemoProjectName).string());
    const std::string source = (link / DemoSourceName).string();
    f.OpenSource(source, 5, 1, -1);
    fs::remove(link);
    fs::create_directory_symlink(other, link);
    f.ToggleBreakpoint();
    ASSERT_EQ(f.Lists().BreakList.size(), 1u);
    ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("Exit1"), 60000, false));
    EXPECT_FALSE(f.isVisible()) << Told(b);
    EXPECT_FALSE(fs::exists(otherDesktop));
    ASSERT_TRUE(fs::exists(desktop));
    TDesktopData d;
    bool headerOk = false;
    std::string error;
    std::vector<std::string> dropped;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(desktop, bytes));
    ASSERT_TRUE(ParseDesktopFile(bytes, d, headerOk, error, dropped)) << error;
    ASSERT_EQ(d.Breaks.size(), 1u);
    EXPECT_EQ(d.Breaks[0].Line, 5);
}

// ---------------------------------------------------------------------------
// Modules in another folder

// Project > Add module with a file of another folder: refused with a word
// (the project file holds module names found in the project's folder); a
// file of the project's folder is added. The Make that follows finds every
// module.
TEST(IdeProjectFolder, AModuleFromAnotherFolderIsRefusedWithAWord)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path dir = fs::path(project).parent_path();
    TMANForm &f = b.Start(true, project);
    const fs::path elsewhere = b.dir / "lib" / "UART.ASM";
    fs::create_directories(elsewhere.parent_path());
    test::WriteFileText(elsewhere, "        END\n");
    b.prompt.records.clear();
    b.prompt.textAnswers = {elsewhere.string()};
    ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("AddtoProject1"), 60000, false));
    EXPECT_EQ(f.Project.CountProjectModules(), 1);
    EXPECT_FALSE(f.Project.ProjectModified);
    ASSERT_EQ(CountTold(b, FillMessageText(GetMessageText(2546, false), elsewhere.string()) + f.Project.ProjectDir), 1u)
        << Told(b);
    // The same folder under another name (a link to it) is the project's.
    fs::create_directory_symlink(dir, b.dir / "same");
    test::WriteFileText(dir / "UART.ASM", "        END\n");
    b.prompt.records.clear();
    b.prompt.textAnswers = {(b.dir / "same" / "UART.ASM").string()};
    ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("AddtoProject1"), 60000, false));
    EXPECT_EQ(f.Project.CountProjectModules(), 2) << Told(b);
}

// Exit's rescue box (the project file cannot be written) offers Save
// project as: a file in another folder, which does not hold the modules,
// is refused with a word naming them (the project would name files that are
// not there); the project's own folder is written.
TEST(IdeProjectFolder, SaveProjectAsFromExitsRescueBoxKeepsTheModulesWhereTheProjectIs)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path dir = fs::path(project).parent_path();
    TMANForm &f = b.Start(true, project);
    test::WriteFileText(dir / "EXTRA.ASM", "        END\n");
    b.prompt.textAnswers = {(dir / "EXTRA.ASM").string()};
    ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("AddtoProject1"), 60000, false));
    ASSERT_EQ(f.Project.CountProjectModules(), 2);
    const fs::path other = b.dir / "other" / "OURS.PRJ", beside = dir / "OURS.PRJ";
    fs::create_directories(other.parent_path());
    b.prompt.records.clear();
    // Save project as in the rescue box, a file in another folder (told,
    // not written), Cancel: the program stays with its changes.
    b.prompt.choiceAnswers = {0, 1};
    b.prompt.textAnswers = {other.string()};
    {
        test::ScopedFileFaults full(1, ENOSPC, true, DemoProjectName);
        ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("Exit1"), 60000, false));
    }
    EXPECT_FALSE(fs::exists(other));
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.Project.ProjectModified);
    // The files, the folder they lie in, then the project file chosen, named
    // as such.
    const std::string refusal =
        FillMessageTextInTurn(GetMessageText(MsgProjectHoldsNamesOnly, false),
                              {"EXTRA.ASM, " + std::string(DemoSourceName), f.Project.ProjectDir}) +
        "\n" + GetMessageText(MsgChosenProjectFile, false) + other.string();
    EXPECT_EQ(CountTold(b, refusal), 1u) << Told(b);
    // Then beside the modules: written, and the program ends.
    b.prompt.records.clear();
    b.prompt.choiceAnswers = {0};
    b.prompt.textAnswers = {beside.string()};
    {
        test::ScopedFileFaults full(1, ENOSPC, true, DemoProjectName);
        ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("Exit1"), 60000, false));
    }
    EXPECT_FALSE(f.isVisible()) << Told(b);
    ASSERT_TRUE(fs::exists(beside));
    EXPECT_NE(test::ReadFileText(beside).find("EXTRA.ASM"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Object files

// A Make whose HEX or BIN file cannot be written (a full disk, a folder of
// that name) opens the message window and says why in the status bar.
TEST(IdeMakeOutputs, AnOutputThatIsNotWrittenOpensTheMessageWindowAndSaysWhy)
{
    struct Case {
        const char *name;
        const char *output;
        bool folder; // else a full disk
    };
    const Case cases[] = {{"full disk, HEX", "DEMO.HEX", false},
                          {"full disk, BIN", "DEMO.BIN", false},
                          {"a folder of the HEX file's name", "DEMO.HEX", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TIdeBench b;
        const std::string project = b.DemoProject();
        const fs::path dir = fs::path(project).parent_path();
        TMANForm &f = b.Start(true, project);
        f.Project.ProjectSettings.AutoHex = 1;
        f.Project.ProjectSettings.AutoBin = 1;
        QDockWidget *messages = f.View(TagMessages);
        messages->hide();
        if (c.folder)
            fs::create_directory(dir / c.output);
        {
            test::ScopedFileFaults full(c.folder ? 0 : 1, ENOSPC, true, c.output);
            ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("Make1"), 60000, false));
            EXPECT_TRUE(b.WaitFor([&] { return f.Debug.Control()->IsIdle() && f.Debug.State().RefreshState == RefreshIdle; }));
        }
        EXPECT_TRUE(f.Messages.BuildFailed);
        EXPECT_TRUE(b.WaitFor([&] { return messages->isVisible(); }));
        const std::string status = f.statusBar()->currentMessage().toStdString();
        EXPECT_NE(status.find((dir / c.output).string()), std::string::npos) << status;
        EXPECT_NE(status, GetMessageText(2550, false));
        if (!c.folder) {
            EXPECT_NE(status.find(std::strerror(ENOSPC)), std::string::npos) << status;
        }
    }
}

// File > Load object as... with a HEX file whose data lie above FFFFh (an
// extended address record to 10000h, a record across FFFFh): refused with
// the reason, as orlotool hex refuses it, and the code image is as it was.
// A file within 64 KB loads in both.
TEST(IdeObjectLoad, DataAboveFFFFhIsRefusedAsOrlotoolRefusesIt)
{
    struct Case {
        const char *name;
        const char *text;
        bool refused;
        const char *end; // the last address the reason names
    };
    const Case cases[] = {
        {"an extended address record to 10000h", ":020000040001F9\r\n:020000001234B8\r\n:00000001FF\r\n", true,
         "010001H"},
        {"a record across FFFFh", ":08FFFC000102030405060708D9\r\n:00000001FF\r\n", true, "010003H"},
        {"within 64 KB", ":020100001234B7\r\n:00000001FF\r\n", false, ""},
    };
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    fs::path file;
    ScopedModalRunner runner([&](QDialog &d) { return test::AnswerLoadHexAs(d, file); });
    auto &code = SessionOf(f.Debug).Images().CodeImage;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        file = b.dir / (std::string(c.name) + ".HEX");
        test::WriteFileText(file, c.text);
        std::fill(code.begin(), code.end(), uint8_t(0x5A));
        const auto before = code;
        f.ActionOf("LoadOBJas1")->trigger();
        const std::string told = f.Messages.PlainText();
        auto tool = test::RunProgram(test::ProgramPath("orlotool"), {"hex", file.string()});
        if (c.refused) {
            const std::string reason = std::string("holds data up to ") + c.end +
                                       ", beyond FFFFH where the 64 KB image ends";
            EXPECT_NE(told.find("File reading error: " + file.string() + " (" + reason + ")"), std::string::npos)
                << told;
            EXPECT_EQ(told.find("Load object"), std::string::npos) << told;
            EXPECT_TRUE(code == before) << "the image changed";
            EXPECT_EQ(tool.exitCode, 1);
            EXPECT_NE(tool.err.find(reason), std::string::npos) << tool.err;
            EXPECT_TRUE(f.View(TagMessages)->isVisible());
        } else {
            EXPECT_NE(told.find("Load object " + file.string() + " (0100H - 0101H)"), std::string::npos) << told;
            EXPECT_EQ(code[0x100], 0x12);
            EXPECT_EQ(tool.exitCode, 0) << tool.err;
        }
    }
}

} // namespace
} // namespace orlo

namespace orlo {
namespace {

// The recovery root and its session folders must be this user's own: a
// root of another user (or one others may write) keeps and offers nothing,
// and a session folder or copy another user put in the user's root is never
// offered as the user's own. A relative or missing root keeps nothing either
// (never in the working folder).
TEST(IdeRecoveryStore, FoldersAndCopiesOfAnotherUserAreRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing owners needs root";
    test::TempDir dir;
    std::string error;
    for (const char *name : {"theirs", "open"}) {
        SCOPED_TRACE(name);
        const fs::path root = dir / name;
        fs::create_directories(root);
        ASSERT_EQ(std::string(name) == "theirs" ? ::chown(root.c_str(), 65534, 65534) : ::chmod(root.c_str(), 0777), 0);
        TRecoveryStore store(root);
        EXPECT_FALSE(store.Open(&error));
        EXPECT_NE(error.find("is not this user's own"), std::string::npos) << error;
        EXPECT_TRUE(store.EndedSessions().empty());
        EXPECT_TRUE(fs::is_empty(root));
    }
    // The user's own root with one ended session: offered, until its folder
    // or its copy is another user's.
    const fs::path root = dir / "mine";
    {
        TRecoveryStore ended(root);
        ASSERT_TRUE(ended.Open(&error)) << error;
        ASSERT_TRUE(ended.Write("k1", "source", "/work/A.ASM", "  NOP\n", &error)) << error;
    }
    EXPECT_EQ(fs::status(root).permissions() & fs::perms::all, fs::perms::owner_all);
    TRecoveryStore store(root);
    fs::path session, copy;
    {
        auto sessions = store.EndedSessions();
        ASSERT_EQ(sessions.size(), 1u);
        session = sessions[0].Folder();
        ASSERT_EQ(sessions[0].Copies().size(), 1u);
        copy = sessions[0].Copies()[0].File;
    }
    ASSERT_EQ(::chown(session.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(store.EndedSessions().empty());
    ASSERT_EQ(::chown(session.c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(copy.c_str(), 65534, 65534), 0);
    {
        auto sessions = store.EndedSessions();
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_TRUE(sessions[0].Copies().empty());
    }
    // The copy's own mode (what the umask left it) decides nothing: the
    // folder it lies in is the user's own and closed to others.
    ASSERT_EQ(::chown(copy.c_str(), 0, 0), 0);
    // A copy's own mode does not count, its folder's does: a copy that
    // others may write in the user's closed folder is read; the same in a
    // folder others may write is not.
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(::chmod(copy.c_str(), 0666), 0);
    TRecoveryCopy read;
    EXPECT_TRUE(TRecoveryStore::ReadCopy(copy, read));
    ASSERT_EQ(::chmod(session.c_str(), 0770), 0);
    EXPECT_FALSE(TRecoveryStore::ReadCopy(copy, read));
    EXPECT_TRUE(store.EndedSessions().empty());
    ASSERT_EQ(::chmod(session.c_str(), 0700), 0);
    // No root of the user's own: nothing kept, nothing in the working folder.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    for (const fs::path &none : {fs::path(), fs::path("recovery")}) {
        TRecoveryStore nowhere(none);
        EXPECT_FALSE(nowhere.Open(&error)) << none;
        EXPECT_FALSE(nowhere.Write("k", "source", "/work/A.ASM", "x", &error)) << none;
    }
    EXPECT_FALSE(fs::exists(dir / "recovery"));
    fs::current_path(before);
}

} // namespace
} // namespace orlo
