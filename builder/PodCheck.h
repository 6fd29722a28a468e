#pragma once
// The options dialog's "Download monitor" step without its window: brings
// the pod up (a blank pod or one still in its loader gets its firmware and
// images first, with the progress window), writes the monitor's flash
// picture for the project's chip, crystal and debug pin, sends the pod its
// options, reads its version and closes the port. The window then shows the
// steps while the port is free for the chip vendor's programming tool, and
// only afterwards runs Reconnect. Both run on the user-interface thread, as
// every connect does.
#include "toolchain/project/ProjectSettings.h"

#include <filesystem>
#include <functional>
#include <string>

namespace orlo {

class TDebugSession;
class TPodLink;

struct TPodCheckResult {
    // The pod came up before anything was written to it; false: nothing
    // was sent and no steps are shown (Reconnect is set all the same).
    bool Connected = false;
    std::string PortName;     // the pod's port as the user sees it
    std::filesystem::path MonitorFile;
    std::string Error;        // why the monitor file could not be written
    // The full connect after the steps (the port-search busy flag cleared
    // first); true when the pod answered. Empty when nothing was closed.
    std::function<bool()> Reconnect;
};

TPodCheckResult RunMonitorDownload(TPodLink &link, TProjectSettings settings, const std::filesystem::path &monitorFile);
// The same over a pod session's link (the session must be in pod mode and
// outlive the result's Reconnect).
TPodCheckResult RunMonitorDownload(TDebugSession &session, TProjectSettings settings,
                                   const std::filesystem::path &monitorFile);

// The eight steps shown after the check, each ending in a line break, after
// two line breaks.
std::string MonitorDownloadSteps(const std::string &portName, const std::string &monitorFile, bool Chinese);

} // namespace orlo
