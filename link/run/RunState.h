#pragma once
// The state shared by the user-interface thread and the run worker: the
// request flags, the program counters, the stop list and the debug flags.
//
// Flags that both threads touch are atomics. The stop list and the request
// kind are written by the user-interface thread only while no request runs
// and handed to the worker with the request (under the worker's mutex); the
// worker changes the list only while it carries out that request.
#include <array>
#include <atomic>
#include <cstdint>
#include <span>

namespace orlo {

// The kind of a run request.
enum class TRunKind : uint8_t {
    TraceInto = 0,
    StepOver = 1,
    Run = 2,
    RunToCursor = 3,
    RunWithoutBreakpoints = 4,
};

// What the main window's message hook refreshes next.
enum TRefreshState : uint8_t {
    RefreshStopped = 0,   // every view and the execution point
    RefreshViews = 1,     // editors and views
    RefreshWatch = 2,     // watch, status, buttons and XDATA dump
    RefreshStatus = 3,    // status bar and buttons
    RefreshReconnect = 4, // run the connect command
    RefreshIdle = 5,
};

class TRunState {
public:
    static constexpr uint16_t MaxBreaks = 1000;

    // ---- request state ----
    std::atomic<uint8_t> RunRequested{0};
    std::atomic<uint8_t> TargetRunning{0};
    std::atomic<uint8_t> RunBusy{0};
    std::atomic<TRunKind> RunKind{TRunKind::TraceInto};

    // ---- program counters (16-bit code addresses) ----
    std::atomic<uint16_t> TargetPC{0};
    std::atomic<uint16_t> RunToAddress{0};
    std::atomic<uint16_t> PrevPC{0};

    // ---- stop list ----
    // RunBreakList: the addresses at which a run stops. It is changed only
    // through the functions here.
    std::span<const uint16_t> StopList() const { return {RunBreakList.data(), RunBreakCount}; }
    uint16_t StopCount() const { return RunBreakCount; }
    void ClearStops() { RunBreakCount = 0; }
    int32_t CloseBreakIndex1 = 0, CloseBreakIndex2 = 0; // 1-based

    // Appends Address unless it is listed already or the list is full.
    // True when it is in the list afterwards.
    bool AddStopAddress(uint16_t Address);
    // Appends Address without the duplicate test (the jump-table walk);
    // false when the list is full.
    bool AppendStopAddress(uint16_t Address);
    // Takes the last entry equal to Address out of the list, the others
    // keeping their order; false when none is listed.
    bool RemoveStopAddress(uint16_t Address);
    bool IsStopAddress(uint16_t Address) const;
    // No entry other than Address itself lies less than 3 from it.
    bool NoOtherBreakNear(uint16_t Address) const;
    // False when two different entries lie less than 3 apart; the first such
    // pair goes to CloseBreakIndex1 and CloseBreakIndex2.
    bool BreakSpacingOk();

    // ---- debug state ----
    std::atomic<uint8_t> DebugStarted{0};
    std::atomic<uint8_t> RebuildPending{0};
    std::atomic<uint8_t> SourceEdited{0};
    std::atomic<uint8_t> DebugInfoLoaded{0};
    std::atomic<uint8_t> ReconnectAsked{0};

    // ---- Auto Run ----
    std::atomic<uint8_t> AutoRunOn{0};
    std::atomic<uint8_t> AutoStepKind{0};
    std::atomic<uint8_t> AutoRunHold{0};

    // ---- other ----
    std::atomic<uint8_t> PauseFailed{0};
    // A link failure ended the last request; the message hook reports it.
    std::atomic<uint8_t> LinkLostDuringRun{0};
    // A step over was refused because the stop list was full; the message
    // hook reports it.
    std::atomic<uint8_t> StopListFull{0};
    // The last request on the pod did not run: two of its stops lie less
    // than 3 bytes apart (message 1480 said so when it was made).
    std::atomic<uint8_t> BreaksTooClose{0};
    // The last request on the pod was not made: it would have planted a
    // breakpoint whose call covers an instruction the program can reach,
    // and the user chose not to run.
    std::atomic<uint8_t> CoveredRefused{0};
    std::atomic<uint8_t> TraceSnapshotDue{0};
    // Instructions of the last request on the pod that the host stepped: the
    // pod's run timer does not see them.
    std::atomic<uint32_t> HostSteps{0};
    std::atomic<uint8_t> RefreshState{RefreshIdle};

private:
    std::array<uint16_t, MaxBreaks> RunBreakList{};
    uint16_t RunBreakCount = 0;
};

} // namespace orlo
