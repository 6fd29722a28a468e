#pragma once
// The driver's windows: the settings dialog and the message boxes, shown
// on the thread that owns the host's QApplication. Nothing is created until
// a QApplication exists; without one the driver answers its boxes with the
// default button (or through the message sink).
namespace orlo::driver {

// Installs the hooks that create the forms on first need.
void InstallDriverForms();

} // namespace orlo::driver
