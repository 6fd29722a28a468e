#pragma once
// The build: Make, Build all and the OMF build end in BuildProject, which
// turns the project's modules into the code image and the debug information
// and downloads the program. A project whose only source is an assembler
// file goes through the built-in assembler; every other project is compiled
// module by module with the outside command-line tools (PLM51.EXE, C51.EXE,
// A51.EXE, then BL51.EXE or L51.EXE). The tools report through the listing
// files and the map file they write: every "***" line becomes a message-window
// item with file and line. A module is compiled again only when its source or
// an include file is not older than its object file.
//
// The tools run one at a time as child processes (ToolRunner.h): the
// environment (C51INC, C51LIB, PATH) and the working folder are the child's;
// the IDE's own current folder and environment never change. While a tool
// runs the caller's event loop keeps turning (without user input); a tool
// that crashes, runs past the time-out (it is killed) or floods its output
// fails the build.
//
// What the build needs of the rest of the IDE comes in through TBuildHooks;
// every hook may be left empty.
#include "builder/ToolRunner.h"
#include "toolchain/project/Project.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace orlo {

struct TBuildModule {
    std::string Name;     // file name without folder and extension, upper case
    std::string Source;   // the source's file name as found in the project folder
    uint8_t Language = 0; // 0 PL/M, 1 C, 2 assembler
    std::string Options;  // the project's option line for that language
};

struct TBuildHooks {
    std::function<bool()> Chinese;
    std::function<bool()> SimulatorSelected; // the simulator is in use (no pod)
    // The built-in assembler on a source path: true when it assembled (and
    // wrote its listing when asked to); low and high receive the code range,
    // read the files the assembly read.
    std::function<bool(const std::string &path, uint16_t &low, uint16_t &high, std::vector<std::string> &read)>
        Assemble;
    // Reads the debug information of the linked program (the project's
    // absolute object file): true when loaded; low and high receive the
    // range, read the files it was read from.
    std::function<bool(uint16_t &low, uint16_t &high, std::vector<std::string> &read)> LoadDebugInfo;
    std::function<void()> ResetTypeTable;
    std::function<void(uint16_t start, uint32_t length)> DownloadProgram;
    std::function<void()> ResetTarget;
    std::function<void()> HaltTarget;
    // Closes the current message group; Show brings the message window up.
    std::function<void(bool Show)> CloseMessageGroup;
    std::function<void()> RefreshMessageTree;
    std::function<void(const std::string &caption, int maximum)> StartProgress;
    std::function<void()> StepProgress;
    std::function<void()> ClearProgress;
};

class TBuildDriver {
public:
    TBuildDriver(TProject &project, IMessageSink &sink, TBuildHooks hooks = {});

    // Shared state the IDE sets before a build.
    bool OmfBuild = false;        // load the debug information of an existing object file only
    bool BuiltinAsmBuild = false; // the built-in assembler builds the one assembler source
    // The code memory a program is loaded into: before each load it is
    // erased (FFh, or the project's fill byte when it asks for one), so that
    // it holds the image a download gives the chip and nothing of the
    // program loaded before.
    std::span<uint8_t> CodeImage;
    std::string MapFileExt = ".M51";
    // Folders searched for a tool kit when the compiler path holds none (each
    // holding BIN/C51.EXE and BIN/A51.EXE): the ToolFolder= lines of
    // build.ini in the user's configuration folder, else the Keil folders of
    // the Windows tool roots (common/WindowsToolRoots.h: ORLO_KEIL_ROOTS, or
    // the drives of $WINEPREFIX or ~/.wine).
    std::vector<std::string> ToolFolderCandidates = DefaultToolFolderCandidates();
    // The user's build settings, where the programs of a tool folder that
    // only a project names are remembered once the user allowed them to run:
    // one line for each program, ConfirmedTool=<size> <modified ns>
    // <SHA-256> <canonical path>; empty: none, the question comes at every
    // build.
    std::filesystem::path BuildSettingsFile = DefaultBuildSettingsFile();
    // Outputs outside the project folder that the project's tool options
    // name and that the user allowed (the project file's path, a tab, the
    // output's path): the caller keeps them from one build to the next, so
    // that the question comes once.
    std::vector<std::string> AllowedOutsideOutputs;
    std::chrono::milliseconds ToolTimeOut{18000};
    size_t ToolOutputLimit = 200000;

    // Results.
    bool BuildFailed = false;
    bool DebugInfoLoaded = false;
    bool ToolsInBin = false;
    bool UseBL51 = false;
    int ToolExitCode = 0;
    std::string FoundKeilFolder;
    // The kit of the last build, each folder canonical (resolved once, when
    // it was checked) with a trailing '/': CompilerPath holds INC and LIB,
    // ToolFolder the programs (CompilerPath itself, or its BIN).
    std::string CompilerPath;
    std::string ToolFolder;
    // The programs of ToolFolder that were checked, by tool name (C51.EXE,
    // ...), each by its canonical path: the path a tool is started by. A
    // tool not among them is not started.
    std::map<std::string, std::string> ToolPrograms;
    uint16_t CodeLow = 0;
    uint16_t CodeHigh = 0;
    std::vector<TBuildModule> BuildModuleTable;
    // Every file the last build read: the sources and include files, the
    // linker's response file, the object files, the listings and the map
    // file, the program's object file. No output of a build (a listing, an
    // object file, the map file, the program, the HEX and binary files) is
    // written over one of them, whatever links join the names: the build
    // fails instead.
    std::vector<std::string> BuildInputs;
    // Files no output may be written over either, set by the caller (the
    // project file, its desktop file, the layout file); each build starts
    // its BuildInputs with them.
    std::vector<std::string> KeptFiles;
    // True while a build runs (the event loop turns meanwhile): a second
    // BuildProject then returns at once.
    bool Busy() const { return busy_; }

    void BuildProject(bool RebuildAll);

    // The steps, public for tests and for the IDE's own commands.
    bool LocateCompiler();
    void CollectBuildModules();
    void EraseCodeImage();
    void WriteLinkerResponse();
    bool NeedsBuild(const TBuildModule &module) const;
    bool ParseListing(const std::string &Name, const std::string &FileExt, const std::string &SourceExt,
                      bool ParseLines, uint8_t Language);
    // The line number of a "***" line (-1 with ParseLines false); FileName
    // receives the file named in it (empty when none).
    static int ParseListingLine(const std::string &Line, uint8_t Language, std::string &FileName, bool ParseLines);
    // Runs one tool and reports what went wrong; false when the build fails.
    bool RunTool(const std::string &Program, const std::vector<std::string> &Arguments,
                 const std::string &WorkingFolder);
    // The environment a tool gets.
    std::vector<std::pair<std::string, std::string>> ToolEnvironment() const;

    // A file that one of the controls that choose where a tool writes names
    // in an option line: PRINT, OBJECT, PREPRINT, SRC, ERRORPRINT (and their
    // short forms) of the compilers and the assembler; PRINT of the linker.
    struct TNamedOutput {
        std::string Control; // as written, with its file: PRINT(..\OUT.LST)
        std::string File;    // the file as written, quotes removed
    };
    static std::vector<TNamedOutput> NamedOutputs(std::string_view options, bool linker);

    static std::vector<std::string> DefaultToolFolderCandidates();
    static std::filesystem::path DefaultBuildSettingsFile();

    // Whether the programs of a tool folder may run; the folder and its
    // programs are resolved here, once, and on Allowed ToolFolder and
    // ToolPrograms hold what was checked. Refused (and said): one inside the
    // project folder, one that another user could change, a program that
    // cannot be read. A folder that only the project names (not the user's
    // own candidates) runs once the user allowed its programs: asked, and
    // remembered by each program's identity (size, time, SHA-256), so that
    // a program changed or added since asks again; declined (said), the
    // build runs nothing.
    enum class TToolFolderVerdict { Allowed, Refused, Declined };
    TToolFolderVerdict CheckToolFolder(const std::string &folder, bool namedByProject);
    // What the settings remember of a program: its ConfirmedTool= line
    // (empty when it cannot be read; error says why).
    static std::string ToolIdentityLine(const std::filesystem::path &canonicalProgram, std::string *error);
    // Remembers the programs as allowed (their lines replace older ones).
    bool RememberTools(const std::vector<std::string> &identityLines, std::string *error) const;

private:
    void CompileModule(const TBuildModule &module);
    void LinkModules();
    void Group(uint8_t Kind, uint8_t Link, const std::string &FileName, const std::string &Text, uint16_t Number);
    void Item(uint8_t Kind, uint8_t Link, const std::string &FileName, int32_t Line, int32_t Column,
              const std::string &Text, uint16_t Number);
    void CloseGroup(bool Show);
    std::string Text(uint16_t number) const;
    std::string ProjectName() const; // the name part of the project file, upper case
    std::string ToolPath(const std::string &tool) const;
    // The outputs that the project's option lines name: refused when one
    // is an input, asked about (once) when some lie outside the project
    // folder; false when the build must not go on.
    bool CheckNamedOutputs();
    // Whether output is one of BuildInputs: then reported as an error of
    // the current group, and the build fails.
    bool RefuseOutput(const std::filesystem::path &output);

    TProject &project_;
    IMessageSink &sink_;
    TBuildHooks hooks_;
    bool busy_ = false;
    bool rebuildAll_ = false;
    bool groupHasError_ = false;
    std::filesystem::file_time_type newestInclude_ = std::filesystem::file_time_type::min();
};

} // namespace orlo
