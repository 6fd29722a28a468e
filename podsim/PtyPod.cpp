/*
 * Presents the simulated pod on a pseudo-terminal. CreatePty opens a raw, nonblocking master side,
 * announces the slave's name through announcement_ and resets the engine's receiver. Run polls the
 * master, feeds each read into the engine and carries out the actions it returns. Send actions are
 * written, possibly after a delay. End drops the port and returns. Restart and Disappear drop the
 * port, save the flash, wait, and create a new port. master_ is -1 whenever no port is open, and
 * DropPty, also run by the destructor, withdraws the announcement before closing.
 */
#include "podsim/PtyPod.h"

#include "common/AtomicFile.h"
#include "common/Platform.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace orlo::podsim {

TPtyPod::TPtyPod(TPodEngine &engine, TPtyPodOptions options) : engine_(engine), opt_(std::move(options)) {}

TPtyPod::~TPtyPod() { DropPty(); }

std::string TPtyPod::FriendlyName() const { return announcement_.FriendlyName(); }

bool TPtyPod::CreatePty(std::string *error)
{
    // O_NOCTTY keeps the terminal from becoming the controlling one; grantpt and unlockpt must
    // succeed before the slave side can be opened.
    int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
        if (error)
            *error = std::string("pseudo-terminal: ") + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    char name[128];
    if (::ptsname_r(fd, name, sizeof name) != 0) {
        if (error)
            *error = "ptsname failed";
        ::close(fd);
        return false;
    }
    // Raw mode passes bytes unchanged: no echo, line editing or translation. If tcgetattr fails,
    // the default settings stay.
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    master_ = fd;
    device_ = name;
    // The number from the last announcement is passed in. On failure the descriptor is closed and
    // master_ is reset, so nothing is left open.
    int n = announcement_.Announce(opt_.portDir, opt_.friendlyBase, device_, number_, error);
    if (n < 0) {
        ::close(master_);
        master_ = -1;
        return false;
    }
    number_ = n;
    // Each new port starts the engine's receiver afresh.
    engine_.ResetReceiver();
    return true;
}

void TPtyPod::DropPty()
{
    announcement_.Withdraw();
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

bool TPtyPod::Open(std::string *error) { return CreatePty(error); }

bool TPtyPod::SaveFlash(std::string *error) const
{
    // With no flash file configured, there is nothing to save and the call succeeds.
    if (opt_.flashFile.empty())
        return true;
    // The pod's own file: it takes the name, never the file a link there leads to.
    return WriteGeneratedFile(opt_.flashFile, engine_.Flash, error, TFileFlush::Durable);
}

// Retries on EAGAIN or EINTR, waiting up to 10 ms for room each time. It stops silently on any
// other error or after two seconds, and bytes not yet written are dropped.
void TPtyPod::WriteAll(const Bytes &b)
{
    size_t done = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (done < b.size() && master_ >= 0) {
        ssize_t n = ::write(master_, b.data() + done, b.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        if (std::chrono::steady_clock::now() > deadline)
            return;
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, 10);
    }
}

int TPtyPod::Run(const std::atomic<bool> &stop)
{
    uint8_t buf[4096];
    while (!stop) {
        pollfd p{master_, POLLIN, 0};
        // The 50 ms timeout lets the loop check stop regularly.
        int r = ::poll(&p, 1, 50);
        if (r < 0 && errno != EINTR)
            return 1;
        if (r <= 0)
            continue;
        // poll can return without POLLIN, for example with POLLHUP while no slave side is open;
        // the sleep keeps the loop from spinning.
        if (!(p.revents & POLLIN)) {
            // No host has the port open: wait for one.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // The actions of one read are carried out in order. After a port change, break drops any
        // actions that remain.
        for (TAction &a : engine_.Feed(buf, size_t(n))) {
            if (a.kind == TAction::Send) {
                // The delay blocks the whole loop, so nothing is read while a late answer waits.
                if (a.delayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(a.delayMs));
                WriteAll(a.bytes);
                // A late answer is out: a test waits for it before it connects again.
                if (a.delayMs > 0 && engine_.Trace)
                    engine_.Trace("LATE " + std::to_string(a.delayMs));
                continue;
            }
            if (a.kind == TAction::End) {
                // Unplugged for good: the port goes and the pod ends.
                if (engine_.Trace)
                    engine_.Trace("END");
                DropPty();
                return 0;
            }
            // The port disappears (restart or injected absence) and comes back.
            int ms = a.kind == TAction::Restart ? opt_.restartMs : a.delayMs;
            DropPty();
            std::string error;
            // The flash is saved while the port is gone; a failure to save is only reported, and
            // the pod carries on.
            if (!SaveFlash(&error) && engine_.Complain)
                engine_.Complain("cannot keep the flash: " + error);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            if (!CreatePty(&error)) {
                if (engine_.Complain)
                    engine_.Complain("cannot come back: " + error);
                // Returns 1 if the port cannot be created again; the loop otherwise returns 0 once
                // stop is set.
                return 1;
            }
            if (engine_.Trace)
                engine_.Trace("BACK " + FriendlyName() + " " + device_);
            break;
        }
    }
    return 0;
}

} // namespace orlo::podsim
