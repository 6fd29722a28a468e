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

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace orlo {

namespace {

bool Exists(const fs::path &p)
{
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
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Whether inner is outer or lies in it (both canonical).
bool Within(const fs::path &inner, const fs::path &outer)
{
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
        if (o->empty())
            continue;
        else if (i == inner.end() || *i != *o)
            return false;
    return true;
}

// The ConfirmedToolFolder= lines of the build settings.
constexpr std::string_view ConfirmedKey = "ConfirmedToolFolder=";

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
    return ec ? fs::file_time_type::min() : t;
}

void Remove(const fs::path &p)
{
    std::error_code ec;
    fs::remove(p, ec);
}

// A folder path with '/' separators and a trailing '/'.
std::string FolderPath(std::string path)
{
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
    BuildInputs = KeptFiles;
    bool simulator = hooks_.SimulatorSelected && hooks_.SimulatorSelected();
    auto download = [&] {
        if (hooks_.DownloadProgram && CodeHigh >= CodeLow)
            hooks_.DownloadProgram(CodeLow, uint32_t(CodeHigh - CodeLow + 1));
    };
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
        CollectBuildModules();
        for (const auto &module : BuildModuleTable)
            BuildInputs.push_back(project_.ProjectFilePath(module.Source).string());
        if (!BuiltinAsmBuild)
            for (const auto &inc : project_.Includes)
                BuildInputs.push_back(project_.ProjectFilePath(inc.FileName).string());
        WriteLinkerResponse();
        newestInclude_ = fs::file_time_type::min();
        if (!BuiltinAsmBuild)
            for (const auto &inc : project_.Includes)
                newestInclude_ = std::max(newestInclude_, FileTime(project_.ProjectFilePath(inc.FileName)));
        if (BuildModuleTable.empty()) {
            Item(MsgKindError, MsgLinkProject, Text(MsgProject), -1, -1, Text(MsgNoModule), MsgNoModule);
            BuildFailed = true;
        }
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
            CloseGroup(false);
            if (hooks_.StartProgress)
                hooks_.StartProgress(Text(MsgCompiling), 2 * project_.CountProjectModules() + 2);
            if (!LocateCompiler())
                BuildFailed = true;
            for (const auto &module : BuildModuleTable) {
                if (BuildFailed)
                    break;
                // (A name that is one of the build's inputs is left: the
                // compile step refuses it.)
                const fs::path listing = Find(project_.ProjectDir, module.Name + ".LST"),
                               object = Find(project_.ProjectDir, module.Name + ".OBJ");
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
                BuildInputs.push_back(listing.string());
                BuildInputs.push_back(object.string());
            }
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
    std::fill(CodeImage.begin(), CodeImage.begin() + std::min<size_t>(CodeImage.size(), 0x10000),
              project_.FillUnusedCode ? project_.FillCodeValue : uint8_t(0xFF));
}

void TBuildDriver::CollectBuildModules()
{
    BuildModuleTable.clear();
    if (BuildFailed)
        return;
    auto entry = [&](const std::string &fileName) {
        TPathParts parts = SplitPath(fileName);
        TBuildModule m;
        m.Name = UpperCaseAscii(parts.Name);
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
            if (BuildModuleTable.size() == 255)
                break;
            BuildModuleTable.push_back(entry(module.FileName));
        }
        return;
    }
    project_.ProjectFileName = "Untitled";
    TBuildModule m = entry(project_.MainSourceName);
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
    if (!project_.Modules.empty() || project_.MainSourceName.empty()) {
        target = ProjectName();
    } else {
        target = UpperCaseAscii(SplitPath(project_.MainSourceName).Name);
        project_.ProjectFileName = target + ".PRJ";
    }
    text += "TO " + dir + target + "\r\n";
    text += opts + "\r\n";
    const fs::path response = fs::path(dir) / "ORLO.LIN";
    if (RefuseOutput(response))
        return;
    std::string error;
    // Generated: the name gets a new file, a link there leads nowhere.
    if (!WriteGeneratedFile(response, text, &error)) {
        Item(MsgKindError, MsgLinkNote, "", -1, -1, Text(MsgFileWriteError) + WithFileName("ORLO.LIN", error),
             MsgFileWriteError);
        BuildFailed = true;
    }
    BuildInputs.push_back(response.string());
}

bool TBuildDriver::RefuseOutput(const fs::path &output)
{
    const std::string input = SameFileAmong(output, BuildInputs);
    if (input.empty())
        return false;
    Item(MsgKindError, MsgLinkNote, "", -1, -1,
         Text(MsgFileWriteError) + FillMessageText(Text(MsgSameAsInput), output.string()) + input, MsgSameAsInput);
    BuildFailed = true;
    return true;
}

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

std::string TBuildDriver::ToolPath(const std::string &tool) const
{
    std::string folder = CompilerPath;
    if (ToolsInBin)
        folder = FolderPath(FindFileIgnoringCase(folder, "BIN").string());
    return Find(folder, tool).string();
}

fs::path TBuildDriver::DefaultBuildSettingsFile()
{
    const fs::path config = UserConfigDir();
    return config.empty() ? fs::path() : config / "build.ini";
}

bool TBuildDriver::ToolFolderConfirmed(const fs::path &canonical) const
{
    for (const std::string &line : SettingsLines(BuildSettingsFile))
        if (line.rfind(ConfirmedKey, 0) == 0 && fs::path(line.substr(ConfirmedKey.size())) == canonical)
            return true;
    return false;
}

bool TBuildDriver::RememberToolFolder(const fs::path &canonical, std::string *error) const
{
    if (BuildSettingsFile.empty())
        return false;
    std::string text;
    for (const std::string &line : SettingsLines(BuildSettingsFile))
        text += line + "\n";
    text += std::string(ConfirmedKey) + canonical.string() + "\n";
    return WriteFileAtomic(BuildSettingsFile, text, error);
}

TBuildDriver::TToolFolderVerdict TBuildDriver::CheckToolFolder(const std::string &folder, bool namedByProject)
{
    std::error_code ec;
    const fs::path canonical = fs::canonical(folder, ec);
    if (ec)
        return TToolFolderVerdict::Refused;
    auto refuse = [&](uint16_t number, const std::string &text) {
        Item(MsgKindError, MsgLinkNote, "", -1, -1, text, number);
        return TToolFolderVerdict::Refused;
    };
    if (namedByProject && !project_.ProjectDir.empty()) {
        const fs::path projectDir = fs::canonical(project_.ProjectDir, ec);
        if (!ec && Within(canonical, projectDir))
            return refuse(MsgToolFolderInProject, FillMessageText(Text(MsgToolFolderInProject), canonical.string()));
    }
    // The folder and the tools in it: nobody else may put a program there.
    std::vector<fs::path> places{canonical};
    for (const char *tool : {"C51.EXE", "A51.EXE", "PLM51.EXE", "BL51.EXE", "L51.EXE"})
        if (const fs::path file = Find(canonical.string(), tool); IsRegularFile(file))
            places.push_back(file);
    for (const fs::path &place : places) {
        std::string why;
        const fs::path open = PlaceOthersCanChange(place, &why);
        if (!open.empty())
            return refuse(MsgToolFolderOpen, FillMessageTextInTurn(Text(MsgToolFolderOpen),
                                                                   {canonical.string(), open.string() + ": " + why}));
    }
    if (!namedByProject)
        return TToolFolderVerdict::Allowed;
    // A folder the user's own settings name, or one confirmed before.
    for (const std::string &candidate : ToolFolderCandidates) {
        if (!fs::path(candidate).is_absolute())
            continue;
        for (const fs::path &own : {fs::path(candidate), FindFileIgnoringCase(candidate, "BIN")})
            if (fs::path c = fs::canonical(own, ec); !ec && c == canonical)
                return TToolFolderVerdict::Allowed;
    }
    if (ToolFolderConfirmed(canonical))
        return TToolFolderVerdict::Allowed;
    // Asked before anything runs; closing the box runs nothing.
    const bool zh = hooks_.Chinese && hooks_.Chinese();
    const int answer = Prompt().Ask(PromptKind::Confirmation, Text(MsgProject),
                                    FillMessageText(Text(MsgRunToolFolder), canonical.string()),
                                    {GetMessageText(MsgRunAnswer, zh), GetMessageText(MsgCancel, zh)}, 1);
    if (answer != 0) {
        Item(MsgKindError, MsgLinkNote, "", -1, -1, FillMessageText(Text(MsgToolFolderDeclined), canonical.string()),
             MsgToolFolderDeclined);
        return TToolFolderVerdict::Declined;
    }
    // Without a settings file of the user's own the answer holds for this
    // build only.
    std::string error;
    if (!RememberToolFolder(canonical, &error) && !error.empty())
        Item(MsgKindWarning, MsgLinkNote, "", -1, -1, Text(MsgFileWriteError) + error, MsgFileWriteError);
    return TToolFolderVerdict::Allowed;
}

bool TBuildDriver::LocateCompiler()
{
    if (BuildFailed)
        return false;
    UseBL51 = false;
    ToolsInBin = false;
    CompilerPath = FolderPath(project_.ProjectSettings.CompilerPath);
    auto has = [](const std::string &folder, const char *tool) { return Exists(Find(folder, tool)); };
    // A folder relative to the working folder would run whatever lies where
    // the program was started: not used (a Windows drive path names no
    // folder of this system and is passed over without a word).
    if (!CompilerPath.empty() && !fs::path(CompilerPath).is_absolute()) {
        if (!IsDrivePath(CompilerPath))
            Item(MsgKindWarning, MsgLinkNote, "", -1, -1,
                 FillMessageText(Text(MsgCompilerPathRelative), project_.ProjectSettings.CompilerPath),
                 MsgCompilerPathRelative);
        CompilerPath.clear();
    }
    if (!CompilerPath.empty()) {
        bool ok = has(CompilerPath, "C51.EXE") && has(CompilerPath, "A51.EXE");
        if (has(CompilerPath, "BL51.EXE"))
            UseBL51 = true;
        else
            ok = ok && has(CompilerPath, "L51.EXE");
        std::string bin = FolderPath(FindFileIgnoringCase(CompilerPath, "BIN").string());
        if (!ok && has(bin, "C51.EXE") && has(bin, "A51.EXE")) {
            UseBL51 = has(bin, "BL51.EXE");
            ToolsInBin = true;
            ok = true;
        }
        if (ok) {
            switch (CheckToolFolder(ToolsInBin ? bin : CompilerPath, true)) {
            case TToolFolderVerdict::Allowed:
                return true;
            case TToolFolderVerdict::Declined:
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
        if (!fs::path(folder).is_absolute())
            continue;
        std::string bin = FolderPath(FindFileIgnoringCase(folder, "BIN").string());
        if (has(bin, "C51.EXE")) {
            FoundKeilFolder = folder;
            break;
        }
    }
    if (!FoundKeilFolder.empty()) {
        std::string bin = FolderPath(FindFileIgnoringCase(FoundKeilFolder, "BIN").string());
        if (has(bin, "C51.EXE") && has(bin, "A51.EXE") &&
            CheckToolFolder(bin, false) == TToolFolderVerdict::Allowed) {
            CompilerPath = FoundKeilFolder;
            UseBL51 = has(bin, "BL51.EXE");
            ToolsInBin = true;
            return true;
        }
    }
    Item(MsgKindError, MsgLinkNote, "", -1, -1, Text(MsgNoCompiler), MsgNoCompiler);
    // The compiler meant may be one this command does not run (sdcc): its
    // program is debugged through Load OMF, which the line names.
    Item(MsgKindInformation, MsgLinkNote, "", -1, -1, Text(MsgNoCompilerLoadOmf), MsgNoCompilerLoadOmf);
    return false;
}

std::vector<std::pair<std::string, std::string>> TBuildDriver::ToolEnvironment() const
{
    if (ToolsInBin)
        return {{"C51INC", CompilerPath + "INC/"}, {"PATH", CompilerPath + "BIN/"}, {"C51LIB", CompilerPath + "LIB/"}};
    return {{"C51INC", CompilerPath}, {"PATH", CompilerPath}, {"C51LIB", CompilerPath}};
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
    static constexpr Row rows[] = {{".PLM", "PLM51.EXE", MsgRunningPlm},
                                   {".C", "C51.EXE", MsgRunningC},
                                   {".ASM", "A51.EXE", MsgRunningAsm}};
    if (module.Language > LanguageAsm || BuildFailed || !NeedsBuild(module))
        return;
    const Row &row = rows[module.Language];
    const std::string &dir = project_.ProjectDir;
    std::string source = project_.ProjectFilePath(module.Source).string();
    std::vector<std::string> arguments{source};
    for (auto &o : SplitToolOptions(module.Options))
        arguments.push_back(o);
    Group(MsgKindInformation, MsgLinkFile, module.Name + ".LST",
          Text(row.text) + source + " " + module.Options, row.text);
    const fs::path listing = Find(dir, module.Name + ".LST"), object = Find(dir, module.Name + ".OBJ");
    if (RefuseOutput(listing) || RefuseOutput(object)) {
        CloseGroup(false);
        return;
    }
    Remove(listing);
    Remove(object);
    ToolExitCode = 0;
    if (!RunTool(ToolPath(row.tool), arguments, dir)) {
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
    std::string response = "@" + dir + "ORLO.LIN";
    Group(MsgKindInformation, MsgLinkNote, "ORLO.LIN", Text(MsgRunningLink) + dir + "ORLO.LIN", MsgRunningLink);
    const std::string N = ProjectName();
    const fs::path program = Find(dir, N), map = Find(dir, N + MapFileExt);
    if (RefuseOutput(program) || RefuseOutput(map)) {
        CloseGroup(false);
        return;
    }
    ToolExitCode = 0;
    if (!RunTool(ToolPath(tool), {response}, CompilerPath)) {
        CloseGroup(false);
        BuildFailed = true;
        return;
    }
    BuildInputs.push_back(program.string());
    BuildInputs.push_back(map.string());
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
    if (Line.find("LINE #") != std::string::npos) {
        fileAfter("IN FILE ", ',', false);
        return numberAfter("LINE #");
    }
    fileAfter(" (", ',', false);
    return numberAfter("LINE ");
}

} // namespace orlo
