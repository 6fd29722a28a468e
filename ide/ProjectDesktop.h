#pragma once
// The project's desktop file (the project's name with the desktop
// extension, beside it) without a window: what a write keeps and how it
// reaches the disk, what a read brings back, warns of and asks. Its format
// is IdeFiles' (ComposeDesktopFile, ParseDesktopFile); the main window
// hands over its breakpoints, bookmarks and source windows and opens the
// windows a read allows (ide/forms/MainDesktop.cpp).
//
// Nothing a user made is lost on the way: the file replaces whatever is at
// its name (a link is never written through), a write that fails says so
// in the message list and to the caller (whose close may still be
// stopped), and a window whose file could not be read at the start (a
// folder that cannot be read, a looping link; not a missing file) keeps its
// entry for a start that can read it.
#include "common/Platform.h"
#include "ide/IdeFiles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orlo {

struct TCommonState;
class TMessageList;
class TProject;

struct TDesktopRead {
    enum class TResult {
        NoFile,      // the project has no desktop file
        NotRead,     // it could not be read (said in the message list)
        OtherHeader, // not a desktop file's settings: only Data.Settings was read
        Read,
    };
    TResult Result = TResult::NoFile;
    // With Breaks and Books only those whose files may be there; Windows
    // every entry, back to front (OpenWindow says which to open).
    TDesktopData Data;
    // The windows come back maximised (the last entry says so).
    bool Maximised = false;
    // The entries' files outside the project's folder, and whether the
    // user let them open.
    std::vector<std::string> Outside;
    bool OpenOutside = true;
};

// Asks once about files of a received project that lie outside its folder,
// where a typed edit and F2 (or its backup) would write into another file:
// intro, then each of lines on a line of its own; true when the user lets
// them open as they are (the first answer), false for the second, the
// default.
bool AskAboutOutsideFiles(const std::string &intro, const std::vector<std::string> &lines, const std::string &open,
                          const std::string &keep);

class TProjectDesktop {
public:
    // The settings written and read are common's desktop settings, whose
    // language the warnings and questions take.
    TProjectDesktop(TMessageList &messages, TCommonState &common);
    ~TProjectDesktop();
    TProjectDesktop(const TProjectDesktop &) = delete;
    TProjectDesktop &operator=(const TProjectDesktop &) = delete;

    // Writes the open project's desktop file with the desktop settings and
    // the project's: data's breakpoints, bookmarks and windows (the open
    // source windows, back to front; frontMaximised: the front one is
    // maximised). The entries of UnreadWindows not open go in front. A
    // project never saved (or closed) writes nothing. False, with the
    // failure in the message list and in failure, when the file could not
    // be written.
    //
    // Two sessions on one project: a desktop file that another session
    // wrote since this one read (or wrote) it is merged, not written over:
    // the breakpoints, bookmarks and windows it added are kept (this
    // session's own changes stand), and the message list says so. A
    // session the user opened read only (Read) writes nothing.
    bool Write(const TProject &project, TDesktopData data, bool frontMaximised, std::string *failure = nullptr);

    // Reads the desktop file of the project at projectPath, first offering
    // what a cut save of the project file or of the desktop file left. A
    // file read whole gives the desktop settings (the mode the program runs
    // in stays); its warnings go to the message list; the windows on files outside the
    // project's folder (links followed) open only when the user says so,
    // asked once for them all (those of asked excepted: the user has been
    // asked about them already).
    //
    // The project is marked open in this session (a lock in the user's
    // runtime folder that ends with the process): a project that another
    // session has open is said in a question that offers to open it read
    // only (its desktop file is not written) or to go on.
    TDesktopRead Read(const std::string &projectPath, const std::vector<std::string> &asked = {});
    // Whether the user chose to leave the desktop file to another session.
    bool ReadOnly() const { return readOnly_; }
    // Whether a window of the read opens: a missing file is said and its
    // entry goes; a file that may be there but cannot be read is said with
    // the system's reason and its entry is kept in UnreadWindows; a file
    // outside the project's folder opens only as the user chose.
    bool OpenWindow(const TDesktopRead &read, const TEditorWindowEntry &entry);

    // The entries of the last read whose files could not be read.
    std::vector<TEditorWindowEntry> UnreadWindows;

private:
    std::string Text(uint16_t number) const;
    // Marks projectPath open in this session; false with the other
    // session's process id in other when one has it open.
    bool TakeProject(const std::string &projectPath, std::string &other);
    void ReleaseProject();
    // Adds to data what the desktop file name, written by another session
    // since base was read, holds beyond base; the count of records added.
    size_t MergeOtherSession(const std::string &name, TDesktopData &data) const;
    // The folder (with its "/") where the desktop file of project goes:
    // the one the project was read from, also when the name it was reached
    // by (a link) now leads elsewhere; empty, with why, when that folder
    // is gone.
    std::string FolderFor(const TProject &project, std::string &why) const;

    // The project last read, its folder as the read found it (links
    // resolved) and that folder's device and inode.
    std::string readProject_;
    std::string readFolder_;
    uint64_t readDevice_ = 0, readInode_ = 0;

    TMessageList &messages_;
    TCommonState &common_;
    // The project marked open here, and its lock.
    std::string takenPath_;
    int lockFd_ = -1;
    // Read only: the desktop file of readOnlyPath_ is left to the other
    // session.
    bool readOnly_ = false;
    std::string readOnlyPath_;
    // The desktop file as this session last read or wrote it.
    std::string baseName_;
    TFileStamp baseStamp_;
    TDesktopData base_;
};

} // namespace orlo
