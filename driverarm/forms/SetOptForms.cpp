#include "driverarm/forms/SetOptForms.h"

#include "common/forms/QtPrompt.h"
#include "driver51/forms/GuiCall.h"
#include "driverarm/VskArmDriver.h"
#include "driverarm/forms/ArmSetOptForm.h"

namespace orlo::driver {

void InstallSetOptForms(TVskArmDriver &)
{
    TVskArmDriver::SetSettingsDialog([](TVskArmDriver &driver) {
        return OnGuiThread<bool>([&] {
            // The dialog edits the driver's settings; DllUv3Cap puts its
            // copy back on Cancel.
            arm::TSetOpt dialog(driver, [&](uint16_t n) { return driver.Text(n); });
            dialog.PrepareSettingsDialog();
            return dialog.exec() == QDialog::Accepted;
        });
    });
    TDriverFrame::SetBoxPresenter([](uint32_t, const std::string &text, int kind, unsigned buttons) {
        return OnGuiThread<uint32_t>([&] {
            TQtPrompt prompt;
            return uint32_t(prompt.Message(PromptKind(kind), "", text, buttons));
        });
    });
}

} // namespace orlo::driver
