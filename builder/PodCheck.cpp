#include "builder/PodCheck.h"

#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "link/monitor/MonitorImage.h"
#include "link/pod/PodLink.h"
#include "link/session/DebugSession.h"

namespace orlo {

TPodCheckResult RunMonitorDownload(TDebugSession &session, TProjectSettings settings,
                                   const std::filesystem::path &monitorFile)
{
    return RunMonitorDownload(*session.Link(), std::move(settings), monitorFile);
}

TPodCheckResult RunMonitorDownload(TPodLink &link, TProjectSettings settings, const std::filesystem::path &monitorFile)
{
    TPodCheckResult r;
    link.Config.PodIndex = settings.PodIndex;
    link.Config.VoltageIndex = settings.VoltageIndex;
    link.Config.CrystalIndex = settings.CrystalIndex;
    link.Config.PowerFlags = settings.PowerFlags;
    link.Config.PowerDownDelayIndex = settings.PowerDownDelayIndex;
    // Nothing goes to a pod that runs its loader: the full connect brings
    // a blank pod up first (firmware, then its images, each with the
    // progress window), as every other road to the pod does.
    link.PortSearchBusy = false;
    link.LinkFailed = false;
    link.TargetLost = false;
    link.ConnectPX2();
    r.Reconnect = [&link] {
        link.PortSearchBusy = false;
        link.LinkFailed = false;
        link.TargetLost = false;
        link.ConnectPX2();
        return !link.LinkFailed;
    };
    if (link.LinkFailed)
        return r;
    r.Connected = true;

    TMonitorImage image;
    image.Settings = &settings;
    image.Pod = PodFamilyOf(settings.PodIndex);
    r.MonitorFile = monitorFile;
    if (!image.WriteMonitorFile(monitorFile, &r.Error))
        return r;

    link.ComputePodOptions();
    link.WriteOpt();
    link.WritePodReg(0, 0);
    link.PortSearchBusy = true;
    link.GetVersion();
    r.PortName = link.PortFriendlyName;
    // A pod lost on the way gets no steps: they would name a port that
    // nothing answers on.
    r.Connected = !link.LinkFailed;
    link.CloseCOM();
    // The port stays closed (and searched by nobody) while the user runs
    // the programming tool; the reconnect comes after the steps.
    return r;
}

std::string MonitorDownloadSteps(const std::string &portName, const std::string &monitorFile, bool Chinese)
{
    // Eight numbered lines; the second and the fourth name the port and the
    // monitor's file.
    std::string text = "\n\n";
    for (size_t i = 0; i < MsgMonitorDownloadSteps.size(); ++i)
        text += GetMessageText(MsgMonitorDownloadSteps[i], Chinese) + (i == 1 ? portName : i == 3 ? monitorFile : "") + "\n";
    return text;
}

} // namespace orlo
