// Screenshots of the project window and of each page of the project options
// dialog for a person to look at (scripts/screenshots.sh runs it under Xvfb
// in English and in Chinese).
//
//   toolchain_screenshots OUTPUT-FOLDER
#include "common/Platform.h"
#include "support/TestSupport.h"
#include "support/ScreenshotProgram.h"
#include "builder/forms/ProjectOptionsDialog.h"
#include "toolchain/forms/ProjectWindow.h"

#include <QApplication>
#include <QTabWidget>

namespace orlo {
namespace {

int Run(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setFont(QFont("DejaVu Sans", 9));
    const test::TScreenshotProgram shots(argc, argv, "toolchain_screenshots", "project");
    if (!shots.Ok())
        return shots.Usage();
    const bool zh = shots.Chinese();

    test::TempDir dir;
    RecordingMessageSink sink;
    TProject project(sink);
    project.ProjectDir = dir.path().string() + "/";
    project.ProjectFileName = "DEMO.PRJ";
    for (const char *name : {"MAIN.C", "UTIL.ASM", "CALC.PLM", "DEFS.H"})
        test::WriteFileText(dir / name, "");
    project.AddProjectModule((dir / "CALC.PLM").string());
    project.AddProjectModule((dir / "UTIL.ASM").string());
    project.AddProjectModule((dir / "MAIN.C").string());
    project.AddProjectInclude((dir / "DEFS.H").string());
    project.ProjectSettings.PodIndex = 1;
    project.ProjectSettings.ChipIndex = 18;

    TProjectWindowHooks hooks;
    hooks.Chinese = [zh] { return zh; };
    TProjectF window(project, sink, hooks);
    window.resize(520, 260);
    window.show();
    shots.Save(window, "window");

    bool simulator = false;
    TProjectOptions options(project.ProjectSettings, simulator, zh);
    options.Fill();
    TPrjOptF dialog(options, zh, [] { return TPodCheckResult{}; });
    dialog.show();
    const char *pages[] = {"language", "object", "emulator"};
    for (int page = 0; page < 3; ++page) {
        dialog.ProjectOption->setCurrentIndex(page);
        dialog.adjustSize();
        shots.Save(dialog, QString("options-") + pages[page]);
    }
    // The HEAD-12 pod with an 11.0592 MHz crystal, which its list lacks: the
    // box shows it after the list's entries.
    project.ProjectSettings.PodIndex = 0;
    project.ProjectSettings.ChipIndex = 0;
    project.ProjectSettings.CrystalHz = 11059200;
    TProjectOptions head12(project.ProjectSettings, simulator, zh);
    head12.Fill();
    TPrjOptF crystal(head12, zh, [] { return TPodCheckResult{}; });
    crystal.show();
    crystal.ProjectOption->setCurrentIndex(2);
    crystal.adjustSize();
    shots.Save(crystal, "options-emulator-head12");
    return 0;
}

} // namespace
} // namespace orlo

int main(int argc, char **argv) { return orlo::Run(argc, argv); }
