#pragma once
// The tests' wait for a window to be shown on the screen: the window
// manager of a loaded machine can take far longer than Qt's default five
// seconds to map a window.
#include <QTest>
#include <QWidget>

namespace orlo::test {

inline bool WaitExposed(QWidget *window, int ms = 60000) { return QTest::qWaitForWindowExposed(window, ms); }

} // namespace orlo::test
