#include "link/target/EmulatorConnect.h"

#include "common/Helpers.h"
#include "mcs51/MemoryImages.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Prompt.h"
#include "link/monitor/MonitorCommands.h"
#include "link/pod/PodLink.h"
#include "common/PodHelpers.h"
#include "link/target/TargetControl.h"
#include "link/target/TargetTransfer.h"
#include "podproto/ChipModels.h"

namespace orlo {

namespace {

// The display name of the pod model row PodIndex + 1; empty for none.
std::string PodDisplayName(int32_t podIndex)
{
    const auto &pods = PodModelTable();
    return podIndex >= 0 && podIndex + 1 < int(pods.size()) && pods[size_t(podIndex) + 1].DisplayName
               ? pods[size_t(podIndex) + 1].DisplayName
               : "";
}

IEmulatorHooks &NoHooks()
{
    static TNoEmulatorHooks none;
    return none;
}
} // namespace

TEmulatorConnect::TEmulatorConnect(TMonitorLink &monitor, TTargetControl &target) : Monitor(monitor), Target(target)
{
}

IEmulatorHooks &TEmulatorConnect::H() { return Hooks ? *Hooks : NoHooks(); }

void TEmulatorConnect::StartMonitorSession()
{
    TPodLink &link = Monitor.Link;
    MonitorMismatch = false;
    if (link.LinkFailed || Monitor.Simulator())
        return;
    link.ReadPodOptions();
    Monitor.Image.Pod = Monitor.Pod();
    std::string error;
    if (!Monitor.Image.BuildMonitorImage(&error)) {
        link.TargetLost = true;
        return;
    }
    // A monitor that does not answer loses the target; a link that went down
    // on the way says nothing about the target: the link's failure is what
    // is reported (the pod is gone, not the chip).
    if (!Monitor.StartMonitor(200, 80) && !link.LinkFailed)
        link.TargetLost = true;
    Monitor.FreqClass = 128;
    if (link.TargetLost || link.LinkFailed)
        return;
    // The chip was reset into the monitor: its reset jump is in place.
    Target.ResetJumpErased = false;
    std::vector<uint8_t> reply;
    if (Monitor.QueryMonitor(uint16_t(Monitor.Image.MonitorEnd - TrailerMarkBack), TrailerQueryCount, reply) &&
        reply[0] == TrailerMark)
        Monitor.FreqClass = reply[TrailerMarkBack - TrailerClassBack];
    else if (!link.LinkFailed) {
        // The chip started a monitor and stopped in it, but not the one the
        // project's chip and pod have: the pod holds another chip or is of
        // another kind.
        link.TargetLost = true;
        MonitorMismatch = true;
    }
}

std::string TEmulatorConnect::MonitorMismatchText() const
{
    const TProjectSettings *s = Monitor.Image.Settings;
    return FillMessageText(GetMessageText(MsgMonitorMismatch, Chinese),
                           ChipName(s ? s->ChipIndex : -1) + " (" + PodDisplayName(Monitor.Link.Config.PodIndex) + ")");
}

uint16_t TEmulatorConnect::ResetTarget()
{
    // The next resume after the reset starts the program at address 0.
    Target.ResumeAtStopFlag = 0;
    // Nothing has run since the reset: the last run's time is not shown for it.
    Monitor.Link.ElapsedCounter = 0;
    Monitor.Link.ElapsedCounterHigh = 0;
    StartMonitorSession();
    if (!Monitor.Link.TargetLost && !Monitor.Link.LinkFailed)
        Target.HaltTarget();
    H().ResetExtraFunction();
    // Nothing read before the reset is current, nor a previous value.
    Monitor.Images.ResetMemoryMaps();
    if (TargetReset)
        TargetReset();
    return 0;
}

bool TEmulatorConnect::ReselectLAKind()
{
    if (Monitor.Simulator())
        return false;
    // With the link down the next connect selects the images anyway.
    const bool same = Monitor.Link.SelectPodImages();
    const bool reconnect = !same && !Monitor.Link.LinkFailed;
    if (reconnect)
        ConnectEmulator(false);
    H().ReinitialiseExtraFunction();
    return reconnect;
}

std::string TEmulatorConnect::MakeModelText(int32_t podIndex, int32_t chipIndex)
{
    std::string podName = PodDisplayName(podIndex);
    if (podName.size() > 31)
        podName.resize(31);
    return "Pyxis + " + podName + "(" + ChipName(chipIndex) + ")";
}

void TEmulatorConnect::ConnectEmulator(bool atStart)
{
    TPodLink &link = Monitor.Link;
    IEmulatorHooks &h = H();
    h.RebuildSfrList();
    link.LinkFailed = false;
    link.TargetLost = false;
    h.ClearSessionState();

    const TProjectSettings *s = Monitor.Image.Settings;
    ModelText = MakeModelText(link.Config.PodIndex, s ? s->ChipIndex : -1);
    h.ApplyLanguage();

    bool simulator = Monitor.Simulator();
    if (simulator) {
        h.ResetSimulator();
    } else {
        link.PodConnected = false;
        h.HideAnalyser();
        if (Progress)
            Progress->StartProgress(300, GetMessageText(MsgTestUsb, Chinese));
        link.LinkFailed = false;
        link.TargetLost = false;
        link.ConnectPX2();
        Target.ForgetFlash();
        if (Progress) {
            Progress->ClearProgress();
            Progress->StartProgress(10, GetMessageText(MsgInitialEmulator, Chinese));
            Progress->StepProgress();
            Progress->StepProgress();
        }
        uint8_t power = s ? s->PowerFlags : 0;
        if (!(power & (PowerFlagOutputPower | PowerFlagOutputReset)))
            Prompt().Message(PromptKind::Confirmation, "", GetMessageText(MsgPowerOnTarget, Chinese), BtnYes);
        StartMonitorSession();
        if (atStart)
            h.SetupLAKind();
        auto step = [&] {
            if (Progress)
                Progress->StepProgress();
        };
        step();
        // A monitor that did not start or answer skips the target reset.
        if (!link.TargetLost)
            ResetTarget();
        step();
        h.ClearDebugInfoLoaded();
        step();
        ReselectLAKind();
        step();
        if (Progress)
            Progress->ClearProgress();
        link.PodConnected = !link.LinkFailed;
    }

    TimerKindAvailable = ReservedKindAvailable = TracerKindAvailable = LAKindAvailable = WGKindAvailable = 0;
    std::string caption, first, second;
    if (simulator) {
        first = GetMessageText(MsgSimulatorMode, Chinese);
        second = GetMessageText(MsgModel, Chinese) + ModelText;
    } else {
        TimerKindAvailable = 1;
        ReservedKindAvailable = 1;
        TracerKindAvailable = 0;
        LAKindAvailable = 1;
        WGKindAvailable = 1;
        caption = GetMessageText(MsgOrloEmulator, Chinese) + "  SN: " + HexDWord(link.PodID);
        first = GetMessageText(MsgEmulatorMode, Chinese);
        second = GetMessageText(MsgEmulatorPrefix, Chinese) + ModelText;
    }
    h.ShowLAKindImage(LAKindImage(link.Config.LAKind));
    if (simulator || (!link.LinkFailed && !link.TargetLost))
        h.ShowAbout(caption, first, second);
    // A good connect ends the episode: the next lost pod is offered a new
    // connect once more.
    if (!simulator && !link.LinkFailed && !link.TargetLost)
        ReconnectAsked = 0;
    if (!simulator && MonitorMismatch && link.TargetLost && !link.LinkFailed)
        Prompt().Message(PromptKind::Warning, "", MonitorMismatchText(), BtnOk);
    // A chip that lost its reset jump to a cut-off download: what happened
    // and what repairs it, before the connect command's "Can not reset user
    // MCU".
    if (!simulator && !MonitorMismatch && link.TargetLost && !link.LinkFailed && Target.ResetJumpErased)
        Prompt().Message(PromptKind::Warning, "", Target.ResetJumpErasedText(), BtnOk);
    if (!simulator && (link.LinkFailed || link.TargetLost)) {
        // Marked before the offer: the offer's own connect, failing again,
        // must not offer once more (nor recurse without end).
        const bool offer = !ReconnectAsked;
        ReconnectAsked = 1;
        if (offer)
            h.ConnectCommand();
    }
    if (link.LinkFailed)
        h.SetRefreshState(4);
}

} // namespace orlo
