/*
 * Keeps the open project: its settings, its module, include and watch lists, and the file they are
 * read from and written to. The lists are held newest first; saving composes them reversed, and
 * loading pushes each entry to the front, so the file keeps the order in which entries were added.
 * Changes set ProjectModified, and most call hooks that refresh the tree, the views or the debug
 * state. A stamp of the last file read or written lets ChangedOnDisk notice changes made by
 * others. Copying reads a project file from disk, then copies it and the files it names into
 * another folder, asking before it overwrites.
 */
#include "toolchain/project/Project.h"

#include "common/Reasons.h"

#include "common/MessageNumbers.h"
#include "common/TextCodec.h"
#include "common/Helpers.h"
#include "common/Messages.h"
#include "common/Platform.h"
#include "common/Prompt.h"

#include <system_error>

namespace orlo {

namespace fs = std::filesystem;

namespace {

// Appends '/' unless the text already ends in either separator, so names can be appended to the
// result directly.
std::string WithTrailingSlash(std::string dir)
{
    if (dir.empty() || (dir.back() != '/' && dir.back() != '\\'))
        dir += '/';
    return dir;
}

// Joins SplitPath's parts back together; an empty ext gives the bare name with no trailing dot.
std::string NameAndExt(const std::string &name, const std::string &ext) { return ext.empty() ? name : name + "." + ext; }

// The name without folder or extension, the form FindModuleLanguage compares.
std::string NamePart(const std::string &fileName) { return SplitPath(fileName).Name; }

} // namespace

// If the working folder cannot be read, StartDir falls back to "./". The editor fields are then
// copied from ProjectSettings as constructed.
TProject::TProject(IMessageSink &sink, TProjectHooks hooks) : sink_(sink), hooks_(std::move(hooks))
{
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    StartDir = ec ? std::string("./") : WithTrailingSlash(cwd.string());
    ApplyEditorSettings();
}

// Picks the catalogue text in the language the Chinese hook reports; without that hook, the
// non-Chinese text is used.
std::string TProject::Text(uint16_t number) const
{
    return GetMessageText(number, hooks_.Chinese ? hooks_.Chinese() : false);
}

void TProject::ErrorBox(const std::string &text) const { Prompt().Message(PromptKind::Error, "", text, BtnYes); }

// With Defaults false, the settings keep their values apart from what ResetAlwaysFields changes,
// and ProjectModified and the editor fields stay as they were. TakeFileData relies on this and
// replaces the settings right afterwards.
void TProject::ResetProject(bool Defaults)
{
    Modules.clear();
    Includes.clear();
    Watches.clear();
    if (Defaults) {
        LoadProjectDefaults(ProjectSettings);
        ProjectModified = false;
        ApplyEditorSettings();
    }
    ResetAlwaysFields(ProjectSettings);
    Call(hooks_.ClearDebugInfo);
    Call(hooks_.InitWGPins);
}

void TProject::ApplyEditorSettings()
{
    const TProjectSettings &s = ProjectSettings;
    FillUnusedCode = s.FillUnused != 0;
    FillCodeValue = s.FillValue;
    ListingEnabled = s.ListingFile != 0;
    ListingPaged = s.ListingPaged != 0;
    BackupOnSave = s.BackupOnSave != 0;
    // The editor divides by the tab size: a size outside its range is 8.
    uint8_t tab = (s.TabSize >= TabSizeMin && s.TabSize <= TabSizeMax) ? s.TabSize : 8;
    EditorTabSize = tab;
    EditorTabWidth = tab;
}

// Only the name and extension are kept; the folder is dropped, and the module is later looked up
// in the project folder. Example: "C:/src/main.asm" is stored as "main.asm" when FileKindOfExt
// knows the extension.
bool TProject::AddProjectModule(const std::string &Path)
{
    const auto [dir, name, ext] = SplitPath(Path);
    uint8_t language = FileKindOfExt(ext, false);
    std::string fileName = NameAndExt(name, ext);
    // The limit applies to the name in the files' code page; one that has no
    // form there or does not fit is refused, never cut.
    if (language == FileKindOther || !IsPlainProjectFileName(fileName) ||
        !EncodeFileTextField(fileName, ProjectFileNameCapacity)) {
        ErrorBox(Text(MsgModuleKind) + name + "." + ext);
        return false;
    }
    // Duplicates are matched by name regardless of letter case, so "Main.asm" and "MAIN.ASM" count
    // as one module.
    for (const auto &m : Modules)
        if (SameTextIgnoringCase(m.FileName, fileName)) {
            ErrorBox(Text(MsgModuleDuplicate) + fileName);
            return false;
        }
    TProjectModule m;
    m.FileName = fileName;
    m.Language = language;
    // New modules go to the front; SaveProjectFile writes the list reversed, so the file keeps the
    // order of adding.
    Modules.push_front(std::move(m));
    ProjectModified = true;
    // Adding a module marks the debug information stale; adding an include does not.
    Call(hooks_.DebugInfoStale);
    Call(hooks_.RefreshProjectTree);
    return true;
}

bool TProject::AddProjectInclude(const std::string &Path)
{
    const auto [dir, name, ext] = SplitPath(Path);
    std::string fileName = NameAndExt(name, ext);
    // Any extension is accepted for an include. The name checks match those for modules, but a
    // refused name reports a read error with the full path.
    if (!IsPlainProjectFileName(fileName) || !EncodeFileTextField(fileName, ProjectFileNameCapacity)) {
        ErrorBox(Text(MsgFileReadError) + Path);
        return false;
    }
    for (const auto &i : Includes)
        if (SameTextIgnoringCase(i.FileName, fileName)) {
            ErrorBox(Text(MsgIncludeDuplicate) + fileName);
            return false;
        }
    TProjectInclude inc;
    inc.FileName = fileName;
    Includes.push_front(std::move(inc));
    ProjectModified = true;
    Call(hooks_.RefreshProjectTree);
    return true;
}

// Matches by address, not by name, so Module must point into Modules. An unknown pointer changes
// nothing and leaves ProjectModified as it was.
void TProject::RemoveProjectModule(const TProjectModule *Module)
{
    for (auto it = Modules.begin(); it != Modules.end(); ++it)
        if (&*it == Module) {
            Modules.erase(it);
            ProjectModified = true;
            Call(hooks_.RefreshProjectTree);
            return;
        }
}

void TProject::RemoveProjectInclude(const TProjectInclude *Include)
{
    for (auto it = Includes.begin(); it != Includes.end(); ++it)
        if (&*it == Include) {
            Includes.erase(it);
            ProjectModified = true;
            Call(hooks_.RefreshProjectTree);
            return;
        }
}

// Returns the stored copy, which is the pointer RemoveProjectWatch expects.
TWatchItem *TProject::AddProjectWatch(const TWatchItem &Item)
{
    Watches.push_front(Item);
    ProjectModified = true;
    return &Watches.front();
}

void TProject::RemoveProjectWatch(const TWatchItem *Item)
{
    for (auto it = Watches.begin(); it != Watches.end(); ++it)
        if (&*it == Item) {
            Watches.erase(it);
            ProjectModified = true;
            return;
        }
}

// FoundModuleIndex becomes the 1-based position in Modules, counted from the front, or -1 when
// nothing matches. Example: with modules [b.asm, a.c], Name "A" gives index 2 and a.c's language.
// With no modules, only MainSourceName is tried and the index stays -1.
uint8_t TProject::FindModuleLanguage(const std::string &Name)
{
    FoundModuleIndex = -1;
    if (Modules.empty()) {
        if (!MainSourceName.empty() && SameTextIgnoringCase(NamePart(MainSourceName), Name))
            return MainSourceLanguage;
        return LanguageNone;
    }
    int position = 0;
    for (const auto &m : Modules) {
        ++position;
        if (SameTextIgnoringCase(NamePart(m.FileName), Name)) {
            FoundModuleIndex = position;
            return m.Language;
        }
    }
    return LanguageNone;
}

namespace {
// The path is made absolute and lexically normal, so "./x/../p.prj" and its full form compare
// equal. If absolute() fails, the path is normalised as given. Links are not followed.
std::string NormalPath(const std::string &path)
{
    std::error_code ec;
    const fs::path full = fs::absolute(fs::path(path), ec);
    return (ec ? fs::path(path) : full).lexically_normal().string();
}
} // namespace

// Remembers the file the project was last read from or written to, and its stamp; ChangedOnDisk
// compares against both.
void TProject::Stamp(const std::string &Path)
{
    StampedPath = NormalPath(Path);
    FileStamp = FileStampOf(Path);
}

// Returns false when nothing was stamped or for any other path, so only the project's own file is
// checked.
bool TProject::ChangedOnDisk(const std::string &Path) const
{
    if (StampedPath.empty() || NormalPath(Path) != StampedPath)
        return false;
    // A file deleted meanwhile loses nothing when it is written again.
    const TFileStamp now = FileStampOf(Path);
    return now.Exists && now != FileStamp;
}

// An empty path and an unmodified project both return false with no message; only a failed compose
// or write is reported.
bool TProject::SaveProjectFile(const std::string &Path)
{
    if (Path.empty() || !ProjectModified)
        return false;
    TProjectFileData data;
    data.Settings = ProjectSettings;
    // The reversed copies put the newest-first lists back into the order of adding; TakeFileData
    // reverses them again with push_front.
    data.Modules.assign(Modules.rbegin(), Modules.rend());
    data.Includes.assign(Includes.rbegin(), Includes.rend());
    data.Watches.assign(Watches.rbegin(), Watches.rend());
    bool written = false;
    std::string why;
    if (auto file = ComposeProjectFile(data, &why)) {
        written = WriteFileAtomic(Path, *file, &why);
    }
    // Cleared on success; on failure it holds the reason from composing or writing, which may be
    // empty.
    LastSaveError = written ? std::string() : why;
    if (written) {
        ProjectModified = false;
        ProjectClosed = false;
        // Stamping again after the write keeps ChangedOnDisk from reporting the project's own
        // save.
        Stamp(Path);
    } else {
        // A group of its own: the save commands start with empty messages.
        sink_.AddMessageGroup(MsgKindError, MsgLinkNote, "",
                              Text(MsgFileWriteError) + Path + (why.empty() ? "" : " (" + why + ")"), MsgFileWriteError);
    }
    // The tree is refreshed after a failed save as well.
    Call(hooks_.RefreshProjectTree);
    return written;
}

// Returns the bytes a save would write, composed the same way but without touching the disk, the
// flags or the messages. RestoreProjectImage takes them back.
std::optional<Bytes> TProject::ProjectFileImage(std::string *why) const
{
    TProjectFileData data;
    data.Settings = ProjectSettings;
    data.Modules.assign(Modules.rbegin(), Modules.rend());
    data.Includes.assign(Includes.rbegin(), Includes.rend());
    data.Watches.assign(Watches.rbegin(), Watches.rend());
    return ComposeProjectFile(data, why);
}

namespace {

// The parsed file's settings, modules, includes and watches as the
// project's (everything else reset), open, modified or not.
void TakeFileData(TProject &p, TProjectFileData &&data, bool modified)
{
    // ResetProject(false) empties the lists and clears the per-session state but keeps the
    // settings, which are overwritten just below.
    p.ResetProject(false);
    p.ProjectSettings = std::move(data.Settings);
    // push_front turns the file's order back into newest first.
    for (auto &m : data.Modules)
        p.Modules.push_front(std::move(m));
    for (auto &i : data.Includes)
        p.Includes.push_front(std::move(i));
    for (auto &w : data.Watches)
        p.Watches.push_front(std::move(w));
    p.ProjectModified = modified;
    p.ProjectClosed = false;
}

} // namespace

// A parse failure leaves the project as it was. The restored project counts as modified, because
// its contents need not match the file on disk. ProjectDir, ProjectFileName and the stamp are
// kept.
bool TProject::RestoreProjectImage(const Bytes &image, std::string *why)
{
    TProjectFileData data;
    if (!ParseProjectFile(image, data, why))
        return false;
    TakeFileData(*this, std::move(data), true);
    ApplyEditorSettings();
    Call(hooks_.DebugInfoStale);
    Call(hooks_.RebuildSfrList);
    Call(hooks_.ReinitMemoryViews);
    Call(hooks_.RefreshProjectTree);
    return true;
}

namespace {

// Reads and parses a project file; error says why it failed. io is set when
// the file could not be read at all (too large counts as unreadable).
bool ReadProjectFileData(const std::string &Path, TProjectFileData &data, std::string &error, bool &io)
{
    // io starts true, so every failure before the bytes are in hand counts as unreadable; only a
    // parse failure leaves it false.
    io = true;
    std::error_code ec;
    auto size = fs::file_size(Path, ec);
    if (ec) {
        error = ReasonText("cannot read the file");
        return false;
    }
    if (size > ProjectFileMaxSize) {
        error = ReasonText("the file is longer than 65535 bytes");
        return false;
    }
    Bytes file;
    if (!ReadFileBytes(Path, file, &error))
        return false;
    io = false;
    return ParseProjectFile(file, data, &error);
}

} // namespace

// A file that cannot be read returns at once. A file that reads but does not parse reports an
// error and keeps the current project's data, yet still refreshes the SFR list, the memory views
// and the tree, and may halt the target.
bool TProject::LoadProjectFile(const std::string &Path)
{
    if (Path.empty())
        return false;
    TProjectFileData data;
    bool io = false;
    bool ok = ReadProjectFileData(Path, data, LastLoadError, io);
    if (!ok)
        sink_.AddMessageItem(MsgKindError, MsgLinkNote, "", -1, -1,
                             Text(MsgFileReadError) + Path + (LastLoadError.empty() ? "" : ": " + LastLoadError),
                             MsgFileReadError);
    if (!ok && io)
        return false;
    if (ok) {
        LastLoadError.clear();
        TakeFileData(*this, std::move(data), false);
        // ProjectDir gets a trailing separator so file names can be joined to it; if absolute()
        // fails, the path as given is used.
        std::error_code ec;
        fs::path full = fs::absolute(fs::path(Path), ec);
        if (ec)
            full = fs::path(Path);
        ProjectDir = WithTrailingSlash(full.parent_path().string());
        ProjectFileName = full.filename().string();
        Stamp(Path);
        ApplyEditorSettings();
    }
    Call(hooks_.RebuildSfrList);
    Call(hooks_.ReinitMemoryViews);
    Call(hooks_.RefreshProjectTree);
    // The target is halted only when the PodInUse hook reports a pod in use, and only after a load
    // that got as far as reading the file.
    if (hooks_.PodInUse && hooks_.PodInUse())
        Call(hooks_.HaltTarget);
    return ok;
}

// Names are stored without a folder, so they are looked up in ProjectDir regardless of letter
// case.
fs::path TProject::ProjectFilePath(const std::string &name) const
{
    return FindFileIgnoringCase(fs::path(ProjectDir), name);
}

// Absolute names, empty names and an unset ProjectDir pass through unchanged. Otherwise the name
// is joined to ProjectDir without checking that the file exists. Example: "/p/" and "a.asm" give
// "/p/a.asm".
std::string TProject::InProjectFolder(const std::string &name) const
{
    if (name.empty() || ProjectDir.empty() || fs::path(name).is_absolute())
        return name;
    return (fs::path(ProjectDir) / name).string();
}

// A module or include that exists as a regular file in the project folder becomes an information
// item linked to it; otherwise it becomes an unlinked warning. Watches come last, and no group is
// added here.
void TProject::ReportProjectFiles()
{
    Call(hooks_.ClearTracer);
    Call(hooks_.ClearWatchTree);
    auto report = [&](const std::string &fileName, uint16_t number) {
        std::error_code ec;
        if (fs::is_regular_file(ProjectFilePath(fileName), ec))
            sink_.AddMessageItem(MsgKindInformation, MsgLinkFile, fileName, -1, -1, Text(number) + fileName, number);
        else
            sink_.AddMessageItem(MsgKindWarning, MsgLinkNote, "", -1, -1,
                                 Text(number) + fileName + Text(MsgNotExist), number);
    };
    for (const auto &m : Modules)
        report(m.FileName, MsgModule);
    for (const auto &i : Includes)
        report(i.FileName, MsgInclude);
    for (const auto &w : Watches)
        sink_.AddMessageItem(MsgKindInformation, MsgLinkWatch, "", -1, -1, Text(MsgWatch) + ": " + w.Expression,
                             MsgWatch);
}

// The lists are emptied but the settings kept. A real path is saved and then loaded, which sets
// ProjectDir, ProjectFileName and the stamp. SaveProjectFile writes only when ProjectModified is
// set, so if the project was unmodified before the reset, nothing is written and the result is
// false.
bool TProject::CreateProjectFile(const std::string &Path)
{
    ResetProject(false);
    ProjectClosed = false;
    bool written = false;
    // A project not yet saved has no file: nothing is written for it.
    if (Path == "Untitled") {
        ProjectFileName = "Untitled";
    } else {
        written = SaveProjectFile(Path);
        if (written)
            LoadProjectFile(Path);
    }
    Call(hooks_.DebugInfoStale);
    Call(hooks_.RefreshProjectTree);
    return written;
}

// An "Untitled" project counts only once it has a module or an include; watches or settings alone
// do not. An empty ProjectFileName never counts.
bool TProject::HasUnsavedChanges() const
{
    return ProjectModified && !ProjectFileName.empty() &&
           (ProjectFileName != "Untitled" || !Modules.empty() || !Includes.empty());
}

// True means the caller may go on: there were no changes, the user chose No, or the save
// succeeded. Cancel, a dismissed file dialog or a failed save give false.
bool TProject::QueryDropProject()
{
    if (!ProjectModified)
        return true;
    const std::string text = FillMessageText(Text(MsgHasChanged), ProjectFileName);
    PromptButton answer = Prompt().Message(PromptKind::Information, "", text, BtnYes | BtnNo | BtnCancel);
    if (answer == BtnNo)
        return true;
    if (answer != BtnYes)
        return false;
    std::string path = ProjectPath();
    // An untitled project has no path yet, so the user picks one.
    if (ProjectFileName == "Untitled" || ProjectFileName.empty()) {
        FileDialogRequest request;
        request.save = true;
        request.title = Text(MsgSaveProjectTitle);
        request.filter = Text(MsgProjectFilter);
        request.initialDir = ProjectDir.empty() ? StartDir : ProjectDir;
        request.defaultExt = ".PRJ";
        auto chosen = Prompt().File(request);
        if (!chosen)
            return false;
        path = *chosen;
    }
    return SaveProjectFile(path);
}

// Works from the project file on disk, not from the open project's lists. The project file, then
// each module, then each include, is copied from the project file's folder into dest.
bool TProject::CopyProjectFiles(const std::string &ProjectPath, const std::string &DestinationFolder)
{
    const std::string dest = WithTrailingSlash(TrimTrailingBlanks(DestinationFolder));

    sink_.AddMessageGroup(MsgKindInformation, MsgLinkProject, Text(MsgProject),
                          Text(MsgCopyProject) + " " + ProjectPath + " ==> " + dest, MsgCopyProject);

    // Copying the open project while it has unsaved changes: offer to save
    // them first, so that the copy holds them.
    std::error_code ec;
    // If either path is missing, equivalent sets ec and returns false, so no save is offered.
    if (ProjectModified && !ProjectDir.empty() && fs::equivalent(fs::path(ProjectPath), fs::path(this->ProjectPath()), ec) &&
        !QueryDropProject()) {
        sink_.AddMessageItem(MsgKindError, MsgLinkProject, Text(MsgProject), -1, -1,
                             "<" + Text(MsgUserCanceled) + ">", MsgUserCanceled);
        return false;
    }

    TProjectFileData data;
    bool io = false;
    std::string error;
    if (!ReadProjectFileData(ProjectPath, data, error, io)) {
        LastLoadError = error;
        sink_.AddMessageItem(MsgKindError, MsgLinkProject, Text(MsgProject), -1, -1,
                             Text(MsgFileReadError) + ProjectPath + (error.empty() ? "" : ": " + error),
                             MsgFileReadError);
        return false;
    }

    // One progress step per file: the project file plus each module and include.
    if (hooks_.StartProgress)
        hooks_.StartProgress(Text(MsgCopyingProject), int(data.Modules.size() + data.Includes.size() + 1));

    std::error_code aec;
    fs::path projectFile = fs::absolute(fs::path(ProjectPath), aec);
    if (aec)
        projectFile = fs::path(ProjectPath);
    fs::path sourceFolder = projectFile.parent_path();

    std::vector<std::string> files;
    files.push_back(projectFile.filename().string());
    for (const auto &m : data.Modules)
        files.push_back(m.FileName);
    for (const auto &i : data.Includes)
        files.push_back(i.FileName);

    // overwriteAll and cancelled carry over from file to file. All answers for the remaining
    // files, and Cancel stops the loop while still returning success; a failed copy stops it with
    // false.
    bool overwriteAll = false, cancelled = false, ok = true;
    for (const auto &f : files) {
        if (!CopyProjectFile(sourceFolder, f, dest, overwriteAll, cancelled)) {
            ok = false;
            break;
        }
        if (cancelled)
            break;
    }
    Call(hooks_.ClearProgress);
    return ok;
}

// The destination takes the name as found on disk, so the source file's letter case is kept. Only
// a failed read or write returns false. Cancel and No both return true, and Cancelled tells them
// apart.
bool TProject::CopyProjectFile(const fs::path &SourceFolder, const std::string &FileName,
                               const std::string &DestinationFolder, bool &OverwriteAll, bool &Cancelled)
{
    fs::path source = FindFileIgnoringCase(SourceFolder, FileName);
    std::string diskName = source.filename().string();
    fs::path destination = fs::path(DestinationFolder) / diskName;
    std::string sourceText = WithTrailingSlash(SourceFolder.string()) + diskName;
    std::string copyText = Text(MsgCopyFile) + sourceText + " ==> " + destination.string();
    std::error_code ec;
    if (!OverwriteAll && fs::exists(destination, ec)) {
        PromptButton answer = Prompt().Message(PromptKind::Confirmation, "",
                                               Text(MsgOverwrite) + destination.string(),
                                               BtnYes | BtnNo | BtnCancel | BtnAll);
        if (answer == BtnCancel) {
            sink_.AddMessageItem(MsgKindError, MsgLinkFile, FileName, -1, -1, "<" + Text(MsgUserCanceled) + ">",
                                 MsgUserCanceled);
            Cancelled = true;
            return true;
        }
        if (answer == BtnNo) {
            sink_.AddMessageItem(MsgKindWarning, MsgLinkFile, "", -1, -1,
                                 copyText + " <" + Text(MsgUserCanceled) + ">", MsgCopyFile);
            Call(hooks_.StepProgress);
            return true;
        }
        if (answer == BtnAll)
            OverwriteAll = true;
    }
    bool copied = false;
    std::string why;
    std::error_code eq;
    if (fs::exists(destination, eq) && fs::equivalent(source, destination, eq)) {
        // The destination is the source itself: it already holds the file.
        copied = true;
    } else {
        Bytes content;
        // The write is skipped after a failed read, and why holds the reason from whichever step
        // failed.
        copied = ReadFileBytes(source, content, &why) && WriteFileAtomic(destination, content, &why);
    }
    if (copied)
        sink_.AddMessageItem(MsgKindInformation, MsgLinkFile, "", -1, -1, copyText, MsgCopyFile);
    else
        sink_.AddMessageItem(MsgKindError, MsgLinkFile, "", -1, -1,
                             copyText + " <" + Text(MsgCopyError) + why + ">", MsgCopyFile);
    Call(hooks_.StepProgress);
    return copied;
}

} // namespace orlo
