// Screenshots of the ARM driver's settings dialog (both pages), its Add
// Program Algorithm dialog, the byte-order dialog and the folder chooser,
// with the simulated pod and target connected in process, for a person to
// look at
// (scripts/screenshots.sh runs it under Xvfb in English and Chinese).
//
//   armsetopt_screenshots OUTPUT-FOLDER
#include "common/forms/ModalRunner.h"
#include "driverarm/VskArmDriver.h"
#include "driverarm/flash/ArmFlash.h"
#include "driverarm/forms/ArmSetOptForm.h"
#include "driverarm/forms/FlashAlgoFileDialog.h"
#include "driverarm/ArmPod.h"

#include "support/TestSupport.h"
#include "support/ScreenshotProgram.h"
#include "support/SuiteLinkTiming.h"

#include <QApplication>
#include <QTabWidget>

#include <cstdlib>

using namespace orlo;
using namespace orlo::driver;

int main(int argc, char **argv)
{
    // The fixture algorithms: the source tree this program was built from
    // unless the caller names another.
    setenv("ORLO_SOURCE_DIR", ORLO_TREE, 0);
    QApplication app(argc, argv);
    const test::TScreenshotProgram shots(argc, argv, "armsetopt_screenshots", "armsetopt");
    if (!shots.Ok())
        return shots.Usage();

    test::TArmPod pod(0x00512345); // the pod's serial number

    TVskArmDriver d(&pod.ports, orlo::test::SuiteLinkTiming());
    d.Options.O = 0x8005;
    d.Options.F = 0x07;
    d.Options.AlgorithmFolder = test::Fixture("flm").string();
    d.Options.AlgorithmList[0] = {"", "ORLOTEST.FLM", 1, 0x08000000, 0x10000, 0};
    d.Options.AlgorithmList[1] = {"", "ORLOTEST.FLM", 1, 0x08010000, 0x10000, 0};
    d.ConnectAndStoreIdcode();
    d.Link.CloseCOM();

    auto messages = [&](uint16_t n) { return d.Text(n); };
    arm::TSetOpt setOpt(d, messages);
    setOpt.PrepareSettingsDialog();
    shots.ShowAndSave(setOpt, "debug");
    setOpt.Pages->setCurrentWidget(setOpt.FlashPage);
    shots.ShowAndSave(setOpt, "flash");

    TfFlashAlgoFile files(messages);
    files.FillAlgorithmCandidates(*d.Flash);
    shots.ShowAndSave(files, "add-algorithm");

    setOpt.Advanced->Activate();
    shots.ShowAndSave(*setOpt.Advanced, "advanced");

    // The folder chooser of the hidden Browse button, as the button opens it.
    {
        ScopedModalRunner runner([&](QDialog &dir) {
            shots.ShowAndSave(dir, "browse");
            return int(QDialog::Rejected);
        });
        setOpt.BrowseClick();
    }
    return 0;
}
