#pragma once
// The IDE's build commands without a window: Make, Build all and Load OMF
// run the build driver (builder/) with the IDE's steps around it: the
// sources saved, the built-in assembler's program or the linked program's
// debug information loaded into the debugging session's code image and
// line tables, the program downloaded and the target reset, and the result
// told in the message list. Load OMF is remembered: the rebuild before a run
// loads the same file again. The program's download lives here with its
// report, for the connect's and Load object as' downloads too.
//
// What a build needs of the main window (saving the sources, the connect
// and reset commands, what the windows show) comes through IBuildWindow;
// messages go to the message list and questions through Prompt().
#include "debuginfo/expr/WatchTree.h"
#include "toolchain/asm/Assembler.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orlo {

class TAssembler;
class TDebugInfo;
class TIdeDebug;
class TMessageList;
class TObjectFiles;
class TProject;
struct TDebugProject;

class IBuildWindow {
public:
    virtual ~IBuildWindow() = default;
    virtual bool Chinese() const = 0;
    // The File menu's Save all (untitled windows get a name, the project
    // and its desktop file are written too): false when a source was left
    // unsaved, each in unsaved with why (the write's error; empty when the
    // user chose).
    virtual bool SaveAllFiles(std::vector<std::pair<std::string, std::string>> &unsaved) = 0;
    // The file of the active source window; empty when there is none.
    virtual std::string ActiveSourceFile() const = 0;
    // The connect command: the options dialog whose OK connects again.
    virtual void ConnectCommand() = 0;
    // The options command runs (its dialog and the connect after it): a
    // build inside it offers no connect of its own.
    virtual bool OptionsCommandRunning() const = 0;
    // The reset command after the download: the reset's stop shows the PC
    // even where no source line holds it.
    virtual void ResetAfterDownload() = 0;
    // A build that failed after its reset shows no execution point.
    virtual void ClearExecutionPoint() = 0;
    // The chip's register names for the built-in assembler to predefine.
    virtual std::vector<TAsmPredefinedSymbol> RegisterSymbols() = 0;
    // The object files of the session's images (the HEX and BIN outputs).
    virtual TObjectFiles &ObjectFiles() = 0;
    // The tracer's frames belong to the old code.
    virtual void ClearTracer() = 0;
    // Before a build: the editors' error and execution-point marks go.
    virtual void ClearEditorMarks() = 0;
    virtual void SetMakeEnabled(bool on) = 0;
    virtual void ResetDasmWindow() = 0;
    // The disassembly's range: the code of the program loaded.
    virtual void CodeRangeLoaded(uint16_t low, uint16_t high) = 0;
    // The debug information was replaced (the watch window's symbols).
    virtual void SymbolTreeChanged() = 0;
    virtual void RefreshMessageTree() = 0;
    // The message window comes to the front.
    virtual void ShowMessageWindow() = 0;
    // The status bar's line for a while; empty: its line goes.
    virtual void ShowStatus(const std::string &text) = 0;
    // The watches whose memory the user set by hand that their variable no
    // longer lies in.
    virtual std::vector<TWatchSpaceMismatch> WatchSpaceMismatches() = 0;
    // The breakpoints to the new line tables' addresses.
    virtual void RefreshBreakAddresses() = 0;
    virtual void RefreshProjectTree() = 0;
};

class TIdeBuild {
public:
    TIdeBuild(IBuildWindow &window, TProject &project, TMessageList &messages, TAssembler &assembler,
              TDebugInfo &debugInfo, TIdeDebug &debug);

    enum class TKind { Make, BuildAll, LoadOmf };
    // The build of kind: the sources saved, the project built (or the OMF
    // file's debug information loaded), the program downloaded and the
    // target reset; a second build while one runs returns at once.
    void Build(TKind kind);
    // The Make command: the project built; the source-edited mark goes
    // once its debug information is loaded.
    void Make();
    // The rebuild before a run (the debug information gone after an option
    // change, or sources edited): a program whose debug information came
    // from Load OMF is loaded again from that file; the project's outside
    // compiler never built it.
    void Rebuild();
    bool Building() const { return building_; }
    // The compilers' settings changed (the options dialog): the next Make
    // compiles every module again, not only those whose source is newer
    // than their object file.
    void ToolSettingsChanged() { toolSettingsChanged_ = true; }
    // Run whenever the debug information is cleared: the flags that tie the
    // target to the last build (built-in assembler, source edited, rebuild
    // pending, debug started) and the line tables of that build.
    void ClearBuildFlags();
    // The program and its debug information came from Load OMF: built
    // outside, so no build of this program follows an edit.
    bool OmfSession() const;
    // In such a session: whether a source (modified, its window has unsaved
    // edits) no longer matches the loaded debug information, its window
    // edited or the file written after the object file was. The first time
    // for each file after a load, the message window says so and how to
    // rebuild and reload.
    bool SourceMismatch(const std::string &file, bool modified);
    // Downloads the program's code range into the chip; a failure or a
    // warning comes under a "Downloading program..." line of its own in the
    // message list. False when the download failed. A reconnect's
    // download (again) says under that line what it did when it succeeds
    // too: the chip was programmed again with the loaded program.
    bool DownloadProgram(uint16_t start, uint32_t length, bool again = false);

    // No output goes over the layout file either (a link at an output's
    // name may lead to it).
    std::filesystem::path LayoutFileName;

private:
    std::string Text(uint16_t number) const;
    // With the pod's link down: the connect command (its caption says why,
    // its OK connects). False where it is not offered (the simulator, a
    // link up, a request running, the options command open).
    bool OfferReconnect();
    // The line a reconnect's download adds: the code range it programmed.
    std::string ReconnectDownloadText(uint16_t start, uint32_t length) const;
    // Why the build's download of the program failed, for its message.
    std::string DownloadFailureText();
    // The built-in assembler on the project's source into the code image.
    bool Assemble(const std::string &path, uint16_t &low, uint16_t &high, std::vector<std::string> &read);
    // The linked program's (or the OMF file's) debug information.
    bool LoadDebugInfo(TKind kind, uint16_t &low, uint16_t &high, std::vector<std::string> &read);
    // The built-in assembler's options from the project and the chip.
    void PrepareAssembler();
    // After a good assembly: its scopes and symbols loaded, the watch
    // window's symbol tree built, the files it read in the project.
    void AssemblerSymbolsLoaded(const std::string &mainSourcePath);
    // Load OMF's object: the project's (named after it, without an
    // extension) when it exists, else the file the user picks, filtered to
    // OMF files; the expected one when the choice is cancelled.
    std::filesystem::path OmfFileToLoad(const TDebugProject &project);
    // The line tables of a build are in place: the reset and the run
    // commands that follow inside the build see them.
    void BuildLoaded(bool ok, bool builtinAsm);
    // Warns of user watches whose memory set by hand is not the one their
    // variable lies in after a build.
    void ReportWatchSpaces();
    // What a build that ended tells: the status line, the message window.
    void ReportResult(TKind kind, bool failed, bool debugInfoLoaded, bool downloadFailed, bool outputFailed);

    IBuildWindow &window_;
    TProject &project_;
    TMessageList &messages_;
    TAssembler &assembler_;
    TDebugInfo &debugInfo_;
    TIdeDebug &debug_;
    bool building_ = false;
    bool toolSettingsChanged_ = false;
    // The outputs outside the project folder that the user allowed the
    // project's tool options to write: asked once in a session.
    std::vector<std::string> allowedOutsideOutputs_;
    // The OMF file that Load OMF last loaded, and for which project: the
    // rebuild before a run loads it again instead of building.
    std::filesystem::path omfLoaded_;
    std::string omfProject_;
    // The sources whose mismatch the message window has told since the
    // last load.
    std::vector<std::string> mismatchTold_;
    bool reloadingOmf_ = false;
};

} // namespace orlo
