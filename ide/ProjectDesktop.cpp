#include "ide/ProjectDesktop.h"

#include "common/AtomicFile.h"
#include "common/CommonState.h"
#include "common/Helpers.h"
#include "common/LeftBackups.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "common/Reasons.h"
#include "ide/MessageList.h"
#include "toolchain/project/Project.h"
#include "toolchain/project/ProjectFile.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace orlo {

TProjectDesktop::TProjectDesktop(TMessageList &messages, TCommonState &common) : messages_(messages), common_(common)
{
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
    // The last entry says whether the windows come back maximised.
    if (frontMaximised && !data.Windows.empty())
        data.Windows.back().WindowState = 2;
    Bytes out;
    std::string error;
    const std::string folder = FolderFor(project, error);
    const std::string name = DesktopFileName(folder.empty() ? project.ProjectDir : folder, project.ProjectFileName);
    if (folder.empty() || !ComposeDesktopFile(data, out, error) ||
        !WriteGeneratedFile(name, out, &error, TFileFlush::Durable)) {
        messages_.AddMessageGroup(MsgKindError, MsgLinkNone, name, Text(MsgDesktopFileNotWritten));
        messages_.AddMessageItem(MsgKindError, MsgLinkNone, "", -1, -1, error);
        messages_.CloseMessageGroup(true);
        if (failure)
            *failure = error.find(name) != std::string::npos ? error : name + ": " + error;
        return false;
    }
    return true;
}

TDesktopRead TProjectDesktop::Read(const std::string &projectPath)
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
    for (const auto &e : d.Windows)
        if (IsRegularFile(e.FileName) && !LiesInFolder(e.FileName, projectFolder) &&
            std::find(r.Outside.begin(), r.Outside.end(), e.FileName) == r.Outside.end())
            r.Outside.push_back(e.FileName);
    if (!r.Outside.empty()) {
        std::string text = Text(MsgDesktopOpensOutside);
        for (const std::string &file : r.Outside)
            text += "\n" + file;
        r.OpenOutside = Prompt().Ask(PromptKind::Warning, "", text,
                                     {Text(MsgOpenOutsideFiles), Text(MsgOnlyInProjectFolder)}, 1) == 0;
    }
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
