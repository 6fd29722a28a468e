#include "driverarm/forms/SetOptForms.h"

#include "common/forms/GuiThread.h"
#include "common/forms/QtPrompt.h"
#include "driverarm/VskArmDriver.h"
#include "driverarm/forms/ArmSetOptForm.h"

namespace orlo::driver {

void InstallSetOptForms(TVskArmDriver &)
{
    TVskArmDriver::SetSettingsDialog([](TVskArmDriver &driver) {
        bool accepted = false;
        RunOnGuiThread([&] {
            // The dialog edits the driver's settings; DllUv3Cap puts its
            // copy back on Cancel.
            arm::TSetOpt dialog(driver, [&](uint16_t n) { return driver.Text(n); });
            dialog.PrepareSettingsDialog();
            accepted = dialog.exec() == QDialog::Accepted;
        });
        return accepted;
    });
    TDriverFrame::SetBoxPresenter([](uint32_t, const std::string &text, int kind, unsigned buttons) {
        uint32_t answer = 0;
        RunOnGuiThread([&] { answer = uint32_t(TQtPrompt().Message(PromptKind(kind), "", text, buttons)); });
        return answer;
    });
}

} // namespace orlo::driver
