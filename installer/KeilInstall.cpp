/*
 * Copies the Keil driver libraries that INSTALL.INI names into a Keil host folder, registers them
 * in its TOOLS.INI and turns each outcome into log text. InstallKeilDriverRows does the work and
 * records an outcome for each library whose Keil part exists. InstallKeilDrivers turns that record
 * into one line per library, or into a single line when neither part is there. Every user text
 * comes from the installer's catalogue in the chosen language.
 */
#include "installer/KeilInstall.h"

#include "common/Messages.h"
#include "common/Platform.h"
#include "installer/InstallerMessages.h"
#include "update/ToolsIni.h"

namespace fs = std::filesystem;

namespace orlo {

namespace {

// A catalogue text with its "%s" filled in turn by paths and section names:
// never cut, since a cut would change a name.
std::string Filled(std::string_view text, std::initializer_list<std::string_view> values)
{
    return FillMessageTextInTurn(text, values, std::string::npos);
}

// The three TOOLS.INI statuses become catalogue texts that name the file, and the section for two
// of them; every other status passes on the result's own error text.
std::string ReasonText(const TToolsIniResult &r, const fs::path &toolsIni, bool chinese)
{
    switch (r.Status) {
    case TToolsIniStatus::FileMissing: return GetInstallerText(InstallerMsgFileNotFound, chinese) + toolsIni.string();
    case TToolsIniStatus::SectionMissing: return Filled(GetInstallerText(InstallerMsgNoSection, chinese), {toolsIni.string(), r.Section});
    case TToolsIniStatus::NoDriverLines: return Filled(GetInstallerText(InstallerMsgNoDriverLine, chinese), {toolsIni.string(), r.Section});
    default: return r.Error;
    }
}

} // namespace

std::string DefaultKeilPath(bool chinese)
{
    fs::path found = FindKeilFolder('z');
    // An empty path means no host was found, and the message text is offered in its place.
    return found.empty() ? GetInstallerText(InstallerMsgInstallKeilSoftwareFirst, chinese) : found.string();
}

std::string NoKeilPartText(const fs::path &keil, bool chinese)
{
    std::error_code ec;
    // A path that is no folder gets the not-found text; a folder without C51 or ARM gets the text
    // that names it.
    if (!fs::is_directory(keil, ec))
        return GetInstallerText(InstallerMsgKeilSoftwareNotFound, chinese);
    return Filled(GetInstallerText(InstallerMsgNoKeilInstallation, chinese), {keil.string()});
}

TKeilInstallOutcome InstallKeilDriverRows(const fs::path &programFolder, std::string pathKeil,
                                          const std::vector<TInstallMenuRow> &drivers, bool chinese)
{
    TKeilInstallOutcome outcome;
    // An empty path gives an outcome with neither part, which InstallKeilDrivers reports through
    // NoKeilPartText as Keil software not found.
    while (!pathKeil.empty() && pathKeil.back() == ' ')
        pathKeil.pop_back();
    outcome.Keil = pathKeil;
    if (pathKeil.empty())
        return outcome;
    const fs::path &keil = outcome.Keil;
    // Each part is detected by its compiler file found in any letter case, e.g. c51/bin/c51.exe
    // counts for C51.
    outcome.HaveC51 = IsRegularFile(ResolveIgnoringCase(keil, "C51/BIN/C51.EXE"));
    outcome.HaveArm = IsRegularFile(ResolveIgnoringCase(keil, "ARM/BIN/ARM.dll"));
    const fs::path toolsIni = ToolsIniPath(keil);

    for (const TInstallMenuRow &row : drivers) {
        const bool c51 = row.Kind == KindKeilC51;
        // A C51 row needs C51 and an ARM row needs ARM; a row whose part is missing, or of any
        // other kind, leaves no entry.
        if (!(c51 ? outcome.HaveC51 : (row.Kind == KindKeilArm && outcome.HaveArm)))
            continue;
        TKeilDriverOutcome &d = outcome.Drivers.emplace_back();
        d.Row = row;
        d.Label = "(\"" + (chinese ? row.CaptionChinese : row.CaptionEnglish) + "\")";
        const fs::path bin = ResolveIgnoringCase(keil, c51 ? "C51/BIN" : "ARM/BIN");
        // A refused file name keeps ResolveProgramFile's reason in d.Reason, with Ok and ToolsIni
        // false, so it is logged as a failed copy.
        std::optional<fs::path> source = ResolveProgramFile(programFolder, row.FileName, &d.Reason, chinese);
        if (!source)
            continue;
        // E.g. a host /k, file drv.dll and caption Driver give /k/C51/BIN/drv.dll("Driver").
        const std::string value = (bin / row.FileName).string() + d.Label;
        std::vector<TToolsIniRequest> requests;
        // C51 libraries are registered in [C51] only; ARM libraries in three sections, with both
        // flags true.
        if (c51)
            requests.push_back({"[C51]", row.FileName, value, false, false});
        else
            for (const char *section : {"[ARM]", "[ARMADS]", "[KARM]"})
                requests.push_back({section, row.FileName, value, true, true});
        const TToolsIniResult r = InstallDriverFile(*source, bin / row.FileName, toolsIni, requests);
        d.Ok = r.Ok();
        if (!d.Ok) {
            d.Reason = ReasonText(r, toolsIni, chinese);
            // Every failure except a failed copy is logged as a TOOLS.INI failure.
            d.ToolsIni = r.Status != TToolsIniStatus::CopyFailed;
        }
    }
    return outcome;
}

std::vector<std::string> InstallKeilDrivers(const fs::path &programFolder, std::string pathKeil,
                                            const std::vector<TInstallMenuRow> &drivers, bool chinese)
{
    const TKeilInstallOutcome outcome = InstallKeilDriverRows(programFolder, std::move(pathKeil), drivers, chinese);
    std::vector<std::string> log;
    if (outcome.NoKeilPart()) {
        // Said, never passed over: a folder that is no Keil host.
        log.push_back(NoKeilPartText(outcome.Keil, chinese));
        return log;
    }
    // A success reads, e.g., C51: drv.dll("Driver") followed by two blanks and the installed text.
    for (const TKeilDriverOutcome &d : outcome.Drivers) {
        const bool c51 = d.Row.Kind == KindKeilC51;
        if (d.Ok)
            log.push_back(std::string(c51 ? "C51: " : "ARM: ") + d.Row.FileName + d.Label + "  " +
                          GetInstallerText(InstallerMsgKeilDriverInstalled, chinese));
        else
            log.push_back(GetInstallerText(d.ToolsIni ? InstallerMsgCannotModifyToolsIni : InstallerMsgCannotCopyDriver, chinese) + " " + d.Row.FileName +
                          d.Label + (d.Reason.empty() ? "" : ": " + d.Reason));
    }
    return log;
}

} // namespace orlo
