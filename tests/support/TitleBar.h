#pragma once
// Title bars as the window manager draws them (tests under scripts/with-wm.sh):
// whether a window's caption shows whole or was shortened to fit its frame.
#include "support/WaitUntil.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <functional>

namespace orlo::test {

// A window's frame as the window system has it now.
inline QRect WindowFrame(const QWidget &w) { return w.windowHandle() ? w.windowHandle()->frameGeometry() : w.frameGeometry(); }

// Mapped in its frame from the window manager, the title bar above it. The
// window and its frame are both as the window system has them: a widget's
// own geometry can be left behind where the window was before the window
// manager moved it.
inline bool FramedByTheWindowManager(const QWidget &w)
{
    const QWindow *window = w.windowHandle();
    if (!w.isVisible() || !window || !window->isExposed())
        return false;
    const QRect frame = window->frameGeometry(), inner = window->geometry();
    return frame.contains(inner) && frame.top() < inner.top();
}

// The columns of a window's title bar that hold white pixels, once.
inline int TitleTextColumnsNow(const QWidget &w)
{
    const QRect frame = WindowFrame(w);
    const int height = w.windowHandle() ? w.windowHandle()->frameMargins().top() : 0;
    if (height <= 0)
        return 0;
    const QImage bar =
        QGuiApplication::primaryScreen()->grabWindow(0, frame.left(), frame.top(), frame.width(), height).toImage();
    int columns = 0;
    for (int x = 0; x < bar.width(); ++x)
        for (int y = 0; y < bar.height(); ++y) {
            const QRgb p = bar.pixel(x, y);
            if (qRed(p) >= 250 && qGreen(p) >= 250 && qBlue(p) >= 250) {
                ++columns;
                break;
            }
        }
    return columns;
}

// The columns of a window's title bar that hold white pixels: the window
// manager's title text of the active window (its buttons and the bar are
// darker). A title the window manager had to shorten has fewer. Counted
// once the bar is drawn (most of it dark) and the count holds still.
inline int TitleTextColumns(const QWidget &w)
{
    int last = -1, still = 0;
    // Held still over three looks 20 ms apart.
    orlo::test::WaitUntil(
        [&] {
            const int now = TitleTextColumnsNow(w);
            const bool drawn = now > 0 && now < WindowFrame(w).width() * 4 / 5;
            still = drawn && now == last ? still + 1 : 0;
            last = now;
            return still >= 3;
        },
        std::chrono::seconds(20),
        [] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(20);
        });
    return last;
}

// The title's columns in a window far wider than it (with the same kind of
// frame), active.
inline int WholeTitleColumns(const QString &title, Qt::WindowFlags flags)
{
    QWidget wide(nullptr, flags);
    wide.setWindowTitle(title);
    // A dark window: nothing of it counts as title text.
    QPalette dark = wide.palette();
    dark.setColor(QPalette::Window, Qt::black);
    wide.setPalette(dark);
    wide.setAutoFillBackground(true);
    wide.resize(1400, 80);
    wide.show();
    wide.activateWindow();
    // Framed, active and settled where the window manager put it.
    QRect last;
    int still = 0;
    orlo::test::WaitUntil(
        [&] {
            const QRect now = WindowFrame(wide);
            still = FramedByTheWindowManager(wide) && QApplication::activeWindow() == &wide && now == last ? still + 1 : 0;
            last = now;
            return still >= 10;
        },
        std::chrono::seconds(30), [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
    QCoreApplication::processEvents();
    return TitleTextColumns(wide);
}

} // namespace orlo::test
