/*
 * Turns SIGTERM, SIGHUP and SIGINT into work on the GUI thread. The handler only writes the signal
 * number as one byte into two pipes. A QSocketNotifier on the GUI pipe reads that byte and calls
 * keep. A detached watch thread reads the same byte from its own pipe and, after the deadline,
 * ends the program itself unless calledOff was set. The pipes, the handlers and the watch are set
 * up on the first call only; each call adds one more notifier for its owner.
 */
#include "common/forms/EndSignals.h"

#include "common/ToolGroups.h"

#include <QObject>
#include <QSocketNotifier>

#include <atomic>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace orlo {

namespace {

// The GUI thread's pipe and the watch thread's.
int guiPipe[2] = {-1, -1};
int watchPipe[2] = {-1, -1};
// Set by the GUI thread when a signal's work could not all be kept and the
// program asks instead of ending: the watch lets that signal's deadline go.
std::atomic<bool> calledOff{false};

// Uses only write and keeps errno, so it can run between any two instructions of the interrupted
// thread.
void OnEndSignal(int sig)
{
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    // The GUI pipe is non-blocking, so this write does not wait on a full pipe.
    [[maybe_unused]] ssize_t n = ::write(guiPipe[1], &b, 1);
    n = ::write(watchPipe[1], &b, 1);
    errno = saved;
}

// _Exit skips destructors and atexit handlers, so the streams are flushed by hand first. The exit
// code is 128 + sig, e.g. 143 for SIGTERM (15).
[[noreturn]] void EndNow(int sig)
{
    EndToolGroups(SIGTERM);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(128 + sig);
}

} // namespace

void CatchEndSignals(QObject *owner, const char *name, std::function<bool(int)> keep, std::chrono::milliseconds deadline)
{
    const std::string program = name;
    static bool installed = false;
    if (!installed) {
        // On failure, no handler is installed and the signals keep their default action.
        if (::pipe2(guiPipe, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(watchPipe, O_CLOEXEC) != 0) {
            std::cerr << program << ": SIGTERM, SIGHUP and SIGINT end the program without keeping its unsaved work\n";
            return;
        }
        installed = true;
        // The watch: the first signal starts the deadline; the GUI thread
        // ends the program long before it, unless it is stuck.
        std::thread([program, deadline] {
            for (;;) {
                unsigned char b = 0;
                // The thread ends on end-of-file or any read error other than EINTR.
                while (::read(watchPipe[0], &b, 1) != 1)
                    if (errno != EINTR)
                        return;
                const auto until = std::chrono::steady_clock::now() + deadline;
                // poll with no descriptors acts as a sleep. The added millisecond keeps the loop
                // from spinning when the remaining time rounds down to zero.
                for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now())
                    ::poll(nullptr, 0,
                           int(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) + 1);
                // The window took the signal and asks the user: no end.
                if (calledOff.exchange(false))
                    continue;
                const std::string text = program + ": the window did not take the end signal in time; ended with "
                                                   "the recovery copies kept so far\n";
                [[maybe_unused]] ssize_t n = ::write(2, text.data(), text.size());
                EndToolGroups(SIGTERM);
                // Uses the byte of the signal that started this deadline.
                std::_Exit(128 + b);
            }
        }).detach();
        struct sigaction sa {};
        sa.sa_handler = OnEndSignal;
        sigemptyset(&sa.sa_mask);
        // SA_RESTART lets system calls interrupted by the handler resume instead of failing with
        // EINTR.
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &sa, nullptr);
        ::sigaction(SIGHUP, &sa, nullptr);
        ::sigaction(SIGINT, &sa, nullptr);
    }
    // Owned by owner, so it is deleted with it. Because the read end is non-blocking, a second
    // notifier that finds the byte already taken gets a failed read and returns.
    auto *notifier = new QSocketNotifier(guiPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [program, keep = std::move(keep)] {
        unsigned char b = 0;
        if (::read(guiPipe[0], &b, 1) != 1)
            return;
        const int sig = b;
        // Starting at true means an exception from keep ends the program as if all the work had
        // been kept.
        bool kept = true;
        try {
            kept = keep(sig);
        } catch (const std::exception &e) {
            std::cerr << program << ": " << e.what() << '\n';
        } catch (...) {
            std::cerr << program << ": unknown error while keeping the unsaved work\n";
        }
        if (!kept) {
            calledOff = true;
            std::cerr << program << ": signal " << sig << ": not all the unsaved work could be kept; asking\n";
            return;
        }
        std::cerr << program << ": ended by signal " << sig << '\n';
        EndNow(sig);
    });
}

} // namespace orlo
