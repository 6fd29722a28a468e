#include "installer/KeilInstall.h"

#include "common/Platform.h"
#include "installer/InstallerMessages.h"
#include "update/ToolsIni.h"

namespace fs = std::filesystem;

namespace orlo {

std::string DefaultKeilPath(bool chinese)
{
    fs::path found = FindKeilFolder('z');
    return found.empty() ? GetInstallerText(165, chinese) : found.string();
}

std::vector<std::string> InstallKeilDrivers(const fs::path &programFolder, std::string pathKeil,
                                            const std::vector<TInstallMenuRow> &drivers, bool chinese)
{
    std::vector<std::string> log;
    while (!pathKeil.empty() && pathKeil.back() == ' ')
        pathKeil.pop_back();
    if (pathKeil.empty())
        return log;
    const fs::path keil(pathKeil);
    const bool haveC51 = IsRegularFile(ResolveIgnoringCase(keil, "C51/BIN/C51.EXE"));
    const bool haveArm = IsRegularFile(ResolveIgnoringCase(keil, "ARM/BIN/ARM.dll"));
    const fs::path toolsIni = ToolsIniPath(keil);

    for (const TInstallMenuRow &row : drivers) {
        const bool c51 = row.Kind == KindKeilC51;
        if (!(c51 ? haveC51 : (row.Kind == KindKeilArm && haveArm)))
            continue;
        const std::string caption = chinese ? row.CaptionChinese : row.CaptionEnglish;
        const std::string label = "(\"" + caption + "\")";
        const fs::path bin = ResolveIgnoringCase(keil, c51 ? "C51/BIN" : "ARM/BIN");

        bool ok = false;
        std::string error;
        std::optional<fs::path> source = ResolveProgramFile(programFolder, row.FileName, &error);
        if (source && CopyDriverFile(*source, bin / row.FileName, &error)) {
            const std::string value = (bin / row.FileName).string() + label;
            if (c51) {
                ok = AddToolsIniEntry(toolsIni, {"[C51]", row.FileName, value, false, false}).Ok();
            } else {
                ok = true;
                for (const char *section : {"[ARM]", "[ARMADS]", "[KARM]"})
                    ok = AddToolsIniEntry(toolsIni, {section, row.FileName, value, true, true}).Ok() && ok;
            }
        }
        if (ok)
            log.push_back(std::string(c51 ? "C51: " : "ARM: ") + row.FileName + label + "  " +
                          GetInstallerText(153, chinese));
        else
            log.push_back(GetInstallerText(151, chinese) + " " + row.FileName + label);
    }
    return log;
}

} // namespace orlo
