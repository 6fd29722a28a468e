#pragma once
// The analyser program's frame without its window: the poll timer's two
// states (no pod: try to connect; pod present: poll it), the set-up after a
// connect, the logic pen and the texts of the title and the status panels.
#include "analyser/core/AnalyserState.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace orlo {

// What the frame needs of the pod connection; the pod link provides it.
// Every command returns at once while the link has failed.
class IPodSession {
public:
    virtual ~IPodSession() = default;
    // The port search (with its port-choice dialog) is running.
    virtual bool PortSearchBusy() const = 0;
    // The full connect: port search, open, version, images, identification,
    // image updates. True when a pod is connected and the link is up.
    virtual bool Connect(TLAKind laKind, bool chinese) = 0;
    // Closes the port.
    virtual void Disconnect() = 0;
    virtual bool LinkFailed() const = 0;
    virtual void SetLinkFailed(bool failed) = 0;
    virtual bool TargetLost() const = 0;
    virtual uint32_t PodID() const = 0;
    virtual uint8_t PodKind() const = 0;
    // The pen values command; false when nothing was read.
    virtual bool ReadPenValues(std::array<uint16_t, 8> &values) = 0;
    // The analyser and generator commands.
    virtual IAnalyserPod &AnalyserPod() = 0;
};

// What the frame asks of the window.
class IAnalyserWindow {
public:
    virtual ~IAnalyserWindow() = default;
    virtual void SetLACaptions(bool resetCurMark) = 0;
    virtual void ShowBlankPens() = 0;
    virtual void ShowLogicPen() = 0;
    virtual void ShowStatusPanels() = 0;
    virtual void UpdateRunStopButtons() = 0;
    virtual void ShowWGCur() = 0;
    // The capture was read out: redraw it.
    virtual void CaptureChanged() = 0;
    // A capture that ran ended without its data (the pod was lost): the
    // window tells the user, text saying why, once the tick has returned.
    virtual void CaptureFailed(const std::string &text) = 0;
};

class TAnalyserProgram {
public:
    TAnalyserProgram(TAnalyser &a, IPodSession &session);

    TAnalyser &A;
    IPodSession &Session;
    IAnalyserWindow *Window = nullptr; // not owned

    bool PodConnected = false;
    // A zoom box is being dragged; the poll waits.
    bool DragBusy = false;
    // The interval until the next tick, in milliseconds.
    int Interval = 200;
    std::recursive_mutex RunLock;
    std::array<uint16_t, 8> PenValues{};

    // Hosts that connect to the pod themselves (the driver libraries) set
    // the permission: their timer has no Absent state, and a poll runs only
    // while the permission holds, under the host's run lock when it gives
    // one. The window never connects, disconnects or latches the link then.
    std::function<bool()> HostPollPermission;
    std::recursive_mutex *HostRunLock = nullptr;

    // One tick of the poll timer; returns the interval to the next.
    int Tick();
    // The pod registers and defaults for the program kind after a connect.
    void SetupLAKind();
    // Selects the pen input and restarts the pod's pen counting.
    void ResetLogicPen();
    // Reads the pen input choice ("0".."7"); returns the text to show.
    std::string ReadPenPinChoice(const std::string &text);
    // Zeroes the host's pen counters and values and restarts the pod's.
    void ClearLogicPenCounters();

    // Title of the window: the kind's title and the connection suffix
    // (empty for kinds without one).
    std::string Title() const;
    std::string Msg(uint16_t n) const;

    // The pen row: image index (0..5) of pen button n, and the summary of
    // the collapsed bus on button 7 (5 = blank).
    int PenImage(int n) const;
    int BusPenImage() const;
    uint64_t PenCounter() const;
    std::string FrequencyCaption() const;
    std::string CounterCaption() const;
    std::string VoltCaption() const;
    // Status panels sCOND and sDELAY for the kind (empty for other kinds).
    std::string ConditionPanel() const;
    std::string DelayPanel() const;

private:
    void Poll();
    bool busy_ = false;
    bool connectedBefore_ = false; // a pod was connected since start-up
};

} // namespace orlo
