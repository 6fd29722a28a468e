#pragma once
// Windows in front under the window manager (tests under scripts/with-wm.sh):
// whether a window has the keyboard, asking the window manager for it, and
// the wait of a test's poll for the window it is to answer.
#include "support/EventWait.h"
#include "support/TitleBar.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <chrono>

namespace orlo::test {

// How long a window manager on a loaded machine (many X servers, window
// managers and programs starting at once) may take to frame a window and
// hand it the keyboard.
inline constexpr std::chrono::milliseconds WindowManagerDeadline = std::chrono::minutes(2);

// w has the keyboard: its window is the one the window system gave the focus
// last (Qt's focus window). QApplication::activeWindow() is not asked: a
// window hidden and shown again that has the focus handed straight back
// leaves it empty, Qt's focus window having never changed in between.
inline bool HasTheKeyboard(const QWidget &w)
{
    return w.windowHandle() && QGuiApplication::focusWindow() == w.windowHandle();
}

// Framed by the window manager, in front with the keyboard.
inline bool InFront(const QWidget &w) { return FramedByTheWindowManager(w) && HasTheKeyboard(w); }

// Shows w and waits until the window manager has framed it.
inline bool ShowFramed(QWidget &w, std::chrono::milliseconds deadline = WindowManagerDeadline)
{
    w.show();
    return RunEventsUntil([&] { return FramedByTheWindowManager(w); }, int(deadline.count()));
}

// Asks the window manager to put w in front with the keyboard, and asks
// again every few seconds while it is not (a request that came while the
// window manager was busy, or before it had framed w, can be lost); false
// when w is not in front by the deadline.
inline bool Activate(QWidget &w, std::chrono::milliseconds deadline = WindowManagerDeadline)
{
    QElapsedTimer asked;
    return RunEventsUntil(
        [&] {
            if (InFront(w))
                return true;
            if (!asked.isValid() || asked.elapsed() >= 5000) {
                w.activateWindow();
                asked.start();
            }
            return false;
        },
        int(deadline.count()));
}

// The wait of a test's poll for the window it is to answer: ready once the
// window manager has framed it and handed it the keyboard (and the test's
// own condition holds). A window still not in front by the deadline, counted
// from when the poll first saw it, is a failure of the test, and is answered
// all the same: a modal window left open would hang the test inside it.
class TWindowInFront {
public:
    explicit TWindowInFront(std::chrono::milliseconds deadline = WindowManagerDeadline) : deadline_(deadline) {}

    bool Ready(QWidget *w, bool more = true)
    {
        if (!w || !w->isVisible())
            return false;
        if (seen_ != w) {
            seen_ = w;
            since_.start();
            late_ = false;
        }
        if (InFront(*w) && more)
            return true;
        if (since_.elapsed() < deadline_.count())
            return false;
        if (!late_) {
            late_ = true;
            ADD_FAILURE() << w->metaObject()->className() << " \"" << w->windowTitle().toStdString() << "\": "
                          << (!FramedByTheWindowManager(*w) ? "not framed"
                              : !HasTheKeyboard(*w)         ? "without the keyboard"
                                                            : "not ready")
                          << " after " << since_.elapsed() << " ms; answered all the same";
        }
        return true;
    }

private:
    std::chrono::milliseconds deadline_;
    QPointer<QWidget> seen_;
    QElapsedTimer since_;
    bool late_ = false;
};

} // namespace orlo::test
