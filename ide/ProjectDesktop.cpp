#include "ide/ProjectDesktop.h"

#include "common/AtomicFile.h"
#include "common/Helpers.h"
#include "common/LeftBackups.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "common/Reasons.h"
#include "ide/CommonState.h"
#include "ide/MessageList.h"
#include "toolchain/project/Project.h"
#include "toolchain/project/ProjectFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace orlo {

TProjectDesktop::TProjectDesktop(TMessageList &messages, TCommonState &common) : messages_(messages), common_(common)
{
}

TProjectDesktop::~TProjectDesktop() { ReleaseProject(); }

namespace {

// The whole path of a file (links in its folders followed).
std::string WholePath(const std::string &path)
{
    std::error_code ec;
    return std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec).string();
}

bool SamePath(const std::string &a, const std::string &b) { return WholePath(a) == WholePath(b); }

// The lock file that marks a project open in a session: in the user's
// runtime folder, named by the project file's whole path.
std::filesystem::path ProjectLockName(const std::string &projectPath)
{
    const std::filesystem::path run = UserRuntimeDir();
    if (run.empty())
        return {};
    const std::filesystem::path dir = run / "open-projects";
    ::mkdir(dir.c_str(), 0700);
    const std::string whole = WholePath(projectPath);
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : whole)
        hash = (hash ^ c) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.lock", static_cast<unsigned long long>(hash));
    return dir / name;
}

// Whether two breakpoints are the same one (its state and address may
// differ): a source line, or an address.
bool SameBreak(const TBreakRec &a, const TBreakRec &b)
{
    return a.FileName == b.FileName && (a.FileName.empty() ? a.Address == b.Address : a.Line == b.Line);
}

bool SameBook(const TBookRec &a, const TBookRec &b) { return a.FileName == b.FileName && a.Mark == b.Mark; }

bool SameWindow(const TEditorWindowEntry &a, const TEditorWindowEntry &b) { return a.FileName == b.FileName; }

// Adds to ours each record of theirs that neither base nor ours has (one
// that the other session added); the count added.
template <typename T, typename Same>
size_t AddTheirs(std::vector<T> &ours, const std::vector<T> &theirs, const std::vector<T> &base, Same same, bool front)
{
    std::vector<T> added;
    for (const T &t : theirs) {
        auto is = [&](const T &x) { return same(x, t); };
        if (std::none_of(base.begin(), base.end(), is) && std::none_of(ours.begin(), ours.end(), is) &&
            std::none_of(added.begin(), added.end(), is))
            added.push_back(t);
    }
    ours.insert(front ? ours.begin() : ours.end(), added.begin(), added.end());
    return added.size();
}

} // namespace

bool TProjectDesktop::TakeProject(const std::string &projectPath, std::string &other)
{
    const std::filesystem::path name = ProjectLockName(projectPath);
    if (name.empty())
        return true; // nowhere to mark it: nothing is told
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char pid[32] = {};
        const ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
        other = n > 0 ? std::string(pid, size_t(n)) : std::string("?");
        while (!other.empty() && (other.back() == '\n' || other.back() == ' '))
            other.pop_back();
        ::close(fd);
        return false;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != ssize_t(pid.size())) {
        // The mark holds without the number: another session names it "?".
    }
    lockFd_ = fd;
    takenPath_ = projectPath;
    return true;
}

void TProjectDesktop::ReleaseProject()
{
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
    takenPath_.clear();
}

size_t TProjectDesktop::MergeOtherSession(const std::string &name, TDesktopData &data) const
{
    std::vector<uint8_t> bytes;
    TDesktopData theirs;
    bool headerOk = false;
    std::string error;
    std::vector<std::string> dropped;
    if (!ReadFileBytes(name, bytes, &error, IdeFileLimit) || !ParseDesktopFile(bytes, theirs, headerOk, error, dropped) ||
        !headerOk)
        return 0;
    return AddTheirs(data.Breaks, theirs.Breaks, base_.Breaks, SameBreak, false) +
           AddTheirs(data.Books, theirs.Books, base_.Books, SameBook, false) +
           AddTheirs(data.Windows, theirs.Windows, base_.Windows, SameWindow, true);
}

std::string TProjectDesktop::Text(uint16_t number) const
{
    return GetMessageText(number, common_.DesktopSettings.Chinese != 0);
}

std::string TProjectDesktop::FolderFor(const TProject &project, std::string &why) const
{
    if (readProject_.empty() || project.ProjectPath() != readProject_)
        return project.ProjectDir;
    auto isReadFolder = [&](const std::string &folder) {
        struct stat st{};
        return ::stat(folder.empty() ? "." : folder.c_str(), &st) == 0 && uint64_t(st.st_dev) == readDevice_ &&
               uint64_t(st.st_ino) == readInode_;
    };
    if (isReadFolder(project.ProjectDir))
        return project.ProjectDir;
    // A link on the way was switched to another folder since the read:
    // the desktop file goes where the project came from, never into the
    // project the link leads to now.
    if (isReadFolder(readFolder_))
        return readFolder_ + "/";
    why = ReasonText("the project folder %s is no longer the folder the project was opened from",
                     project.ProjectDir);
    return {};
}

bool TProjectDesktop::Write(const TProject &project, TDesktopData data, bool frontMaximised, std::string *failure)
{
    // A project never saved has no file that a desktop file would go with;
    // a closed one keeps the desktop file its close wrote.
    if (project.ProjectClosed || project.ProjectDir.empty() || project.ProjectFileName.empty() ||
        project.ProjectFileName == "Untitled" || !IsRegularFile(project.ProjectPath()))
        return true;
    data.Settings = common_.DesktopSettings;
    data.Settings.ProjectPath = project.ProjectPath();
    data.Settings.TraceDepth = common_.TraceDepth;
    data.Project = project.ProjectSettings;
    // Windows whose file could not be read at the start (a folder that
    // cannot be read) stay in the file for a start that can read them.
    for (const TEditorWindowEntry &e : UnreadWindows)
        if (std::none_of(data.Windows.begin(), data.Windows.end(),
                         [&](const auto &w) { return w.FileName == e.FileName; }))
            data.Windows.insert(data.Windows.begin(), e);
    // The folder the project was read from, also when the name it was
    // reached by now leads elsewhere (FolderFor).
    std::string folderError;
    const std::string folder = FolderFor(project, folderError);
    const std::string name = DesktopFileName(folder.empty() ? project.ProjectDir : folder, project.ProjectFileName);
    if (readOnly_ && SamePath(project.ProjectPath(), readOnlyPath_)) {
        // Left to the session that has the project open, as the user chose.
        messages_.AddMessageGroup(MsgKindWarning, MsgLinkNone, name, Text(MsgDesktopLeftToOther));
        messages_.CloseMessageGroup(false);
        return true;
    }
    // Written by another session since this one read or wrote it: what
    // that one added is kept.
    size_t merged = 0;
    if (name == baseName_)
        if (const TFileStamp now = FileStampOf(name); now.Exists && now != baseStamp_)
            merged = MergeOtherSession(name, data);
    // The last entry says whether the windows come back maximised.
    if (frontMaximised && !data.Windows.empty())
        data.Windows.back().WindowState = 2;
    Bytes out;
    std::string error = folderError;
    if (folder.empty() || !ComposeDesktopFile(data, out, error) ||
        !WriteGeneratedFile(name, out, &error, TFileFlush::Durable)) {
        messages_.AddMessageGroup(MsgKindError, MsgLinkNone, name, Text(MsgDesktopFileNotWritten));
        messages_.AddMessageItem(MsgKindError, MsgLinkNone, "", -1, -1, error);
        messages_.CloseMessageGroup(true);
        if (failure)
            *failure = error.find(name) != std::string::npos ? error : name + ": " + error;
        return false;
    }
    baseName_ = name;
    baseStamp_ = FileStampOf(name);
    base_ = std::move(data);
    if (merged) {
        messages_.AddMessageGroup(MsgKindWarning, MsgLinkNone, name,
                                  FillMessageText(Text(MsgDesktopMerged), std::to_string(merged)));
        messages_.CloseMessageGroup(false);
    }
    return true;
}

bool AskAboutOutsideFiles(const std::string &intro, const std::vector<std::string> &lines, const std::string &open,
                          const std::string &keep)
{
    std::string text = intro;
    for (const std::string &line : lines)
        text += "\n" + line;
    return Prompt().Ask(PromptKind::Warning, "", text, {open, keep}, 1) == 0;
}

TDesktopRead TProjectDesktop::Read(const std::string &projectPath, const std::vector<std::string> &asked)
{
    TDesktopRead r;
    // The entries kept belong to the project read before.
    UnreadWindows.clear();
    const bool chinese = common_.DesktopSettings.Chinese != 0;
    // (Every project is read after this: what a cut save of the project
    // file left is offered back first, as for its desktop file below.)
    OfferLeftBackups(projectPath, chinese, ProjectFileMaxSize);
    const std::filesystem::path p(projectPath);
    const std::string name = DesktopFileName(p.parent_path().empty() ? "" : p.parent_path().string() + "/",
                                             p.filename().string());
    // Another session with the project open: asked once, at its open here.
    // (A project without a file yet is nobody else's.)
    if (takenPath_.empty() || !SamePath(projectPath, takenPath_)) {
        ReleaseProject();
        readOnly_ = false;
        std::string other;
        if (IsRegularFile(projectPath) && !TakeProject(projectPath, other)) {
            readOnly_ = Prompt().Ask(PromptKind::Warning, "",
                                     FillMessageText(Text(MsgProjectOpenElsewhere), other) + projectPath,
                                     {Text(MsgGoOn), Text(MsgReadOnly)}, 1) == 1;
            readOnlyPath_ = projectPath;
        }
    }
    baseName_ = name;
    baseStamp_ = FileStampOf(name);
    base_ = {};
    // The folder as it is now, for the writes to come (FolderFor).
    {
        const std::filesystem::path folder = p.parent_path().empty() ? std::filesystem::path(".") : p.parent_path();
        struct stat st{};
        std::error_code ec;
        const std::filesystem::path resolved = std::filesystem::canonical(folder, ec);
        readProject_.clear();
        if (!ec && ::stat(resolved.c_str(), &st) == 0) {
            readProject_ = projectPath;
            readFolder_ = resolved.string();
            readDevice_ = uint64_t(st.st_dev);
            readInode_ = uint64_t(st.st_ino);
        }
    }
    if (!PathMayExist(name))
        return r;
    TDesktopData &d = r.Data;
    bool headerOk = false;
    std::string error, why;
    std::vector<std::string> dropped;
    std::vector<uint8_t> bytes;
    OfferLeftBackups(name, chinese, IdeFileLimit);
    if (!ReadFileBytes(name, bytes, &why) || !ParseDesktopFile(bytes, d, headerOk, error, dropped)) {
        messages_.AddMessageGroup(MsgKindWarning, MsgLinkNone, name, Text(MsgDesktopFileNotRead));
        messages_.AddMessageItem(MsgKindWarning, MsgLinkNone, "", -1, -1, why.empty() ? error : why);
        messages_.CloseMessageGroup(false);
        r.Result = TDesktopRead::TResult::NotRead;
        return r;
    }
    if (!headerOk) {
        r.Result = TDesktopRead::TResult::OtherHeader;
        return r;
    }
    r.Result = TDesktopRead::TResult::Read;
    base_ = d;
    // The mode stays the one the program runs in.
    const uint8_t simulator = common_.DesktopSettings.Simulator;
    common_.DesktopSettings = d.Settings;
    common_.DesktopSettings.Simulator = simulator;
    common_.TraceDepth = uint16_t(d.Settings.TraceDepth);
    if (!dropped.empty()) {
        messages_.AddMessageGroup(MsgKindWarning, MsgLinkNone, name, Text(MsgDesktopFileRecordsDropped));
        for (const auto &s : dropped)
            messages_.AddMessageItem(MsgKindWarning, MsgLinkNone, "", -1, -1, s);
        messages_.CloseMessageGroup(false);
    }
    // Address breakpoints (no file) all; the others and the bookmarks only
    // where their file may be there.
    std::erase_if(d.Breaks, [](const TBreakRec &b) { return !b.FileName.empty() && !PathMayExist(b.FileName); });
    std::erase_if(d.Books, [](const TBookRec &b) { return !PathMayExist(b.FileName); });
    r.Maximised = !d.Windows.empty() && d.Windows.back().WindowState == 2;
    // A desktop file comes with the project, from whoever sent it: the
    // windows it opens on files outside the project's folder (links
    // followed), where a typed edit and F2 (or its backup) would write,
    // open only when the user says so, asked once for them all.
    const std::filesystem::path projectFolder = p.parent_path().empty() ? std::filesystem::path(".") : p.parent_path();
    auto askedAlready = [&asked](const std::string &file) {
        return std::any_of(asked.begin(), asked.end(), [&file](const std::string &a) {
            return std::filesystem::path(a).lexically_normal() == std::filesystem::path(file).lexically_normal();
        });
    };
    for (const auto &e : d.Windows)
        if (IsRegularFile(e.FileName) && !LiesInFolder(e.FileName, projectFolder) && !askedAlready(e.FileName) &&
            std::find(r.Outside.begin(), r.Outside.end(), e.FileName) == r.Outside.end())
            r.Outside.push_back(e.FileName);
    if (!r.Outside.empty())
        r.OpenOutside = AskAboutOutsideFiles(Text(MsgDesktopOpensOutside), r.Outside, Text(MsgOpenOutsideFiles),
                                             Text(MsgOnlyInProjectFolder));
    return r;
}

bool TProjectDesktop::OpenWindow(const TDesktopRead &read, const TEditorWindowEntry &entry)
{
    if (!IsRegularFile(entry.FileName)) {
        // A file that may be there (a folder that cannot be read, a
        // looping link): the real reason, and the entry is kept.
        std::error_code ec;
        (void)std::filesystem::status(entry.FileName, ec);
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
            Prompt().Message(PromptKind::Warning, "",
                             FillMessageText(Text(MsgDesktopFileUnreadable), entry.FileName) + ErrnoText(ec.value()),
                             BtnOk);
            UnreadWindows.push_back(entry);
            return false;
        }
        Prompt().Message(PromptKind::Warning, "", "The File " + entry.FileName + " Does not Exsit!", BtnOk);
        return false;
    }
    return read.OpenOutside ||
           std::find(read.Outside.begin(), read.Outside.end(), entry.FileName) == read.Outside.end();
}

} // namespace orlo
