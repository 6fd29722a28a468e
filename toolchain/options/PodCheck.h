#pragma once
// The options dialog's "Download monitor" step without its window: writes
// the monitor's flash picture for the project's chip, crystal and debug pin,
// sends the pod its options, reads its version and closes the port, then
// connects again. It talks over the link and may run on a worker thread (the
// link's lock orders it with everything else); the window shows the steps
// afterwards.
#include "toolchain/project/ProjectSettings.h"

#include <filesystem>
#include <string>

namespace orlo {

class TPodLink;

struct TPodCheckResult {
    bool Connected = false;   // the pod answered and the link is up again
    std::string PortName;     // the pod's port as the user sees it
    std::filesystem::path MonitorFile;
    std::string Error;        // why the monitor file could not be written
};

TPodCheckResult RunMonitorDownload(TPodLink &link, TProjectSettings settings, const std::filesystem::path &monitorFile);

// The eight steps shown after the check, each ending in a line break, after
// two line breaks.
std::string MonitorDownloadSteps(const std::string &portName, const std::string &monitorFile, bool Chinese);

} // namespace orlo
