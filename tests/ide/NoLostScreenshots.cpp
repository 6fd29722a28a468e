// The boxes of the roads that keep what the user made, for a person to look
// at: the offer of a recovery copy at start, a desktop file that opens a
// file outside the project's folder, a huge file named as a backup, Exit
// with a desktop file that cannot be written, Add module with a file of another folder, Save project
// as into a folder without the project's modules, a Make whose HEX file is
// not written (the message window and the status bar), a HEX file with data
// above FFFFh refused by Load object as..., and Tessio's question at close
// after a capture not saved (scripts/screenshots.sh runs it under Xvfb with
// ORLO_LANG=en and zh).
//
//   ide_no_lost_screenshots OUTPUT-FOLDER
#include "support/EventWait.h"
#include "LoadObjectAnswer.h"
#include "ScreenshotForm.h"
#include "analyser/core/AnalyserMessages.h"
#include "common/forms/ModalRunner.h"
#include "common/forms/QtPrompt.h"
#include "common/LeftBackups.h"
#include "ide/RecoveryStore.h"
#include "ide/forms/MessageForm.h"
#include "support/FileFaults.h"
#include "support/TestSupport.h"
#include "views/forms/BlockDialogs.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <deque>
#include <filesystem>
#include <functional>

using namespace orlo;
namespace fs = std::filesystem;

namespace {

// The real boxes; the file dialogs answered from a list.
class TBoxesPrompt : public TQtPrompt {
public:
    using TQtPrompt::TQtPrompt;
    std::deque<std::string> Answers;
    std::optional<std::string> File(const FileDialogRequest &) override
    {
        if (Answers.empty())
            return std::nullopt;
        std::string a = Answers.front();
        Answers.pop_front();
        return a;
    }
    std::vector<std::string> Files(const FileDialogRequest &r) override
    {
        auto a = File(r);
        return a ? std::vector<std::string>{*a} : std::vector<std::string>{};
    }
};

} // namespace

int main(int argc, char **argv)
{
    test::TScreenshotMain frame(argc, argv, "ide_no_lost_screenshots");
    const test::TScreenshotProgram &shots = frame.Shots;
    if (!shots.Ok())
        return shots.Usage();
    const std::string project = frame.DemoProject("demo-nolost");
    if (project.empty())
        return 1;
    const fs::path dir = fs::path(project).parent_path();
    const std::string source = (dir / DemoSourceName).string();

    // A program that ended with a changed source: its copy, in a session
    // whose lock is free.
    const fs::path copies = fs::path(shots.Under("recovery-" + shots.Lang()));
    fs::remove_all(copies);
    {
        TRecoveryStore ended(copies);
        ended.Write("source-1", "source", source, "; typed before the end\n" + test::ReadFileText(source));
    }
    InitStartValues(frame.Common);
    TIdeOptions options;
    options.ProjectPath = project;
    options.Simulator = 1;
    options.NoLayoutFile = true;
    options.RecoveryFolder = copies;
    TMANForm form(frame.Common, TIdePaths::FromExeFolder(QCoreApplication::applicationDirPath().toStdString()),
                  options);
    form.resize(1000, 700);
    TBoxesPrompt boxes(&form);
    ScopedPrompt real(boxes);

    ScopedModalRunner about([](QDialog &d) {
        d.accept();
        return int(QDialog::Accepted);
    });
    form.StartUp();
    form.SetLanguage(shots.Chinese());
    form.show();
    test::PictureFirstBox(shots, "recoveryoffer", [&] { form.OfferRecoveryCopies(); });

    // Add module with a file of another folder.
    const fs::path elsewhere = fs::path(shots.Under("elsewhere-" + shots.Lang())) / "UART.ASM";
    fs::create_directories(elsewhere.parent_path());
    test::WriteFileText(elsewhere, "        END\n");
    boxes.Answers = {elsewhere.string()};
    test::PictureFirstBox(shots, "moduleelsewhere", [&] { form.ActionOf("AddtoProject1")->trigger(); });

    // Save project as into another folder.
    boxes.Answers = {(elsewhere.parent_path() / "OURS.PRJ").string()};
    test::PictureFirstBox(shots, "saveaselsewhere", [&] { form.ActionOf("Saveprojectas2")->trigger(); });

    // A desktop file that opens a file outside the project's folder.
    {
        form.OpenSource(elsewhere.string(), 1, 1, -1);
        form.ProjectDesktopWrite();
        test::PictureFirstBox(shots, "desktopoutside", [&] { form.ProjectDesktopRead(project); });
    }

    // A huge file named as the backup of the source.
    {
        const fs::path huge = dir / ("." + std::string(DemoSourceName) + ".orlo-backup-999999999-abcdef");
        fs::remove(huge);
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 && ::ftruncate(fd, off_t(1) << 40) == 0)
            test::PictureFirstBox(shots, "backuptoolarge", [&] { OfferLeftBackups(source, shots.Chinese()); });
        if (fd >= 0)
            ::close(fd);
        fs::remove(huge);
    }

    // Exit with the desktop file on a full disk (No: the program stays).
    {
        test::ScopedFileFaults full(1, ENOSPC, true, ".DSK");
        test::PictureFirstBox(shots, "exitdesktop", [&] { form.close(); });
    }

    // A Make whose HEX file cannot be written.
    form.Project.ProjectSettings.AutoHex = 1;
    {
        test::ScopedFileFaults full(1, ENOSPC, true, ".HEX");
        form.ActionOf("Make1")->trigger();
        test::RunEventsUntil([&] { return form.Messages.BuildFailed && form.Debug.Control()->IsIdle(); }, 30000);
    }
    if (TMessageF *messages = form.findChild<TMessageF *>())
        messages->Tree()->expandAll();
    test::RunEventsUntil([] { return false; }, 300);
    shots.Save(form, "makehexnotwritten");

    // Load object as... with data above FFFFh: the message window.
    const fs::path high = dir / "HIGH.HEX";
    test::WriteFileText(high, ":020000040001F9\r\n:020000001234B8\r\n:00000001FF\r\n");
    {
        ScopedModalRunner r([&](QDialog &d) { return test::AnswerLoadHexAs(d, high); });
        form.ActionOf("LoadOBJas1")->trigger();
    }
    if (TMessageF *messages = form.findChild<TMessageF *>())
        messages->Tree()->expandAll();
    test::RunEventsUntil([] { return false; }, 300);
    shots.Save(form, "loadhexabove64k");

    // Tessio's question at close, as its window asks it.
    const bool zh = shots.Chinese();
    const THostProfile tessio = THostProfile::For(AnalyserHost::Tessio);
    auto msg = [&](uint16_t n) { return AnalyserMessageText(tessio, n, zh); };
    test::PictureFirstBox(shots, "tessiocapture", [&] {
        Prompt().Ask(PromptKind::Confirmation, msg(763), msg(1919), {msg(1920), msg(1921), msg(139)}, 2);
    });
    form.Project.ProjectModified = false;
    return 0;
}
