// Screenshots of the installer's windows for a person to look at
// (scripts/screenshots.sh runs it under Xvfb in English and in Chinese). The
// title bar is drawn above each picture, since Xvfb runs without a window
// manager.
//
//   installer_screenshots OUTPUT-FOLDER
#include "common/Platform.h"
#include "common/forms/QtTranslations.h"
#include "support/ScreenshotProgram.h"
#include "installer/forms/InstallerForms.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>


namespace fs = std::filesystem;

namespace orlo {
namespace {

int Run(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setFont(QFont("DejaVu Sans", 9));
    const test::TScreenshotProgram shots(argc, argv, "installer_screenshots", "installer");
    if (!shots.Ok())
        return shots.Usage();
    const bool zh = shots.Chinese();
    UseQtTranslations(zh);

    test::TempDir program, host;
    fs::create_directories(program / "Drivers");
    test::WriteFileText(program / "Drivers" / PodRuleFileName, "# rule\n");
    for (const char *f : {"OrloSTC", "Tessio", "Tessio-wg", "libVSK_51.so", "libVSK_ARM.so"})
        test::WriteFileText(program / f, "stand-in");
    const std::string ini = "ORLO, \"OrloSTC\", \"Orlo 集成开发环境\", \"Orlo IDE\"\n"
                            "ORLO, \"Tessio\", \"逻辑分析仪\", \"Logic Analyzer\"\n"
                            "ORLO, \"Tessio-wg\", \"波形发生器\", \"Signal Generator\"\n"
                            "KEIL_C51, \"libVSK_51.so\", \"Vasko 8051 驱动\", \"Vasko 8051 Driver\"\n"
                            "KEIL_ARM, \"libVSK_ARM.so\", \"Vasko ARM 驱动\", \"Vasko ARM Driver\"\n";
    const fs::path keil = host / "Keil";
    fs::create_directories(keil / "C51" / "BIN");
    fs::create_directories(keil / "ARM" / "BIN");
    test::WriteFileText(keil / "C51" / "BIN" / "C51.EXE", "");
    test::WriteFileText(keil / "ARM" / "BIN" / "ARM.dll", "");
    test::WriteFileText(keil / "TOOLS.INI", "[C51]\nTDRV1=BIN\\MON51.DLL (\"Monitor\")\n"
                                            "[ARM]\nTDRV1=BIN\\ULP2.DLL (\"ULINK\")\n");
    setenv("ORLO_KEIL_ROOTS", host.path().c_str(), 1);

    TInstallerContext context;
    context.Folders = FindInstallFolders(program.path());
    context.Menu = BuildInstallMenu(context.Folders, ini);
    context.Chinese = zh;
    context.PodSystem.RuleFile = program / "no-rule" / PodRuleFileName;
    context.PodSystem.OtherRuleFiles.clear();
    context.PodSystem.VirtualPortDir = program / "ports";

    TForm1 form(context);
    form.show();
    shots.Save(form, "menu");

    form.DriverForm->ShowKeilDriverForm();
    form.DriverForm->InstallClick();
    shots.Save(*form.DriverForm, "keil-driver");

    // A folder that holds no Keil C51 or ARM installation: the log says so.
    form.DriverForm->PathKeil->setText(QString::fromStdString(host.path().string()));
    form.DriverForm->InstallClick();
    shots.Save(*form.DriverForm, "keil-driver-no-host");

    form.WinInfoF->Refresh();
    form.WinInfoF->show();
    shots.Save(*form.WinInfoF, "pod-port");

    // The menu of the build's own bin folder, where the installer is built.
    TInstallerContext built = InstallerContextFor(
        fs::path(QCoreApplication::applicationDirPath().toStdString()), zh);
    TForm1 builtForm(built);
    builtForm.show();
    shots.Save(builtForm, "menu-build-tree");
    return 0;
}

} // namespace
} // namespace orlo

int main(int argc, char **argv) { return orlo::Run(argc, argv); }
