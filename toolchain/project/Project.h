#pragma once
// The project: one TProjectSettings record plus three lists (source
// modules, include files, project watches), the project file, and the
// operations on them. One TProject object is the project state of a program;
// tests create fresh ones.
//
// Lists are newest first (additions go to the front); the project file keeps
// them oldest first. Module and include names are plain file names inside
// ProjectDir.
//
// The project core's public interface: this header (TProject with
// ProjectSettings, ProjectDir, ProjectFileName, ProjectModified,
// MainSourceName, EditorTabSize, LoadProjectFile, AddProjectWatch,
// ReportProjectFiles, ApplyEditorSettings, FindModuleLanguage),
// ChipModels.h (ChipModelTable, ChipName), ProjectSettings.h
// (TProjectSettings), WatchItem.h (TWatchItem), MessageSink.h (where
// outcomes are reported) and toolchain/hex/ObjectFiles.h (HEX and binary
// files).
#include "common/Platform.h"
#include "podproto/ChipModels.h"
#include "toolchain/project/MessageSink.h"
#include "toolchain/project/ProjectFile.h"
#include "toolchain/project/ProjectSettings.h"
#include "toolchain/project/WatchItem.h"

#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <string>

namespace orlo {

// What the project asks of the rest of the program. Every hook may be left
// empty (nothing happens; PodInUse and Chinese then answer false).
struct TProjectHooks {
    std::function<bool()> Chinese;            // the language flag of the desktop settings
    std::function<void()> ClearDebugInfo;     // clears the debug information and its code ranges
    std::function<void()> DebugInfoStale;     // DebugInfoLoaded := 0
    std::function<void()> InitWGPins;         // resets the signal generator's pin settings
    std::function<void()> RebuildSfrList;
    std::function<void()> ReinitMemoryViews;
    std::function<bool()> PodInUse;           // the pod is in use (not the simulator)
    std::function<void()> HaltTarget;         // stops the target into its monitor
    std::function<void()> RefreshProjectTree;
    std::function<void()> ClearTracer;        // empties the tracer's frame count and view
    std::function<void()> ClearWatchTree;
    std::function<void(const std::string &caption, int maximum)> StartProgress;
    std::function<void()> StepProgress;
    std::function<void()> ClearProgress;
};

class TProject {
public:
    explicit TProject(IMessageSink &sink, TProjectHooks hooks = {});
    // Where the project's reports go (the message window).
    IMessageSink &Messages() const { return sink_; }

    TProjectSettings ProjectSettings = DefaultProjectSettings();
    std::list<TProjectModule> Modules;   // newest first
    std::list<TProjectInclude> Includes; // newest first
    std::list<TWatchItem> Watches;       // newest first

    std::string ProjectDir;                  // folder of the project file, with a trailing '/'
    std::string ProjectFileName = "Untitled"; // name of the project file without folder
    std::string StartDir;                    // the IDE's start folder, with a trailing '/'
    bool ProjectModified = false;
    // Set when the project is closed: its lists are empty while its name
    // stays, and nothing is written for it (its files keep what they hold)
    // until it is saved again or another project is read or made.
    bool ProjectClosed = false;
    // The single source built without a project (empty otherwise) and its
    // language; recorded by the build preparation.
    std::string MainSourceName;
    uint8_t MainSourceLanguage = LanguageNone;
    // 1-based position of the module found by the last FindModuleLanguage,
    // -1 when none.
    int FoundModuleIndex = -1;
    // Why the last LoadProjectFile or copy read failed (for logs and tools).
    std::string LastLoadError;
    // Why the last SaveProjectFile wrote nothing (empty after a good save).
    std::string LastSaveError;
    // The project file as this program last read or wrote it.
    std::string StampedPath;
    TFileStamp FileStamp;
    // Whether the file at Path is the one last read or written here and has
    // changed on disk since (another program wrote it): a save over it asks
    // first.
    bool ChangedOnDisk(const std::string &Path) const;

    // Working copies of the editor and fill settings (ApplyEditorSettings).
    bool FillUnusedCode = false;
    uint8_t FillCodeValue = 255;
    bool ListingEnabled = false;
    bool ListingPaged = false;
    bool BackupOnSave = false;
    uint8_t EditorTabSize = 8;
    uint8_t EditorTabWidth = 8;

    // Empties the three lists. With Defaults: loads the record's defaults,
    // clears ProjectModified and applies the editor settings. Always: the
    // reset-always fields, the debug information, the generator's pins.
    void ResetProject(bool Defaults);
    void ApplyEditorSettings();

    // Adds a module by path (only its name and extension are kept). PLM, C
    // and ASM give the language; another extension is message 103, a name
    // already listed (letter case ignored) message 104; both in an error box.
    bool AddProjectModule(const std::string &Path);
    // The same for include files (no extension test; duplicate: message 105).
    bool AddProjectInclude(const std::string &Path);
    void RemoveProjectModule(const TProjectModule *Module);
    void RemoveProjectInclude(const TProjectInclude *Include);
    // Puts a copy of Item at the front of the watch list; returns the copy.
    TWatchItem *AddProjectWatch(const TWatchItem &Item);
    void RemoveProjectWatch(const TWatchItem *Item);
    int CountProjectModules() const { return int(Modules.size()); }
    int CountIncludeFiles() const { return int(Includes.size()); }
    // Language of the first module whose name (without extension) equals
    // Name ignoring case; 8 when none. With no modules, the main source of
    // a one-file build is compared instead.
    uint8_t FindModuleLanguage(const std::string &Name);

    // Writes the project file whole (only when ProjectModified is set);
    // true when written. A file that would pass 65535 bytes is not written.
    bool SaveProjectFile(const std::string &Path);
    // Reads a project file. A file that cannot be read, is damaged or holds
    // unusable values is reported (message 102) and changes nothing.
    bool LoadProjectFile(const std::string &Path);
    // Lists the opened project's files into the current message group.
    void ReportProjectFiles();
    // A new project at Path with the current settings and empty lists.
    // "Untitled" (a project not yet saved) writes no file.
    bool CreateProjectFile(const std::string &Path);
    // Copies the project file, its modules and includes into
    // DestinationFolder, asking before a file is overwritten.
    bool CopyProjectFiles(const std::string &ProjectPath, const std::string &DestinationFolder);

    // The project file's bytes as a save would write them (nothing, with
    // why, when they would not fit).
    std::optional<Bytes> ProjectFileImage(std::string *why = nullptr) const;
    // Takes a project file's bytes (a recovery copy) as the project's
    // content, changed and in no file yet; the name and folder stay. A copy
    // that does not parse changes nothing (false, with why).
    bool RestoreProjectImage(const Bytes &image, std::string *why = nullptr);

    // Changes that no file holds: a modified project with a file name, or
    // one never saved that holds files (a closed one holds none).
    bool HasUnsavedChanges() const;

    // Before a modified project is dropped (close, new, open): asks whether
    // to save it (message 798; Yes, No, Cancel). Yes saves (a project not
    // yet saved asks for its file first). True when the caller may go on.
    bool QueryDropProject();

    // The full path of the project file (ProjectDir + ProjectFileName).
    std::string ProjectPath() const { return ProjectDir + ProjectFileName; }
    // The path of a module or include name inside the project folder, as
    // found on disk (letter case ignored when the exact name is absent).
    std::filesystem::path ProjectFilePath(const std::string &name) const;
    // A file name the user gave (an output or input file, a folder and mask):
    // a relative one lies in the project's folder, whatever the process's
    // current folder; an absolute or empty one stays as it is.
    std::string InProjectFolder(const std::string &name) const;

    std::string Text(uint16_t number) const;

private:
    bool CopyProjectFile(const std::filesystem::path &SourceFolder, const std::string &FileName,
                         const std::string &DestinationFolder, bool &OverwriteAll, bool &Cancelled);
    void Call(const std::function<void()> &f) const
    {
        if (f)
            f();
    }
    void ErrorBox(const std::string &text) const;
    // Records the stamp of the project file at Path (read or written).
    void Stamp(const std::string &Path);

    IMessageSink &sink_;
    TProjectHooks hooks_;
};


} // namespace orlo
