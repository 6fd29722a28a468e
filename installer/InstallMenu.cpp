/*
 * Builds the installer's launcher menu from two built-in rows and the lines of INSTALL.INI, and
 * checks each file name the menu may start or copy. TInstallTokens splits a line into commas,
 * quoted strings and keywords; ParseInstallLine turns one line into a row, and BuildInstallMenu
 * runs it line by line, stopping at the first error, before deciding each row's Enabled from the
 * driver folder, the Keil rows found and ResolveProgramFile. StartMenuProgram resolves the name
 * again at launch, so it needs no earlier check.
 */
#include "installer/InstallMenu.h"

#include "common/Helpers.h"
#include "common/Platform.h"
#include "common/TextCodec.h"
#include "common/TextLines.h"
#include "installer/InstallerMessages.h"

#include <algorithm>
#include <vector>

namespace fs = std::filesystem;

namespace orlo {

namespace {

// The tokens of a line: a comma, a string or a keyword.
class TInstallTokens {
public:
    enum Kind { Comma, String, Keyword, Error };
    explicit TInstallTokens(std::string_view line) : line_(line) {}
    // Skips blanks and character 7, then returns one token. The end of the line, an unclosed
    // quote, or a word other than the three keywords in any case is Error. A string's text is the
    // bytes between its quotes with no escapes, and keywordKind is set only for a keyword.
    Kind Next(std::string &text, int &keywordKind)
    {
        while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == 7))
            ++pos_;
        if (pos_ >= line_.size())
            return Error;
        char c = line_[pos_];
        if (c == ',') {
            ++pos_;
            return Comma;
        }
        if (c == '"') {
            size_t end = line_.find('"', pos_ + 1);
            if (end == std::string_view::npos)
                return Error;
            text.assign(line_.substr(pos_ + 1, end - pos_ - 1));
            pos_ = end + 1;
            return String;
        }
        // A word runs to the next comma, blank or character 7, so "ORLO," yields ORLO and leaves
        // the comma for the next call.
        size_t start = pos_;
        while (pos_ < line_.size() && line_[pos_] != ',' && line_[pos_] != ' ' && line_[pos_] != 7)
            ++pos_;
        const std::string word = UpperCaseAscii(line_.substr(start, pos_ - start));
        if (word == "ORLO")
            keywordKind = KindProgram;
        else if (word == "KEIL_C51")
            keywordKind = KindKeilC51;
        else if (word == "KEIL_ARM")
            keywordKind = KindKeilArm;
        else
            return Error;
        return Keyword;
    }

private:
    std::string_view line_;
    size_t pos_ = 0;
};

} // namespace

TInstallFolders FindInstallFolders(const fs::path &programFolder)
{
    TInstallFolders f;
    f.ProgramFolder = programFolder;
    if (IsRegularFile(programFolder / PodRuleFileName))
        f.DriverFolder = programFolder;
    else if (IsRegularFile(programFolder / "Drivers" / PodRuleFileName))
        f.DriverFolder = programFolder / "Drivers";
    else if (programFolder.filename() == "bin" ||
             (programFolder.filename().empty() && programFolder.parent_path().filename() == "bin"))
        f.DriverFolder = (programFolder.filename().empty() ? programFolder.parent_path() : programFolder)
                             .parent_path() / "Drivers";
    return f;
}

bool ParseInstallLine(std::string_view line, std::vector<TInstallMenuRow> &rows)
{
    // A "." ends every line, so a line that stops early ends in a word that
    // is no keyword, which is an error.
    const std::string text = std::string(line) + ".";
    TInstallTokens tokens(text);
    std::string value;
    int kind = 0;
    // Only a line that starts with a keyword becomes a row; one starting with a comma or a string
    // adds nothing and is accepted. An empty line becomes "." and is therefore an error.
    switch (tokens.Next(value, kind)) {
    case TInstallTokens::Error:
        return false;
    case TInstallTokens::Comma:
    case TInstallTokens::String:
        return true;
    case TInstallTokens::Keyword:
        break;
    }
    TInstallMenuRow row;
    row.Kind = kind;
    std::string *fields[] = {&row.FileName, &row.CaptionChinese, &row.CaptionEnglish};
    bool ok = true;
    // Each field needs a comma and then a string. Because of the appended ".", a line that stops
    // after a field fails: ORLO , "setup" reads "." after the string as a word, which is Error,
    // while a line with all three fields ends the loop before reaching it.
    for (std::string *field : fields) {
        TInstallTokens::Kind t = tokens.Next(value, kind);
        if (t == TInstallTokens::Error) {
            ok = false;
            break;
        }
        // A token other than a comma ends the row early without error, and the remaining fields
        // stay empty.
        if (t != TInstallTokens::Comma)
            break;
        t = tokens.Next(value, kind);
        if (t == TInstallTokens::Error) {
            ok = false;
            break;
        }
        if (t != TInstallTokens::String)
            break;
        // A control character (a lone CR among them) would end or split the
        // driver line that the text becomes in TOOLS.INI: the line is an error.
        if (std::any_of(value.begin(), value.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
            ok = false;
            break;
        }
        *field = value;
    }
    // Rows past MaxInstallRows (100, the two built-in rows included) are parsed but dropped. A row
    // is appended even when its line fails, though BuildInstallMenu then returns a menu with no
    // rows.
    if (rows.size() < static_cast<size_t>(MaxInstallRows))
        rows.push_back(row);
    return ok;
}

std::string InstallIniErrorText(int line) { return "INSTALL.INI Error (Line: " + std::to_string(line) + ")"; }

TInstallMenu BuildInstallMenu(const TInstallFolders &folders, bool chinese)
{
    std::vector<uint8_t> bytes;
    std::optional<std::string> text;
    // The file is found in any letter case; an absent or unreadable file counts as no file, and
    // its bytes are taken as UTF-8, else GBK.
    const fs::path ini = FindFileIgnoringCase(folders.ProgramFolder, "INSTALL.INI");
    if (IsRegularFile(ini) && ReadFileBytes(ini, bytes))
        text = DecodeUtf8OrGbk(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    return BuildInstallMenu(folders, text, chinese);
}

TInstallMenu BuildInstallMenu(const TInstallFolders &folders, const std::optional<std::string> &installIni,
                              bool chinese)
{
    TInstallMenu menu;
    std::vector<TInstallMenuRow> rows;
    // The built-in rows come first, with Enabled 0 until the pass below sets it.
    rows.push_back({0, KindUsbDriver, "", "安装 USB 驱动", "Install USB Driver"});
    rows.push_back({0, KindKeilDriver, "", "安装 KEIL 驱动", "Install KEIL Driver"});
    if (installIni) {
        const std::vector<std::string_view> lines = SplitLines(*installIni);
        int counted = 0;
        // Trailing blanks are cut, and an empty last line is skipped without being counted; any
        // other empty line is counted and fails. counted always equals i + 1, so ErrorLine is the
        // 1-based line.
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string_view line = lines[i];
            while (!line.empty() && line.back() == ' ')
                line.remove_suffix(1);
            if (line.empty() && i + 1 == lines.size())
                break;
            ++counted;
            if (!ParseInstallLine(line, rows)) {
                // No menu at all: no row is looked at (the line's half-read
                // row names no file to refuse).
                menu.ErrorLine = counted;
                return menu;
            }
        }
    }

    // A refused name goes into Refused with its reason and gives false; an accepted name counts
    // only when it is a regular file, and a missing file is not recorded. Only Keil rows reach it
    // in the first loop and only program rows in the second, so no row is refused twice.
    auto existingFile = [&](const TInstallMenuRow &row) {
        std::string why;
        std::optional<fs::path> p = ResolveProgramFile(folders.ProgramFolder, row.FileName, &why, chinese);
        if (!p) {
            menu.Refused.push_back(row.FileName + ": " + why);
            return false;
        }
        return IsRegularFile(*p);
    };
    // Keil library rows are gathered first because the built-in Keil row, earlier in the list, is
    // enabled only when at least one of them exists.
    for (TInstallMenuRow &row : rows)
        if ((row.Kind == KindKeilC51 || row.Kind == KindKeilArm) && existingFile(row))
            menu.KeilDrivers.push_back(row);
    for (TInstallMenuRow &row : rows) {
        switch (row.Kind) {
        case KindUsbDriver:
            // The USB row needs the pod's udev rule in the driver folder. Keil library rows fall
            // to default and never become menu rows.
            row.Enabled = !folders.DriverFolder.empty() && IsRegularFile(folders.DriverFolder / PodRuleFileName);
            break;
        case KindKeilDriver:
            row.Enabled = !menu.KeilDrivers.empty();
            break;
        case KindProgram:
            row.Enabled = existingFile(row);
            break;
        default:
            row.Enabled = 0;
        }
        if (row.Enabled)
            menu.Rows.push_back(row);
    }
    return menu;
}

// Plain text checks come before any file system access; then links are resolved and the result
// must stay inside the program folder. Example: "tools/run" under /opt/x resolves to
// /opt/x/tools/run; if tools is a link to /usr, it becomes /usr/run, whose relative path starts
// with "..", and it is refused.
std::optional<fs::path> ResolveProgramFile(const fs::path &programFolder, std::string_view fileName, std::string *why,
                                           bool chinese)
{
    auto refuse = [&](uint16_t reason) -> std::optional<fs::path> {
        if (why)
            *why = GetInstallerText(reason, chinese);
        return std::nullopt;
    };
    if (fileName.empty())
        return refuse(InstallerMsgNoFileName);
    std::string name(fileName);
    for (char &c : name)
        if (c == '\\')
            c = '/';
    // After backslashes become slashes, a leading slash or ~ or a colon in second place marks a
    // name that isn't relative, e.g. "C:\app" or "\\server\app".
    if (name[0] == '/' || name[0] == '~' || (name.size() >= 2 && name[1] == ':'))
        return refuse(InstallerMsgAbsolutePath);
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F)
            return refuse(InstallerMsgControlCharacters);
        if (std::string_view("$`;|&<>(){}[]*?!'\"#").find(static_cast<char>(c)) != std::string_view::npos)
            return refuse(InstallerMsgShellSyntax);
    }
    const fs::path relative(name);
    // Any ".." part is refused, even one that would lead back inside, as in "a/../b".
    for (const fs::path &part : relative)
        if (part == "..")
            return refuse(InstallerMsgParentFolder);
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(programFolder, ec);
    // weakly_canonical resolves links in the leading part that exists, so a file that is not there
    // yet still resolves.
    const fs::path full = fs::weakly_canonical(base / relative, ec);
    if (ec)
        return refuse(InstallerMsgUnresolved);
    const fs::path rel = full.lexically_relative(base);
    // An empty result (the paths share no root) or a first part ".." means the file lies outside
    // the folder.
    if (rel.empty() || *rel.begin() == "..")
        return refuse(InstallerMsgOutside);
    return full;
}

// The name is resolved again at launch time, so a link changed since the menu was built is checked
// anew. The launcher gets no arguments.
bool StartMenuProgram(const TInstallFolders &folders, const TInstallMenuRow &row, const TLauncher &launcher,
                      std::string *error, bool chinese)
{
    std::string why;
    std::optional<fs::path> program = ResolveProgramFile(folders.ProgramFolder, row.FileName, &why, chinese);
    if (!program) {
        if (error)
            *error = row.FileName + ": " + why;
        return false;
    }
    return launcher(program->string(), {}, error);
}

} // namespace orlo
