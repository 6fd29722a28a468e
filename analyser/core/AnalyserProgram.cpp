/*
 * Drives the analyser program from its poll timer. Tick either tries to connect while no pod is
 * present, or polls the connected pod under a run lock and drops back to the unconnected state
 * when the link fails. Poll reads the status and pen values and, while a capture or generator run
 * is going, finds its end and reads the capture out. SetupLAKind programs the pod's registers for
 * the current kind after a connect. The pen images, the title and the status panel texts are all
 * derived from the last status and pen values read. Window is optional, and each call to it is
 * guarded by a null check.
 */
#include "analyser/core/AnalyserProgram.h"

#include "analyser/core/AnalyserMessages.h"
#include "analyser/core/Generator.h"
#include "common/Helpers.h"
#include "common/PodHelpers.h"

#include <charconv>
#include <memory>

namespace orlo {

namespace {

// Clears a flag when the scope ends.
struct BusyScope {
    bool &flag;
    // The destructor clears the flag, so every return path out of Tick releases it.
    explicit BusyScope(bool &f) : flag(f) { flag = true; }
    ~BusyScope() { flag = false; }
};

} // namespace

TAnalyserProgram::TAnalyserProgram(TAnalyser &a, IPodSession &session) : A(a), Session(session)
{
    // A keeps a plain pointer to the session's pod, so TAnalyser's own register writes go over the
    // same link. The reference the session returns must stay valid as long as A uses it.
    A.Pod = &Session.AnalyserPod();
}

// Uses A's host profile and language choice, so the text follows the host's table.
std::string TAnalyserProgram::Msg(uint16_t n) const { return AnalyserMessageText(A.Profile, n, A.UseChinese); }

int TAnalyserProgram::Tick()
{
    // A tick never runs inside another (a dialog shown during a connect
    // runs an event loop of its own).
    if (busy_)
        return Interval;
    // The flag is taken only after the re-entry check, so a nested tick returns at once with the
    // current interval and leaves the outer tick's flag alone.
    BusyScope busy(busy_);
    if (Session.PortSearchBusy())
        return Interval;

    // Host-driven mode: the interval is always 100 ms, and nothing here connects, disconnects or
    // latches the link. The permission is asked again once the lock is held, so the check and the
    // poll happen under the same lock.
    if (HostPollPermission) {
        Interval = 100;
        if (DragBusy || !(A.IsLAKind() || A.IsWGKind()))
            return Interval;
        std::lock_guard<std::recursive_mutex> lock(HostRunLock ? *HostRunLock : RunLock);
        if (HostPollPermission() && !Session.LinkFailed())
            Poll();
        return Interval;
    }

    // Unconnected state: the link is latched as failed during the attempt. A failed connect
    // retries after 600 ms.
    if (!PodConnected) {
        if (Window)
            Window->ShowBlankPens();
        Session.SetLinkFailed(true);
        if (Window)
            Window->SetLACaptions(false);
        if (Session.Connect(A.LAKind, A.UseChinese)) {
            // The same pod back (after a restart, a cable pulled): the
            // capture in the window is the user's and stays, view and all;
            // the pod is set up anew.
            const bool keepCapture = A.IsLAKind() && connectedBefore_ && A.PodKind == Session.PodKind();
            std::unique_ptr<TCaptureBuffer> kept;
            // The copy is taken before SetupLAKind and InitCapture reset the records, and it is
            // put back after all the init calls.
            if (keepCapture)
                kept = std::make_unique<TCaptureBuffer>(A.Capture);
            // PodKind must be set before SetupLAKind, because InitWGSettings takes the generator
            // tick length from it.
            A.PodKind = Session.PodKind();
            SetupLAKind();
            PodConnected = true;
            connectedBefore_ = true;
            A.InitCapture();
            if (A.IsLAKind())
                A.InitLASettings();
            if (A.IsWGKind())
                A.InitWGSettings();
            if (kept)
                A.Capture = *kept;
            Session.SetLinkFailed(false);
            if (Window) {
                Window->SetLACaptions(true);
                Window->UpdateRunStopButtons();
                Window->CaptureChanged();
            }
            Interval = 100;
        } else {
            Interval = 600;
        }
        return Interval;
    }

    Interval = 100;
    // No poll while a zoom box is dragged or the kind is neither analyser nor generator; the next
    // tick still comes in 100 ms.
    if (DragBusy || !(A.IsLAKind() || A.IsWGKind()))
        return Interval;
    {
        // RunLock is held only for the poll, so the lost-link handling below runs without it.
        std::lock_guard<std::recursive_mutex> lock(RunLock);
        Poll();
    }
    if (Session.LinkFailed()) {
        // A capture that was running is over, without its data: the window
        // keeps the previous one and says that the new one failed.
        const bool captureCut = A.LARunning;
        A.LARunning = false;
        Session.SetLinkFailed(true);
        if (Window)
            Window->SetLACaptions(true);
        // Back to the unconnected state: the next tick, 600 ms later, tries a full connect again.
        PodConnected = false;
        Session.Disconnect();
        Interval = 600;
        if (Window && captureCut) {
            Window->UpdateRunStopButtons();
            Window->CaptureFailed(Msg(AnalyserMsgCaptureCutByLostPod));
        }
    }
    return Interval;
}

void TAnalyserProgram::Poll()
{
    IAnalyserPod &pod = Session.AnalyserPod();
    if (!Session.LinkFailed()) {
        // These reads happen on every poll while the link is up, whether or not anything is
        // running.
        pod.ReadAnalyserStatus(A.Status);
        Session.ReadPenValues(PenValues);
    }
    if (A.LARunning && !Session.LinkFailed() && !Session.TargetLost()) {
        // Register 4 with bit 0x02 set ends the capture. ReadCapture then reads the data out and
        // the window redraws.
        pod.ReadLAReg(4, A.LAStatus);
        pod.ReadAnalyserStatus(A.Status);
        if (A.LAStatus & 0x02)
            A.LARunning = false;
        if (!A.LARunning) {
            A.ReadCapture();
            if (Window) {
                Window->UpdateRunStopButtons();
                Window->SetLACaptions(true);
                Window->CaptureChanged();
            }
        }
    }
    if (A.WGRunning && !Session.LinkFailed() && !Session.TargetLost()) {
        pod.ReadLAReg(4, A.WGStatus);
        // In generator auto mode bit 0x02 is forced on, so the status never ends the run.
        if (A.IsWGAuto())
            A.WGStatus |= 0x02;
        pod.ReadAnalyserStatus(A.Status);
        TWGPositionReply reply;
        // The position is handed on only when the reply was actually read.
        if (pod.ReadWGPosition(reply))
            ReadWGPosition(A, reply);
        // Bit 0x02 clear means the generator has stopped.
        if (!(A.WGStatus & 0x02)) {
            A.WGRunning = false;
            if (Window)
                Window->UpdateRunStopButtons();
        }
        if (Window)
            Window->ShowWGCur();
    }
    if (Window) {
        Window->ShowLogicPen();
        Window->ShowStatusPanels();
    }
}

void TAnalyserProgram::SetupLAKind()
{
    IAnalyserPod &pod = Session.AnalyserPod();
    // For the three analyser kinds the capture and analyser settings are reset and bit 0x01 of
    // LAControl is set when IsLAKind holds. For the generator kind the same bit is set in
    // WGControl.
    switch (A.LAKind) {
    case TLAKind::Timer:
    case TLAKind::Tracer:
    case TLAKind::Analyser:
        A.InitCapture();
        A.InitLASettings();
        if (A.IsLAKind())
            A.LAControl |= 0x01;
        else
            A.LAControl &= static_cast<uint8_t>(~0x01);
        break;
    case TLAKind::Generator:
        A.InitWGSettings();
        A.WGControl |= 0x01;
        break;
    default:
        break;
    }
    ResetLogicPen();
    // For a kind that is neither, both control bytes lose bit 0x01 and are written to register 4
    // in turn.
    if (!A.IsLAKind() && !A.IsWGKind()) {
        A.LAControl &= static_cast<uint8_t>(~0x01);
        pod.WriteLAReg(4, A.LAControl);
        A.WGControl &= static_cast<uint8_t>(~0x01);
        pod.WriteLAReg(4, A.WGControl);
    }
    if (A.IsLAKind()) {
        pod.SendTriggerSettings(A.LAControl, A.Trigger.Bytes());
        // With initial control 8: LAControl becomes 0x09 above, and 0x41 is written here (0x40
        // set, 0x08 cleared).
        pod.WriteLAReg(4, static_cast<uint8_t>((A.LAControl | 0x40) & ~0x08));
    }
    if (A.IsWGKind()) {
        pod.SendWGConfig(A.WGControl, A.WGOutputMask, A.WGLengthLo, A.WGLengthHi);
        // With initial control 8: WGControl 0x09 is written as 0x01.
        pod.WriteLAReg(4, static_cast<uint8_t>(A.WGControl & ~0x08));
    }
    if (Window)
        Window->SetLACaptions(true);
}

void TAnalyserProgram::ResetLogicPen()
{
    // Register 8 gets the pin in the low seven bits plus 0x40. For example, LPPin 0x87 becomes
    // 0x07 + 0x40 = 0x47.
    Session.AnalyserPod().WriteLAReg(8, static_cast<uint8_t>((A.LPPin & 0x7F) + 0x40));
}

std::string TAnalyserProgram::ReadPenPinChoice(const std::string &text)
{
    int choice = 7;
    std::string shown = "7";
    // Only a single digit '0'..'6' is taken. Empty text, "7", "12" or anything else selects 7 and
    // shows "7".
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '6') {
        choice = text[0] - '0';
        shown = text;
    }
    // Only the low nibble is replaced, and bit 7 is cleared. For example, LPPin 0x87 with "3"
    // gives (0x80 | 3) & 0x7F = 0x03.
    A.LPPin = static_cast<uint8_t>(((A.LPPin & 0xF0) | choice) & 0x7F);
    return shown;
}

void TAnalyserProgram::ClearLogicPenCounters()
{
    A.Status.PenStates = 0;
    A.Status.PenFrequency = 0;
    A.Status.PenCounterLow = 0;
    A.Status.PenCounterHigh = 0;
    PenValues.fill(0);
    // The host copies are zeroed at once; the next poll overwrites them with the pod's values.
    ResetLogicPen();
}

std::string TAnalyserProgram::Title() const
{
    std::string suffix;
    // The suffix is the no-pod message while the link has failed, otherwise the pod ID in hex.
    if (Session.LinkFailed()) {
        suffix = "   " + Msg(AnalyserMsgNoPyxisConnected);
    } else {
        suffix = "   SN: " + HexDWord(Session.PodID());
    }
    if (A.IsLAKind())
        return Msg(AnalyserMsgLogicAnalyzer) + suffix;
    if (A.IsWGKind())
        return Msg(AnalyserMsgOrloGenerator) + suffix;
    return {};
}

int TAnalyserProgram::PenImage(int n) const
{
    // Four bits per pen: pen n is nibble n of PenStates. Values above 4 show as image 0; for
    // example, PenStates 0x21 gives 2 for pen 1.
    const int s = static_cast<int>((A.Status.PenStates >> (4 * n)) & 0xF);
    return s > 4 ? 0 : s;
}

int TAnalyserProgram::BusPenImage() const
{
    bool anyHigh = false, anyOne = false, allOne = true;
    for (int n = 0; n < 8; ++n) {
        const int s = PenImage(n);
        anyHigh = anyHigh || s >= 2;
        anyOne = anyOne || s == 1;
        allOne = allOne && s == 1;
    }
    // Any pen at 2 or more gives 4. No pen at 1 gives 0. All eight at 1 gives 1. A mix of 1 and 0
    // gives 5.
    if (anyHigh)
        return 4;
    if (!anyOne)
        return 0;
    if (allOne)
        return 1;
    return 5;
}

uint64_t TAnalyserProgram::PenCounter() const
{
    // The 16-bit high part and the 32-bit low part make a 48-bit count.
    return static_cast<uint64_t>(A.Status.PenCounterHigh) << 32 | A.Status.PenCounterLow;
}

std::string TAnalyserProgram::FrequencyCaption() const
{
    return Msg(AnalyserMsgFreq) + ": " + WithThousands(A.Status.PenFrequency) + " Hz";
}

std::string TAnalyserProgram::CounterCaption() const
{
    return Msg(AnalyserMsgCounter) + ": " + WithThousands(static_cast<int64_t>(PenCounter()));
}

std::string TAnalyserProgram::VoltCaption() const
{
    // Raw value 1350 gives 3.30, which becomes 3.22 after the 0.08 is taken off and is shown as "
    // 3.22V".
    double x = PenValues[2] * 3.3 / 1350.0;
    if (x > 0.08)
        x -= 0.08;
    // Two decimals in a field of eight, with a point whatever the user's
    // locale says.
    char digits[32];
    char *end = std::to_chars(digits, digits + sizeof digits, x, std::chars_format::fixed, 2).ptr;
    std::string text(digits, static_cast<size_t>(end - digits));
    if (text.size() < 8)
        text.insert(0, 8 - text.size(), ' ');
    return Msg(AnalyserMsgVolt) + ": " + text + "V";
}

std::string TAnalyserProgram::ConditionPanel() const
{
    if (A.IsLAKind())
        return A.IsLAAuto() ? "C:------" : "C:" + std::to_string(A.Status.TriggerCountLeft + 1);
    if (A.IsWGKind())
        return "C:" + A.TicksToText(A.WGPosition);
    return {};
}

std::string TAnalyserProgram::DelayPanel() const
{
    if (A.IsLAKind())
        return A.IsLAAuto() ? "D:------" : "D:" + std::to_string(A.Status.MemoryLeft);
    if (A.IsWGKind())
        return "D:" + A.TicksToText(A.Capture.TotalTime);
    return {};
}

} // namespace orlo
