#pragma once
// The installer's launcher menu: its folders, the INSTALL.INI reader and the
// programs it may start.
//
// INSTALL.INI, beside the installer, has one entry a line:
//     KEYWORD , "file" , "Chinese caption" , "English caption"
// with the keywords ORLO (a program to start), KEIL_C51 and KEIL_ARM (Keil
// driver libraries), in any letter case; blanks and character 7 separate
// tokens. The file is UTF-8 (a file that is not is read as GBK). A file
// named there is taken from the program folder only.
#include "update/Launcher.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlo {

enum TInstallKind : int {
    KindUsbDriver = 1,  // check of the pod's serial port (built in)
    KindKeilDriver = 2, // Keil driver installation (built in)
    KindProgram = 3,    // ORLO: a program to start
    KindKeilC51 = 4,    // KEIL_C51: a C51 driver library
    KindKeilArm = 5,    // KEIL_ARM: an ARM driver library
};

struct TInstallMenuRow {
    int Enabled = 0;
    int Kind = 0;
    std::string FileName;
    std::string CaptionChinese;
    std::string CaptionEnglish;
};

// The udev rule for the pod, shipped in the driver folder; its presence
// offers the USB button.
inline constexpr const char *PodRuleFileName = "60-orlo-pod.rules";

struct TInstallFolders {
    std::filesystem::path ProgramFolder; // the installer's folder
    std::filesystem::path DriverFolder;  // holds the pod's udev rule, or empty
};

// The driver folder is the program folder when it holds the rule, else its
// Drivers folder when that holds it, else, for a program folder ".../bin",
// the Drivers folder beside it; else none.
TInstallFolders FindInstallFolders(const std::filesystem::path &programFolder);

inline constexpr int MaxInstallRows = 100;
inline constexpr int MaxMenuButtons = 8;

// Reads one INSTALL.INI line into rows (a keyword adds a row). False when
// the line is in error.
bool ParseInstallLine(std::string_view line, std::vector<TInstallMenuRow> &rows);

struct TInstallMenu {
    std::vector<TInstallMenuRow> Rows;       // the rows offered, in order
    std::vector<TInstallMenuRow> KeilDrivers; // KEIL_C51/KEIL_ARM rows whose file exists
    int ErrorLine = 0;                        // the INSTALL.INI line in error, or 0
    std::vector<std::string> Refused;         // file names refused, with the reason
};

// The two built-in rows, then INSTALL.INI's; the rows not offered are
// dropped, and those refused for their file name are named in Refused with
// the reason (in Chinese when chinese). After an INSTALL.INI error the menu
// is empty (nothing refused) and ErrorLine names the line (counted from 1).
TInstallMenu BuildInstallMenu(const TInstallFolders &folders, bool chinese = false);
// The same on INSTALL.INI's text (nullopt: no file).
TInstallMenu BuildInstallMenu(const TInstallFolders &folders, const std::optional<std::string> &installIni,
                              bool chinese = false);

// "INSTALL.INI Error (Line: n)".
std::string InstallIniErrorText(int line);

// A file that INSTALL.INI names, inside the program folder: nullopt (with
// the reason, in Chinese when chinese) for an absolute name, a drive name, a
// ".." component, shell syntax or control characters, or a name that leads
// out of the folder through a link. Backslashes separate folders as slashes
// do.
std::optional<std::filesystem::path> ResolveProgramFile(const std::filesystem::path &programFolder,
                                                        std::string_view fileName, std::string *why = nullptr,
                                                        bool chinese = false);

// Starts a program row's file from the program folder, with no arguments;
// a refused file is named with its reason in the menu's language.
bool StartMenuProgram(const TInstallFolders &folders, const TInstallMenuRow &row, const TLauncher &launcher,
                      std::string *error, bool chinese = false);

} // namespace orlo
