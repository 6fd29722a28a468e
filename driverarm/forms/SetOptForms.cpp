#include "driverarm/forms/SetOptForms.h"

#include "common/forms/GuiThread.h"
#include "common/forms/QtPrompt.h"
#include "driver51/forms/DriverForms.h"
#include "driverarm/VskArmDriver.h"
#include "driverarm/forms/ArmSetOptForm.h"

#include <QApplication>
#include <QTimer>

#include <mutex>

namespace orlo::driver {

void InstallSetOptForms(TVskArmDriver &driver)
{
    // The analyser window, the pod initialisation's progress window and the
    // prompts, once the host has a QApplication.
    TDriverFrame::SetEnsureForms([&driver] {
        static std::mutex lock;
        static bool made = false;
        std::lock_guard l(lock);
        if (made || !qobject_cast<QApplication *>(QCoreApplication::instance()))
            return;
        made = true;
        UseDriverLanguage(driver.UseChinese);
        CreateAnalyserWindow(driver.Analyser, driver.UseChinese);
        InstallLinkForms(driver.Link);
        // The port dialog's timer: the link is kept alive once a second.
        RunOnGuiThread([&driver] {
            auto *timer = new QTimer(QCoreApplication::instance());
            QObject::connect(timer, &QTimer::timeout, [&driver] { driver.Link.KeepAliveTick(); });
            timer->start(1000);
        });
    });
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
}

} // namespace orlo::driver
