#pragma once
// The library's tracer window: created on the thread that owns the host's
// QApplication when a tracer session starts, fed from the driver's trace
// session, and driven by it through the session's window hooks (each one
// queued to that thread, so that no caller waits for the window).
namespace orlo::driver {

class TVskArmDriver;

// Sets the trace session's window hooks of driver.
void InstallTracerForms(TVskArmDriver &driver);

} // namespace orlo::driver
