/*
 * TBuildDriver runs one build. BuildProject either only loads debug information (OmfBuild), hands
 * the single module to the Assemble hook (BuiltinAsmBuild), or, for the outside tools, collects
 * modules, writes the link response ORLO.LIN, finds and vets a tool folder, compiles the modules
 * that need it, links and then loads. Messages go to the sink in groups: an error item marks the
 * open group, and CloseGroup turns that mark into BuildFailed, which each later step checks before
 * doing anything. BuildInputs gathers every file the build reads or makes, and RefuseOutput stops
 * any output that names one of them. A tool folder named by a project needs the user's consent,
 * remembered in the settings file as each program's size, time and SHA-256 digest.
 */
#include "builder/BuildDriver.h"
#include "common/WindowsToolRoots.h"

#include "common/AtomicFile.h"
#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "common/TextCodec.h"
#include "common/UserHome.h"

#include <QByteArrayView>
#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace orlo {

namespace {

bool Exists(const fs::path &p)
{
    // Only a regular file counts, so a folder or device with the wanted name is never taken as a
    // tool or listing.
    return IsRegularFile(p);
}

// The file in dir named name ignoring case (dir joined once, whether it is
// a full path or not).
fs::path Find(const std::string &dir, const std::string &name)
{
    return FindFileIgnoringCase(fs::path(dir), name);
}

// A compiler path as a Windows project names it ("C:\COMP51\"): a drive of
// another system, no folder here.
bool IsDrivePath(const std::string &path)
{
    // "C:\COMP51\" is a drive path; "/c:" is not, because its second character is 'c'.
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Whether inner is outer or lies in it (both canonical).
bool Within(const fs::path &inner, const fs::path &outer)
{
    // The loop walks outer's components, skipping empty ones such as a trailing separator's.
    // Example: "/a/b" lies within "/a", but "/ab" does not, because the component "ab" differs
    // from "a".
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
        if (o->empty())
            continue;
        else if (i == inner.end() || *i != *o)
            return false;
    return true;
}

// The ConfirmedTool= lines of the build settings.
constexpr std::string_view ConfirmedKey = "ConfirmedTool=";

// The file is read only when it is at most 1 MiB (1 << 20); a missing, unreadable or larger file
// gives no lines. Lines split on LF with one trailing CR dropped. Empty lines inside the file are
// kept, and a last line without LF is kept.
std::vector<std::string> SettingsLines(const fs::path &file)
{
    std::vector<std::string> lines;
    std::vector<uint8_t> bytes;
    if (file.empty() || !ReadFileBytes(file, bytes, nullptr, 1 << 20))
        return lines;
    std::string line;
    for (uint8_t b : bytes) {
        if (b == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += char(b);
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

fs::file_time_type FileTime(const fs::path &p)
{
    std::error_code ec;
    auto t = fs::last_write_time(p, ec);
    // min() stands for an unknown time; NeedsBuild reads it for newestInclude_ as "no include".
    return ec ? fs::file_time_type::min() : t;
}

void Remove(const fs::path &p)
{
    std::error_code ec;
    // A missing file is not an error: the error code is dropped.
    fs::remove(p, ec);
}

// A folder path with '/' separators and a trailing '/'.
std::string FolderPath(std::string path)
{
    // Example: "C:\A" becomes "C:/A/"; an empty path stays empty.
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

std::string CommandText(const std::string &program, const std::vector<std::string> &arguments)
{
    std::string text = program;
    for (const auto &a : arguments)
        text += " " + a;
    return text;
}

} // namespace

TBuildDriver::TBuildDriver(TProject &project, IMessageSink &sink, TBuildHooks hooks)
    : project_(project), sink_(sink), hooks_(std::move(hooks))
{
}

// If any ToolFolder= line with a value exists, those lines are the whole list; otherwise each root
// from WindowsToolRoots gets four spellings of the kit folder.
std::vector<std::string> TBuildDriver::DefaultToolFolderCandidates()
{
    std::vector<std::string> out;
    // The setting: ToolFolder=<folder> lines of build.ini in the user's
    // configuration folder, searched in order.
    const fs::path config = UserConfigDir();
    std::ifstream ini;
    if (!config.empty())
        ini.open(config / "build.ini");
    for (std::string line; std::getline(ini, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // 11 is the length of "ToolFolder=", so an empty value is skipped.
        if (line.rfind("ToolFolder=", 0) == 0 && line.size() > 11)
            out.push_back(line.substr(11));
    }
    if (!out.empty())
        return out;
    // Else the compiler folder of a Keil host on a Windows drive, where the
    // host registration looks for the host too.
    for (const fs::path &root : WindowsToolRoots('z'))
        for (const char *folder : {"Keil/C51", "KEIL/C51", "Keil_v5/C51", "KEIL_V5/C51"})
            out.push_back((root / folder).string());
    return out;
}

std::string TBuildDriver::Text(uint16_t number) const
{
    return GetMessageText(number, hooks_.Chinese && hooks_.Chinese());
}

void TBuildDriver::Group(uint8_t Kind, uint8_t Link, const std::string &FileName, const std::string &Text,
                         uint16_t Number)
{
    // Opening a group clears the error mark without closing the previous group, so an error counts
    // toward the group opened last.
    groupHasError_ = false;
    sink_.AddMessageGroup(Kind, Link, FileName, Text, Number);
}

void TBuildDriver::Item(uint8_t Kind, uint8_t Link, const std::string &FileName, int32_t Line, int32_t Column,
                        const std::string &Text, uint16_t Number)
{
    if (Kind == MsgKindError)
        groupHasError_ = true;
    sink_.AddMessageItem(Kind, Link, FileName, Line, Column, Text, Number);
}

void TBuildDriver::CloseGroup(bool Show)
{
    // Only here does an error item become BuildFailed; a group that is never closed fails nothing.
    if (groupHasError_)
        BuildFailed = true;
    groupHasError_ = false;
    if (hooks_.CloseMessageGroup)
        hooks_.CloseMessageGroup(Show);
}

std::string TBuildDriver::ProjectName() const
{
    return UpperCaseAscii(SplitPath(project_.ProjectFileName).Name);
}

void TBuildDriver::BuildProject(bool RebuildAll)
{
    // A nested call returns at once; Done's destructor clears busy_ on every return below.
    if (busy_)
        return;
    busy_ = true;
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{busy_};
    rebuildAll_ = RebuildAll;

    BuildFailed = false;
    ToolExitCode = 0;
    DebugInfoLoaded = false;
    // The build starts its inputs from KeptFiles, and every later step adds to them.
    BuildInputs = KeptFiles;
    bool simulator = hooks_.SimulatorSelected && hooks_.SimulatorSelected();
    // Nothing is sent unless a range was loaded. Example: CodeLow 0x0000, CodeHigh 0x0FFF sends
    // 4096 bytes; the defaults 0xFFFF and 0 send nothing.
    auto download = [&] {
        if (hooks_.DownloadProgram && CodeHigh >= CodeLow)
            hooks_.DownloadProgram(CodeLow, uint32_t(CodeHigh - CodeLow + 1));
    };
    // Files the hook read join BuildInputs even when loading fails.
    auto load = [&] {
        EraseCodeImage();
        uint16_t low = 0xFFFF, high = 0;
        std::vector<std::string> read;
        bool ok = hooks_.LoadDebugInfo && hooks_.LoadDebugInfo(low, high, read);
        BuildInputs.insert(BuildInputs.end(), read.begin(), read.end());
        if (!ok)
            BuildFailed = true;
        CodeLow = low;
        CodeHigh = high;
    };

    Group(MsgKindInformation, MsgLinkProject, Text(MsgProject), Text(MsgCheckingProject), MsgCheckingProject);
    if (OmfBuild) {
        load();
        if (!BuildFailed)
            download();
    } else {
        // The module sources, and the includes for the outside tools, become inputs before any
        // output is written, so neither ORLO.LIN nor a tool output may replace them.
        CollectBuildModules();
        for (const auto &module : BuildModuleTable)
            BuildInputs.push_back(project_.ProjectFilePath(module.Source).string());
        if (!BuiltinAsmBuild)
            for (const auto &inc : project_.Includes)
                BuildInputs.push_back(project_.ProjectFilePath(inc.FileName).string());
        WriteLinkerResponse();
        // The newest include time lets NeedsBuild recompile every module after one include
        // changed.
        newestInclude_ = fs::file_time_type::min();
        if (!BuiltinAsmBuild)
            for (const auto &inc : project_.Includes)
                newestInclude_ = std::max(newestInclude_, FileTime(project_.ProjectFilePath(inc.FileName)));
        if (BuildModuleTable.empty()) {
            Item(MsgKindError, MsgLinkProject, Text(MsgProject), -1, -1, Text(MsgNoModule), MsgNoModule);
            BuildFailed = true;
        }
        // Only the first module is assembled; downloading is skipped for the simulator.
        if (BuiltinAsmBuild) {
            if (!BuildFailed) {
                EraseCodeImage();
                uint16_t low = 0xFFFF, high = 0;
                std::vector<std::string> read;
                bool ok = hooks_.Assemble &&
                          hooks_.Assemble((project_.ProjectFilePath(BuildModuleTable[0].Source)).string(), low, high,
                                          read);
                BuildInputs.insert(BuildInputs.end(), read.begin(), read.end());
                CodeLow = low;
                CodeHigh = high;
                if (!ok)
                    BuildFailed = true;
            }
            if (hooks_.ResetTypeTable)
                hooks_.ResetTypeTable();
            if (!simulator && !BuildFailed)
                download();
        } else {
            // The checking group closes before the tools are looked for, so a missing module fails
            // the build here.
            CloseGroup(false);
            if (hooks_.StartProgress)
                hooks_.StartProgress(Text(MsgCompiling), 2 * project_.CountProjectModules() + 2);
            // A refused or declined tool folder, or a refused named output, fails the build before
            // any tool runs.
            if (!LocateCompiler() || !CheckNamedOutputs())
                BuildFailed = true;
            for (const auto &module : BuildModuleTable) {
                if (BuildFailed)
                    break;
                // (A name that is one of the build's inputs is left: the
                // compile step refuses it.)
                const fs::path listing = Find(project_.ProjectDir, module.Name + ".LST"),
                               object = Find(project_.ProjectDir, module.Name + ".OBJ");
                // An object or listing that is also an input is never removed: not for Rebuild
                // all, and not after a failed compile, which otherwise drops the object so no
                // stale one is linked.
                const bool outputsFree = SameFileAmong(listing, BuildInputs).empty() &&
                                         SameFileAmong(object, BuildInputs).empty();
                if (RebuildAll && outputsFree) {
                    Remove(listing);
                    Remove(object);
                }
                CompileModule(module);
                if (hooks_.StepProgress)
                    hooks_.StepProgress();
                if (BuildFailed && outputsFree)
                    Remove(object);
                // Each module's outputs join the inputs, so a later module's outputs or the link
                // outputs can never overwrite them.
                BuildInputs.push_back(listing.string());
                BuildInputs.push_back(object.string());
            }
            // The old program and map are removed before linking, so the load reads only what this
            // link wrote.
            std::string N = ProjectName();
            for (const fs::path &output : {Find(project_.ProjectDir, N), Find(project_.ProjectDir, N + MapFileExt)})
                if (SameFileAmong(output, BuildInputs).empty())
                    Remove(output);
            if (!BuildFailed)
                LinkModules();
            if (hooks_.StepProgress)
                hooks_.StepProgress();
            if (!BuildFailed) {
                Group(MsgKindInformation, MsgLinkFile, N + MapFileExt, Text(MsgProcessingSymbol),
                      MsgProcessingSymbol);
                load();
                if (!BuildFailed)
                    download();
            }
        }
    }
    // DebugInfoLoaded follows the final BuildFailed; only a successful build resets the target.
    CloseGroup(false);
    if (hooks_.RefreshMessageTree)
        hooks_.RefreshMessageTree();
    if (hooks_.ClearProgress)
        hooks_.ClearProgress();
    if (!BuildFailed && hooks_.ResetTarget)
        hooks_.ResetTarget();
    DebugInfoLoaded = !BuildFailed;
    if (!simulator && hooks_.HaltTarget)
        hooks_.HaltTarget();
}

void TBuildDriver::EraseCodeImage()
{
    // At most 64 KiB is filled, with the project's fill value or 0xFF.
    std::fill(CodeImage.begin(), CodeImage.begin() + std::min<size_t>(CodeImage.size(), 0x10000),
              project_.FillUnusedCode ? project_.FillCodeValue : uint8_t(0xFF));
}

void TBuildDriver::CollectBuildModules()
{
    // The table is cleared even when the build has already failed, so a failed build keeps no
    // modules.
    BuildModuleTable.clear();
    if (BuildFailed)
        return;
    auto entry = [&](const std::string &fileName) {
        TPathParts parts = SplitPath(fileName);
        TBuildModule m;
        m.Name = UpperCaseAscii(parts.Name);
        // Example: "lib/Util.c" gives Name "UTIL" and Source "Util.c"; a file name without a
        // folder is kept as written.
        m.Source = parts.Dir.empty() ? fileName : parts.Name + (parts.Ext.empty() ? "" : "." + parts.Ext);
        m.Language = FileKindOfExt(parts.Ext, true);
        const auto &s = project_.ProjectSettings;
        m.Options = m.Language == LanguagePlm ? s.PlmOptions
                    : m.Language == LanguageC ? s.C51Options
                    : m.Language == LanguageAsm ? s.A51Options
                                                : std::string();
        return m;
    };
    if (!project_.Modules.empty()) {
        for (const auto &module : project_.Modules) {
            // At most 255 modules are taken; the rest are left out without a message.
            if (BuildModuleTable.size() == 255)
                break;
            BuildModuleTable.push_back(entry(module.FileName));
        }
        return;
    }
    // A module-less build is named "Untitled" here; WriteLinkerResponse names it after the source.
    project_.ProjectFileName = "Untitled";
    TBuildModule m = entry(project_.MainSourceName);
    // An empty MainSourceName gives no module, and BuildProject then reports MsgNoModule.
    if (!m.Name.empty())
        BuildModuleTable.push_back(m);
}

void TBuildDriver::WriteLinkerResponse()
{
    if (BuildModuleTable.empty() || BuildFailed || BuiltinAsmBuild)
        return;
    const std::string &dir = project_.ProjectDir;
    std::string opts = project_.ProjectSettings.LinkerOptions;
    std::string text;
    size_t cut = std::string::npos;
    size_t lastDot = opts.rfind('.');
    if (lastDot != std::string::npos) {
        size_t blank = opts.find(' ', lastDot);
        cut = blank == std::string::npos ? opts.size() : blank + 1;
    }
    for (size_t i = 0; i + 1 < BuildModuleTable.size(); ++i)
        text += dir + BuildModuleTable[i].Name + ".OBJ,\r\n";
    const TBuildModule &last = BuildModuleTable.back();
    if (cut != std::string::npos) {
        text += dir + last.Name + ".OBJ,\r\n";
        text += opts.substr(0, cut) + "\r\n";
        opts = opts.substr(cut);
    } else {
        text += dir + last.Name + ".OBJ\r\n";
    }
    std::string target;
    // A single source build names the output after the source and sets ProjectFileName to
    // NAME.PRJ, so later ProjectName calls give the same name.
    if (!project_.Modules.empty() || project_.MainSourceName.empty()) {
        target = ProjectName();
    } else {
        target = UpperCaseAscii(SplitPath(project_.MainSourceName).Name);
        project_.ProjectFileName = target + ".PRJ";
    }
    text += "TO " + dir + target + "\r\n";
    text += opts + "\r\n";
    const fs::path response = fs::path(dir) / "ORLO.LIN";
    // RefuseOutput has already failed the build and reported it.
    if (RefuseOutput(response))
        return;
    std::string error;
    // Generated: the name gets a new file, a link there leads nowhere.
    if (!WriteGeneratedFile(response, text, &error)) {
        Item(MsgKindError, MsgLinkNote, "", -1, -1, Text(MsgFileWriteError) + WithFileName("ORLO.LIN", error),
             MsgFileWriteError);
        BuildFailed = true;
    }
    // The response is recorded as an input even when writing it failed.
    BuildInputs.push_back(response.string());
}

bool TBuildDriver::RefuseOutput(const fs::path &output)
{
    // SameFileAmong returns the input naming the same file, or an empty string when there is none.
    const std::string input = SameFileAmong(output, BuildInputs);
    if (input.empty())
        return false;
    Item(MsgKindError, MsgLinkNote, "", -1, -1,
         Text(MsgFileWriteError) + FillMessageText(Text(MsgSameAsInput), output.string()) + input, MsgSameAsInput);
    BuildFailed = true;
    return true;
}

// A module needs compiling when its source or the newest include is not older than its object;
// equal times compile again.
bool TBuildDriver::NeedsBuild(const TBuildModule &module) const
{
    if (rebuildAll_)
        return true;
    fs::path object = Find(project_.ProjectDir, module.Name + ".OBJ");
    if (!Exists(object))
        return true;
    auto objectTime = FileTime(object);
    return FileTime(project_.ProjectFilePath(module.Source)) >= objectTime ||
           (newestInclude_ != fs::file_time_type::min() && newestInclude_ >= objectTime);
}

// The function finds NAME(argument) pairs whose NAME is an output control, ignoring case. It
// returns the control as written and the trimmed, unquoted file. Example: options DB OJ(x.obj) PR(
// "a.lst" ) give {"OJ(x.obj)", "x.obj"} and {PR( "a.lst" ), "a.lst"}; DB takes no argument and is
// passed over.
std::vector<TBuildDriver::TNamedOutput> TBuildDriver::NamedOutputs(std::string_view options, bool linker)
{
    static constexpr std::string_view compilerControls[] = {"PRINT", "PR",  "OBJECT",     "OJ", "PREPRINT",
                                                            "PP",    "SRC", "ERRORPRINT", "EP"};
    static constexpr std::string_view linkerControls[] = {"PRINT", "PR"};
    const std::span<const std::string_view> controls =
        linker ? std::span<const std::string_view>(linkerControls) : std::span<const std::string_view>(compilerControls);
    auto isName = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    };
    std::vector<TNamedOutput> out;
    size_t i = 0;
    while (i < options.size()) {
        // (Quotes are passed over: those around an argument are gone
        // before the tool reads it.)
        if (!isName(options[i])) {
            ++i;
            continue;
        }
        const size_t nameStart = i;
        while (i < options.size() && isName(options[i]))
            ++i;
        const std::string_view name = options.substr(nameStart, i - nameStart);
        size_t open = i;
        while (open < options.size() && (options[open] == ' ' || options[open] == '\t'))
            ++open;
        // A name with no parenthesis after it consumes only itself.
        if (open >= options.size() || options[open] != '(')
            continue;
        // The argument runs to its closing parenthesis (nested ones kept);
        // one left open runs to the end, as the tool would read it.
        size_t close = open + 1;
        for (int depth = 1; close < options.size(); ++close)
            if (options[close] == '(')
                ++depth;
            else if (options[close] == ')' && --depth == 0)
                break;
        std::string file(options.substr(open + 1, std::min(close, options.size()) - open - 1));
        i = std::min(close + 1, options.size());
        const bool named = std::any_of(controls.begin(), controls.end(),
                                       [&](std::string_view control) { return SameTextIgnoringCase(control, name); });
        // Other controls, such as RAMSIZE(256), are skipped whole, parenthesis included.
        if (!named)
            continue;
        while (!file.empty() && (file.front() == ' ' || file.front() == '\t'))
            file.erase(0, 1);
        while (!file.empty() && (file.back() == ' ' || file.back() == '\t'))
            file.pop_back();
        if (file.size() >= 2 && file.front() == '"' && file.back() == '"')
            file = file.substr(1, file.size() - 2);
        // An empty argument, as in PR(), names no file.
        if (!file.empty())
            out.push_back({std::string(options.substr(nameStart, i - nameStart)), file});
    }
    return out;
}

// Each file is resolved against its tool's working folder. A file inside the project folder is
// only checked against the inputs. Files outside it, and drive paths, are listed and need the
// user's consent unless all were allowed before.
bool TBuildDriver::CheckNamedOutputs()
{
    if (BuildFailed)
        return false;
    // Each option line once, with the folder its tool runs in: the
    // project's for the compilers, the kit's for the linker.
    std::vector<std::pair<std::string, bool>> lines;
    for (const auto &module : BuildModuleTable)
        if (std::find(lines.begin(), lines.end(), std::pair{module.Options, false}) == lines.end())
            lines.push_back({module.Options, false});
    lines.push_back({project_.ProjectSettings.LinkerOptions, true});
    const fs::path projectDir = project_.ProjectDir;
    std::vector<std::string> outside;
    std::string list;
    for (const auto &[options, linker] : lines)
        for (const TNamedOutput &named : NamedOutputs(options, linker)) {
            std::string file = named.File;
            std::replace(file.begin(), file.end(), '\\', '/');
            // A drive path is wine's: a folder of its own, or of the whole
            // system (Z:), never the project's.
            fs::path path = file;
            if (!IsDrivePath(file))
                path = (fs::path(linker ? CompilerPath : project_.ProjectDir) / file).lexically_normal();
            if (!IsDrivePath(file) && LiesInFolder(path, projectDir)) {
                if (RefuseOutput(path))
                    return false;
                continue;
            }
            // The key joins the project path and the output, so an allowance holds for that
            // project only.
            const std::string key = project_.ProjectPath() + "\t" + path.string();
            if (std::find(outside.begin(), outside.end(), key) != outside.end())
                continue;
            outside.push_back(key);
            list += "    " + named.Control + (IsDrivePath(file) ? std::string() : ": " + path.string()) + "\n";
        }
    // With no outside outputs this is true at once, so no question is asked.
    if (std::all_of(outside.begin(), outside.end(), [&](const std::string &key) {
            return std::find(AllowedOutsideOutputs.begin(), AllowedOutsideOutputs.end(), key) !=
                   AllowedOutsideOutputs.end();
        }))
        return true;
    if (!list.empty())
        list.pop_back();
    const bool zh = hooks_.Chinese && hooks_.Chinese();
    const int answer = Prompt().Ask(PromptKind::Confirmation, Text(MsgProject),
                                    FillMessageTextInTurn(Text(MsgToolOptionsOutside), {list}, SIZE_MAX),
                                    {GetMessageText(MsgRunAnswer, zh), GetMessageText(MsgCancel, zh)}, 1);
    // Any answer but the first button refuses the build; the caller then sets BuildFailed.
    if (answer != 0) {
        Item(MsgKindError, MsgLinkNote, "", -1, -1, Text(MsgToolOptionsOutsideDeclined),
             MsgToolOptionsOutsideDeclined);
        return false;
    }
    // The allowances are kept in memory only, for the driver's lifetime.
    AllowedOutsideOutputs.insert(AllowedOutsideOutputs.end(), outside.begin(), outside.end());
    return true;
}

std::string TBuildDriver::ToolPath(const std::string &tool) const
{
    // An empty result makes CompileModule and LinkModules run the bare program name.
    const auto found = ToolPrograms.find(tool);
    return found == ToolPrograms.end() ? std::string() : found->second;
}

fs::path TBuildDriver::DefaultBuildSettingsFile()
{
    const fs::path config = UserConfigDir();
    return config.empty() ? fs::path() : config / "build.ini";
}

std::string TBuildDriver::ToolIdentityLine(const fs::path &program, std::string *error)
{
    // Size, time and digest from one opened file: what was measured is one
    // file, whatever replaces the name meanwhile.
    const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > DefaultMaxFileSize) {
        if (error)
            *error = fd < 0 ? std::strerror(errno) : S_ISREG(st.st_mode) ? "too large" : "not a regular file";
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[65536];
    // The file is read in 64 KiB chunks; EINTR retries, and any other read error gives an empty
    // line.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (error)
                *error = std::strerror(errno);
            ::close(fd);
            return {};
        }
        hash.addData(QByteArrayView(buffer, n));
    }
    ::close(fd);
    // The change time in nanoseconds, so a rewrite within the same second still changes the line.
    const int64_t modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // The line reads "ConfirmedTool=<size> <time> <hex digest> <path>".
    return std::string(ConfirmedKey) + std::to_string(uint64_t(st.st_size)) + " " + std::to_string(modified) + " " +
           hash.result().toHex().toStdString() + " " + program.string();
}

bool TBuildDriver::RememberTools(const std::vector<std::string> &identityLines, std::string *error) const
{
    // With no settings file nothing is written, and error stays empty, so CheckToolFolder adds no
    // warning.
    if (BuildSettingsFile.empty())
        return false;
    // The program's path ends the line: a program remembered before gets
    // its new line in place of the old one.
    auto programOf = [](const std::string &line) {
        size_t p = ConfirmedKey.size();
        for (int blank = 0; blank < 3 && p != std::string::npos; ++blank)
            if ((p = line.find(' ', p)) != std::string::npos)
                ++p;
        return p == std::string::npos ? std::string() : line.substr(p);
    };
    std::string text;
    for (const std::string &line : SettingsLines(BuildSettingsFile)) {
        const bool replaced = line.rfind(ConfirmedKey, 0) == 0 &&
                              std::any_of(identityLines.begin(), identityLines.end(), [&](const std::string &l) {
                                  return programOf(l) == programOf(line);
                              });
        // Lines that are not ConfirmedTool= lines are kept in their order.
        if (!replaced)
            text += line + "\n";
    }
    for (const std::string &line : identityLines)
        text += line + "\n";
    return WriteFileAtomic(BuildSettingsFile, text, error);
}

TBuildDriver::TToolFolderVerdict TBuildDriver::CheckToolFolder(const std::string &folder, bool namedByProject)
{
    // Cleared first, so a refusal leaves no programs from an earlier folder.
    ToolPrograms.clear();
    std::error_code ec;
    const fs::path canonical = fs::canonical(folder, ec);
    if (ec || IsPerProcessPath(canonical.string()))
        return TToolFolderVerdict::Refused;
    auto refuse = [&](uint16_t number, const std::string &text) {
        Item(MsgKindError, MsgLinkNote, "", -1, -1, text, number);
        return TToolFolderVerdict::Refused;
    };
    // A tool folder inside the project could be replaced along with the project, so a project may
    // not name it.
    if (namedByProject && !project_.ProjectDir.empty()) {
        const fs::path projectDir = fs::canonical(project_.ProjectDir, ec);
        if (!ec && Within(canonical, projectDir))
            return refuse(MsgToolFolderInProject, FillMessageText(Text(MsgToolFolderInProject), canonical.string()));
    }
    // The programs, each by its canonical path (a program that is a link
    // is run, and checked, where it leads).
    std::map<std::string, std::string> programs;
    for (const char *tool : {"C51.EXE", "A51.EXE", "PLM51.EXE", "BL51.EXE", "L51.EXE"})
        if (const fs::path file = Find(canonical.string(), tool); IsRegularFile(file))
            if (fs::path c = fs::canonical(file, ec); !ec && !IsPerProcessPath(c.string()))
                programs[tool] = c.string();
    // The folder and the tools in it: nobody else may put a program there.
    std::vector<fs::path> places{canonical};
    for (const auto &[tool, program] : programs)
        places.push_back(program);
    for (const fs::path &place : places) {
        std::string why;
        const fs::path open = PlaceOthersCanChange(place, &why);
        if (!open.empty())
            return refuse(MsgToolFolderOpen, FillMessageTextInTurn(Text(MsgToolFolderOpen),
                                                                   {canonical.string(), open.string() + ": " + why}));
    }
    auto allow = [&] {
        ToolFolder = FolderPath(canonical.string());
        ToolPrograms = std::move(programs);
        return TToolFolderVerdict::Allowed;
    };
    // A folder that came from the user's own candidates is allowed without a question.
    if (!namedByProject)
        return allow();
    // A folder the user's own settings name.
    for (const std::string &candidate : ToolFolderCandidates) {
        if (!fs::path(candidate).is_absolute())
            continue;
        for (const fs::path &own : {fs::path(candidate), FindFileIgnoringCase(candidate, "BIN")})
            if (fs::path c = fs::canonical(own, ec); !ec && c == canonical)
                return allow();
    }
    // Programs allowed before, each as it was then: one changed (or one
    // that was not there) asks again, naming them.
    std::vector<std::string> identities;
    std::string changed;
    bool askedBefore = false;
    const std::vector<std::string> remembered = SettingsLines(BuildSettingsFile);
    for (const auto &[tool, program] : programs) {
        std::string error;
        identities.push_back(ToolIdentityLine(program, &error));
        // A program that cannot be read and measured refuses the whole folder.
        if (identities.back().empty())
            return refuse(MsgFileReadError, Text(MsgFileReadError) + WithFileName(program, error));
        // An identical remembered line means the program is unchanged since it was allowed.
        if (std::find(remembered.begin(), remembered.end(), identities.back()) != remembered.end()) {
            askedBefore = true;
            continue;
        }
        // A remembered line for the same path with another identity makes the question name the
        // changed programs.
        const std::string tail = " " + program;
        for (const std::string &line : remembered)
            askedBefore = askedBefore || (line.rfind(ConfirmedKey, 0) == 0 && line.size() > tail.size() &&
                                          line.compare(line.size() - tail.size(), tail.size(), tail) == 0);
        changed += (changed.empty() ? "" : ", ") + tool;
    }
    // changed stays empty only when each program's line matched a remembered one.
    if (changed.empty())
        return allow();
    // Asked before anything runs; closing the box runs nothing.
    const bool zh = hooks_.Chinese && hooks_.Chinese();
    const std::string question =
        askedBefore ? FillMessageTextInTurn(Text(MsgToolFolderChanged), {canonical.string(), changed}, SIZE_MAX)
                    : FillMessageTextInTurn(Text(MsgRunToolFolder), {canonical.string()}, SIZE_MAX);
    const int answer = Prompt().Ask(PromptKind::Confirmation, Text(MsgProject), question,
                                    {GetMessageText(MsgRunAnswer, zh), GetMessageText(MsgCancel, zh)}, 1);
    if (answer != 0) {
        Item(MsgKindError, MsgLinkNote, "", -1, -1, FillMessageText(Text(MsgToolFolderDeclined), canonical.string()),
             MsgToolFolderDeclined);
        return TToolFolderVerdict::Declined;
    }
    // Without a settings file of the user's own the answer holds for this
    // build only.
    std::string error;
    // A write failure warns but still allows the folder, for this build.
    if (!RememberTools(identities, &error) && !error.empty())
        Item(MsgKindWarning, MsgLinkNote, "", -1, -1, Text(MsgFileWriteError) + error, MsgFileWriteError);
    return allow();
}

bool TBuildDriver::LocateCompiler()
{
    if (BuildFailed)
        return false;
    // Every result of the last search is reset, so a refused folder leaves no tools behind.
    UseBL51 = false;
    ToolsInBin = false;
    ToolFolder.clear();
    ToolPrograms.clear();
    std::string path = FolderPath(project_.ProjectSettings.CompilerPath);
    CompilerPath.clear();
    auto has = [](const std::string &folder, const char *tool) { return Exists(Find(folder, tool)); };
    // A folder relative to the working folder would run whatever lies where
    // the program was started: not used (a Windows drive path names no
    // folder of this system and is passed over without a word). Nor one
    // that names another folder in each process (/proc/self/cwd is the
    // IDE's folder here, the project's in the tool's child).
    if (!path.empty() && !fs::path(path).is_absolute()) {
        if (!IsDrivePath(path))
            Item(MsgKindWarning, MsgLinkNote, "", -1, -1,
                 FillMessageText(Text(MsgCompilerPathRelative), project_.ProjectSettings.CompilerPath),
                 MsgCompilerPathRelative);
        path.clear();
    } else if (IsPerProcessPath(path)) {
        Item(MsgKindWarning, MsgLinkNote, "", -1, -1,
             FillMessageText(Text(MsgCompilerPathPerProcess), project_.ProjectSettings.CompilerPath),
             MsgCompilerPathPerProcess);
        path.clear();
    }
    // The kit's folder resolved once: what is checked, run and given to
    // the tools (the link step's folder, C51INC, C51LIB, PATH) is that one.
    auto resolve = [](const fs::path &folder) {
        std::error_code ec;
        const fs::path c = fs::canonical(folder, ec);
        return ec || IsPerProcessPath(c.string()) ? std::string() : FolderPath(c.string());
    };
    if (!path.empty())
        path = resolve(path);
    if (!path.empty()) {
        // C51 and A51 are needed, plus BL51 or L51; BL51 is chosen when present.
        bool ok = has(path, "C51.EXE") && has(path, "A51.EXE");
        if (has(path, "BL51.EXE"))
            UseBL51 = true;
        else
            ok = ok && has(path, "L51.EXE");
        std::string bin = resolve(FindFileIgnoringCase(path, "BIN"));
        // The BIN subfolder is tried only when the folder itself lacks the tools.
        if (!ok && !bin.empty() && has(bin, "C51.EXE") && has(bin, "A51.EXE")) {
            UseBL51 = has(bin, "BL51.EXE");
            ToolsInBin = true;
            ok = true;
        }
        if (ok) {
            switch (CheckToolFolder(ToolsInBin ? bin : path, true)) {
            case TToolFolderVerdict::Allowed:
                // CompilerPath is the kit folder, not BIN: the link runs there and C51INC and
                // C51LIB are built from it.
                CompilerPath = path;
                return true;
            case TToolFolderVerdict::Declined:
                // A declined question stops the search; a refusal falls through to the user's
                // candidates.
                return false;
            case TToolFolderVerdict::Refused:
                break;
            }
        }
        UseBL51 = false;
        ToolsInBin = false;
    }
    for (const auto &candidate : ToolFolderCandidates) {
        std::string folder = FolderPath(candidate);
        if (!fs::path(folder).is_absolute() || (folder = resolve(folder)).empty())
            continue;
        std::string bin = resolve(FindFileIgnoringCase(folder, "BIN"));
        if (!bin.empty() && has(bin, "C51.EXE")) {
            // FoundKeilFolder is not reset in this method, so a folder found by an earlier call is
            // tried again below.
            FoundKeilFolder = folder;
            break;
        }
    }
    if (!FoundKeilFolder.empty()) {
        std::string bin = resolve(FindFileIgnoringCase(FoundKeilFolder, "BIN"));
        // A candidate folder is still vetted, but with no question, because it came from the
        // user's settings.
        if (!bin.empty() && has(bin, "C51.EXE") && has(bin, "A51.EXE") &&
            CheckToolFolder(bin, false) == TToolFolderVerdict::Allowed) {
            CompilerPath = FoundKeilFolder;
            UseBL51 = has(bin, "BL51.EXE");
            ToolsInBin = true;
            return true;
        }
    }
    // The error item fails the build when the checking group closes.
    Item(MsgKindError, MsgLinkNote, "", -1, -1, Text(MsgNoCompiler), MsgNoCompiler);
    // The compiler meant may be one this command does not run (sdcc): its
    // program is debugged through Load OMF, which the line names.
    Item(MsgKindInformation, MsgLinkNote, "", -1, -1, Text(MsgNoCompilerLoadOmf), MsgNoCompilerLoadOmf);
    return false;
}

std::vector<std::pair<std::string, std::string>> TBuildDriver::ToolEnvironment() const
{
    // Example: CompilerPath "/k/" with ToolsInBin gives C51INC "/k/INC/" and C51LIB "/k/LIB/".
    // PATH is always the vetted tool folder.
    if (ToolsInBin)
        return {{"C51INC", CompilerPath + "INC/"}, {"PATH", ToolFolder}, {"C51LIB", CompilerPath + "LIB/"}};
    return {{"C51INC", CompilerPath}, {"PATH", ToolFolder}, {"C51LIB", CompilerPath}};
}

bool TBuildDriver::RunTool(const std::string &Program, const std::vector<std::string> &Arguments,
                           const std::string &WorkingFolder)
{
    TToolRun run;
    run.Program = Program;
    run.Arguments = Arguments;
    run.WorkingFolder = WorkingFolder;
    run.Environment = ToolEnvironment();
    run.TimeOut = ToolTimeOut;
    run.OutputLimit = ToolOutputLimit;
    TToolResult r = RunToolProcess(run);
    std::string command = CommandText(Program, Arguments);
    // Only a finished run returns true, whatever its exit code; CompileModule and LinkModules
    // judge the code.
    switch (r.Outcome) {
    case TToolOutcome::NotStarted:
        Item(MsgKindError, MsgLinkNote, "", -1, -1, Text(MsgCommandNotFound) + ": " + command, MsgCommandNotFound);
        return false;
    case TToolOutcome::TimedOut:
    case TToolOutcome::Crashed:
    case TToolOutcome::Flooded:
        Item(MsgKindError, MsgLinkNote, "", -1, -1,
             ToolOutcomeText(r.Outcome, hooks_.Chinese && hooks_.Chinese()) + command, 0);
        return false;
    case TToolOutcome::Finished:
        break;
    }
    ToolExitCode = r.ExitCode;
    return true;
}

void TBuildDriver::CompileModule(const TBuildModule &module)
{
    struct Row {
        const char *ext;
        const char *tool;
        uint16_t text;
    };
    // The rows are indexed by module.Language, so their order must follow the language numbers up
    // to LanguageAsm.
    static constexpr Row rows[] = {{".PLM", "PLM51.EXE", MsgRunningPlm},
                                   {".C", "C51.EXE", MsgRunningC},
                                   {".ASM", "A51.EXE", MsgRunningAsm}};
    // Modules of any other language are skipped without a message.
    if (module.Language > LanguageAsm || BuildFailed || !NeedsBuild(module))
        return;
    const Row &row = rows[module.Language];
    const std::string &dir = project_.ProjectDir;
    std::string source = project_.ProjectFilePath(module.Source).string();
    std::vector<std::string> arguments{source};
    for (auto &o : SplitToolOptions(module.Options))
        arguments.push_back(o);
    // The group is named after the listing, so its messages link there.
    Group(MsgKindInformation, MsgLinkFile, module.Name + ".LST",
          Text(row.text) + source + " " + module.Options, row.text);
    const fs::path listing = Find(dir, module.Name + ".LST"), object = Find(dir, module.Name + ".OBJ");
    if (RefuseOutput(listing) || RefuseOutput(object)) {
        CloseGroup(false);
        return;
    }
    // The old outputs are removed, so a tool that writes no listing cannot leave a stale one to be
    // read.
    Remove(listing);
    Remove(object);
    ToolExitCode = 0;
    if (!RunTool(ToolPath(row.tool).empty() ? row.tool : ToolPath(row.tool), arguments, dir)) {
        CloseGroup(false);
        BuildFailed = true;
        return;
    }
    if (!ParseListing(module.Name, ".LST", row.ext, true, module.Language))
        BuildFailed = true;
    // Keil's tools end with 2 or more after errors; an error exit whose
    // listing names no error still fails the build.
    if (!BuildFailed && ToolExitCode >= 2) {
        Group(MsgKindError, MsgLinkNote, "", Text(MsgToolErrorCode) + std::to_string(ToolExitCode) + ": " + row.tool,
              0);
        groupHasError_ = true;
        CloseGroup(false);
    }
}

void TBuildDriver::LinkModules()
{
    if (BuildFailed)
        return;
    std::string tool = UseBL51 ? "BL51.EXE" : "L51.EXE";
    const std::string &dir = project_.ProjectDir;
    // The linker runs in CompilerPath, so it is given the response file by its full project path.
    std::string response = "@" + dir + "ORLO.LIN";
    Group(MsgKindInformation, MsgLinkNote, "ORLO.LIN", Text(MsgRunningLink) + dir + "ORLO.LIN", MsgRunningLink);
    const std::string N = ProjectName();
    const fs::path program = Find(dir, N), map = Find(dir, N + MapFileExt);
    if (RefuseOutput(program) || RefuseOutput(map)) {
        CloseGroup(false);
        return;
    }
    ToolExitCode = 0;
    if (!RunTool(ToolPath(tool).empty() ? tool : ToolPath(tool), {response}, CompilerPath)) {
        CloseGroup(false);
        BuildFailed = true;
        return;
    }
    // The program and map become inputs only after a finished run.
    BuildInputs.push_back(program.string());
    BuildInputs.push_back(map.string());
    // Language 4 selects the map's missing-file message, and no line numbers are parsed.
    if (!ParseListing(N, MapFileExt, MapFileExt, false, 4))
        BuildFailed = true;
    if (!BuildFailed && ToolExitCode >= 2) {
        Group(MsgKindError, MsgLinkNote, "", Text(MsgToolErrorCode) + std::to_string(ToolExitCode) + ": " + tool, 0);
        groupHasError_ = true;
        CloseGroup(false);
    }
}

bool TBuildDriver::ParseListing(const std::string &Name, const std::string &FileExt, const std::string &SourceExt,
                                bool ParseLines, uint8_t Language)
{
    if (BuildFailed)
        return false;
    uint16_t missing = Language == 4 ? MsgMapNotFound : MsgListingNotFound;
    fs::path file = Find(project_.ProjectDir, Name + FileExt);
    std::vector<uint8_t> bytes;
    // A missing listing adds an error item, and the CloseGroup below turns it into a failed build.
    if (!Exists(file) || !ReadFileBytes(file, bytes)) {
        Item(MsgKindError, MsgLinkNote, "", -1, -1, Text(missing), missing);
    } else {
        std::string text = DecodeFileText(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.size() < 5 || line.compare(0, 3, "***") != 0)
                continue;
            char k = line[4];
            if (k != 'E' && k != 'W' && k != 'F')
                continue;
            std::string fileName;
            int number = ParseListingLine(line, Language, fileName, ParseLines);
            if (fileName.empty())
                fileName = Name + SourceExt;
            // The window opens the name inside the project folder as found on disk.
            if (fileName.find_first_of("/\\:") == std::string::npos)
                fileName = FindFileIgnoringCase(fs::path(project_.ProjectDir), fileName).filename().string();
            // F (fatal) lines are reported as errors, like E lines.
            Item(k == 'W' ? MsgKindWarning : MsgKindError, MsgLinkFile, fileName, number, 1, line.substr(4), 0);
        }
    }
    CloseGroup(false);
    return !BuildFailed;
}

int TBuildDriver::ParseListingLine(const std::string &Line, uint8_t Language, std::string &FileName, bool ParseLines)
{
    FileName.clear();
    if (!ParseLines)
        return -1;
    auto numberAfter = [&](const std::string &key) -> int {
        size_t p = Line.find(key);
        if (p == std::string::npos)
            return 0;
        p += key.size();
        long value = 0;
        while (p < Line.size() && Line[p] >= '0' && Line[p] <= '9' && value < 100000000)
            value = value * 10 + (Line[p++] - '0');
        return int(value);
    };
    // Nothing is set when the key or the stop character is missing; the caller then uses the
    // module's name.
    auto fileAfter = [&](const std::string &key, char stop, bool dropLast) {
        size_t p = Line.find(key);
        if (p == std::string::npos)
            return;
        p += key.size();
        size_t end = Line.find(stop, p);
        if (end == std::string::npos)
            return;
        FileName = Line.substr(p, end - p);
        if (dropLast && !FileName.empty())
            FileName.pop_back();
    };
    if (Language == LanguageC) {
        fileAfter(" OF ", ' ', true);
        return numberAfter("IN LINE ");
    }
    if (Language == LanguagePlm) {
        fileAfter("IN FILE ", ',', false);
        return numberAfter("LINE #");
    }
    // Assembler and map lines that contain "LINE #" use the same form as the other compiler; the
    // rest name the file after " (" and the line after "LINE ".
    if (Line.find("LINE #") != std::string::npos) {
        fileAfter("IN FILE ", ',', false);
        return numberAfter("LINE #");
    }
    fileAfter(" (", ',', false);
    return numberAfter("LINE ");
}

} // namespace orlo
