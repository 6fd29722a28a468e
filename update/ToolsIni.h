#pragma once
// Driver registration in a Keil host's TOOLS.INI: one editor for the IDE's
// own driver and the installer's driver libraries.
//
// The host lists its target drivers in sections such as [C51] or [ARM] as
// lines "TDRVn=path (caption)". Registering a driver adds one line
// "TDRV<highest+1>=<value>" directly after the section's last driver line;
// every other byte of the file stays as it was (line ends, long lines,
// other sections). A driver that is already listed leaves the file
// untouched, so a second run changes nothing. The file is rewritten through
// a unique temporary file in its folder and a rename; nothing is left behind.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orlo {

struct TToolsIniRequest {
    // The section header, compared with as many leading characters of a
    // line, upper-cased: "[C51]", "[ARM]", "[ARMADS]", "[KARM]".
    std::string Section;
    // The driver's file name: a driver line of the section that holds it
    // (ASCII case ignored) means the driver is already listed.
    std::string ListedName;
    // The text after "TDRVn=": the driver's full path and its caption.
    std::string Value;
    // A file without the section: success with nothing written (the ARM
    // sections of a host that lacks them), else a failure.
    bool MissingSectionIsSuccess = false;
    // Also name the new driver in the section's CPUDLL lines (ARM hosts):
    // ",TDRVn" before the first ")" of each line that begins with "CPUDLL"
    // between the header and the last driver line.
    bool AddToCpuDllLines = false;
};

enum class TToolsIniStatus {
    Added,          // the line was written
    AlreadyListed,  // success, file unchanged
    SectionSkipped, // section missing and MissingSectionIsSuccess: success, unchanged
    FileMissing,    // no TOOLS.INI
    SectionMissing, // failure, unchanged
    NoDriverLines,  // the section has no numbered driver line: failure, unchanged
    ReadFailed,
    WriteFailed,
    CopyFailed, // the driver file could not be copied (InstallDriverFile)
};

struct TToolsIniResult {
    TToolsIniStatus Status = TToolsIniStatus::FileMissing;
    int Number = 0;      // the new line's number (Added)
    std::string Section; // the request's section
    std::string Error;   // FileMissing, ReadFailed, WriteFailed, CopyFailed: what went wrong
    bool Ok() const
    {
        return Status == TToolsIniStatus::Added || Status == TToolsIniStatus::AlreadyListed ||
               Status == TToolsIniStatus::SectionSkipped;
    }
};

// The edit on the file's text (no file access). out receives the new text
// when the result is Added, else the input unchanged.
TToolsIniResult EditToolsIniText(std::string_view text, const TToolsIniRequest &request, std::string &out);

// The edit on a file: read, edit, write whole through a temporary file.
TToolsIniResult AddToolsIniEntry(const std::filesystem::path &toolsIni, const TToolsIniRequest &request);

// The host's TOOLS.INI in keilFolder, the name matched ignoring case (a host
// copied from Windows may spell it Tools.ini).
std::filesystem::path ToolsIniPath(const std::filesystem::path &keilFolder);

// A path below base whose components are matched ignoring ASCII case, as the
// host's file names were matched where it came from ("C51/BIN/C51.EXE").
// Components not found keep the spelling given.
std::filesystem::path ResolveIgnoringCase(const std::filesystem::path &base, std::string_view relative);

// Copies a driver file whole or not at all (temporary file, rename), keeping
// no partial file behind; the copy gets mode 0755. The copy takes the name:
// a symbolic link or a hard-linked file there is replaced, and the file it
// leads to is left as it was. False with error on any failure, a missing
// source included.
bool CopyDriverFile(const std::filesystem::path &from, const std::filesystem::path &to, std::string *error);

// The Keil host folder to offer: the first root (in order) that holds a
// folder "Keil" (any case) with a TOOLS.INI. The roots come from
// ORLO_KEIL_ROOTS (':'-separated) when it is set, else from the Windows
// drives that Wine maps, c: to the given last drive letter
// ($WINEPREFIX or ~/.wine, dosdevices/<letter>:). Empty when none has one.
std::filesystem::path FindKeilFolder(char lastDrive);

// Installs one driver library into a Keil host: source copied to target
// (in the host's C51/BIN or ARM/BIN) and registered in toolsIni with each
// request in turn. All or nothing: a refused edit writes nothing, and when
// the copy or the TOOLS.INI write fails the folder is put back as it was
// (a driver file that was there gets its old content and mode back, a link
// that was there is made again, a new file goes). The result is the last request's on success, else the failing
// step's (Error: its path or the system's reason).
TToolsIniResult InstallDriverFile(const std::filesystem::path &source, const std::filesystem::path &target,
                                  const std::filesystem::path &toolsIni, const std::vector<TToolsIniRequest> &requests);

} // namespace orlo
