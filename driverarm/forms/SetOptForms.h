#pragma once
// The library's settings dialog and message boxes: shown on the thread that
// owns the host's QApplication whatever thread the host calls from.
namespace orlo::driver {

class TVskArmDriver;

// Installs the settings dialog of DllUv3Cap and the driver's message boxes.
void InstallSetOptForms(TVskArmDriver &driver);

} // namespace orlo::driver
