#pragma once
// The logic analyser and signal generator that the 8051 driver carries: the
// analyser state over the driver's own pod link, and the program frame that
// the analyser window polls through. The driver connects to the pod itself,
// so the window's timer has no Absent state: it polls only while the
// driver's poll permission is set, under the driver's run lock, and never
// opens, closes or latches the link.
#include "analyser/core/AnalyserProgram.h"
#include "analyserlink/LinkPodSession.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace orlo::driver {

// The analyser program's view of the driver's link.
class TDriverPodSession : public TLinkPodSession {
public:
    using TLinkPodSession::TLinkPodSession;
    // The window never connects: the driver does.
    bool Connect(TLAKind, bool) override { return false; }
    void Disconnect() override {}
    // Without a connected pod (the port closed) nothing is sent.
    bool LinkFailed() const override { return Link.LinkFailed || !Link.PodConnected; }
    // The latch is the driver's.
    void SetLinkFailed(bool) override {}
};

class TDriverAnalyser {
public:
    TDriverAnalyser(TPodLink &link, std::recursive_mutex &runLock, std::atomic<bool> &pollAllowed,
                    AnalyserHost host = AnalyserHost::Vsk51);

    TAnalyser A;
    TDriverPodSession Session;
    TAnalyserProgram Program;
    std::recursive_mutex &RunLock;

    // How work reaches the thread of the analyser window (the caller waits
    // for it), and how the window is shown there (minimised or normal). The
    // forms layer sets them once it has made the window on the GUI thread;
    // until then work runs on the calling thread and nothing is shown.
    using TDispatch = std::function<void(const std::function<void()> &)>;
    using TShowWindow = std::function<void(bool minimised)>;
    void SetWindowHooks(TDispatch dispatch, TShowWindow show);

    // Runs work where the window lives, under the run lock. The caller holds
    // no lock (the window's thread may be waiting for the run lock).
    void Run(const std::function<void()> &work);
    // Shows the window; only inside Run.
    void ShowWindow(bool minimised);

    // The analyser's part of the host's target reset for kind (LAKind 2
    // analyser, 3 generator): the first reset of the library empties the
    // capture, clears the pen counters (when clearPens), applies the kind's
    // defaults and allows the window's poll; a later one pulses the
    // generator's reset. show brings the window up.
    void ResetForTargetReset(TLAKind kind, bool chinese, bool first, bool clearPens, bool show);
    // The same for a driver's flags: firstReset (the library's first reset)
    // and showAtReset (set by each connect) are used and cleared.
    void TargetReset(TLAKind kind, bool chinese, bool clearPens, bool &firstReset, bool &showAtReset);
    // Before a go or step: the automatic capture or generator start.
    void StartForRun(TLAKind kind);

private:
    std::atomic<bool> &pollAllowed_;
    std::mutex hooksLock_;
    TDispatch dispatch_;
    TShowWindow show_;
};

} // namespace orlo::driver
