#pragma once
// Recovery copies: what the open windows and the project held that no file
// holds yet, kept in the per-user state folder (recovery/) so that an end the
// user did not choose (a signal, a crash, the session's end, kill -9) loses
// nothing. Each running program has a session folder of its own there,
// locked for as long as it runs (the lock goes with the process, however it
// ends); a session folder whose lock is free belongs to a program that
// ended, and its copies are offered at the next start.
//
// Copies and folders are this user's alone whatever the umask: the root
// and each session folder 0700, each copy 0600. A copy is read only when it
// is this user's file in a session folder of the user's that nobody else
// may change; its mode does not count (the folder keeps others out).
//
// A copy is one file, written whole or not at all:
//   "ORLO RECOVERY 1\n", kind ("source", "project", or the analyser
//   program's "capture" and "generator") "\n", the path of the
//   file it belongs to "\n", when it was made "\n", then the bytes as a save
//   would write them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orlo {

struct TRecoveryCopy {
    std::string Kind; // "source", "project", "capture" or "generator"
    std::string Path; // the file (an untitled window: its name)
    std::string Made; // local time, "YYYY-MM-DD hh:mm:ss"
    std::string Bytes;
    std::filesystem::path File; // where the copy lies
    // When the copy file was last written (nanoseconds): orders the copies
    // Made in one second.
    int64_t WrittenNs = 0;
    // A newer copy of the same kind and file is offered before this one
    // (set by TRecoveryStore::GatherEndedCopies).
    bool Older = false;
};

// Copies in the order they are offered: the project's first, then by file,
// the newest copy of each file first.
void SortCopies(std::vector<TRecoveryCopy> &copies);

// The copies of one session that ended; its lock is held (no other program
// offers them meanwhile) until the object goes.
class TEndedSession {
public:
    TEndedSession(std::filesystem::path folder, int lockFd);
    ~TEndedSession();
    TEndedSession(TEndedSession &&other) noexcept;
    TEndedSession &operator=(TEndedSession &&) = delete;
    TEndedSession(const TEndedSession &) = delete;
    TEndedSession &operator=(const TEndedSession &) = delete;
    const std::filesystem::path &Folder() const { return folder_; }
    // The copies, the project's first, then by file, the newest of each
    // file first; a copy that cannot be read is left out (and named in
    // unreadable, when given).
    std::vector<TRecoveryCopy> Copies(std::vector<std::filesystem::path> *unreadable = nullptr) const;
    // Removes what the folder holds that is no copy that can be read (the
    // writer's temporary files, damaged copies), so that a folder whose
    // copies are settled goes.
    void RemoveUnreadable();
    // Removes one copy.
    static void Discard(const TRecoveryCopy &copy);
    // Removes the folder when it holds no copy any more.
    void RemoveIfEmpty();

private:
    std::filesystem::path folder_;
    int lockFd_ = -1;
};

// Every ended session's copies, gathered for one offer; the sessions stay
// locked (no other program offers them) while this lives.
struct TEndedCopies {
    std::vector<TEndedSession> Sessions;
    // In the order they are offered (SortCopies): two sessions' copies of
    // one file one after the other, the newest first, the later ones Older.
    std::vector<TRecoveryCopy> Copies;
    // The copies that cannot be read.
    std::vector<std::filesystem::path> Damaged;
    // Once the copies are answered: the sessions' folders that hold no copy
    // any more go.
    void RemoveEmptySessions();
};

class TRecoveryStore {
public:
    // root: the folder that holds the session folders.
    explicit TRecoveryStore(std::filesystem::path root);
    ~TRecoveryStore();
    TRecoveryStore(const TRecoveryStore &) = delete;
    TRecoveryStore &operator=(const TRecoveryStore &) = delete;

    // The per-user folder: UserStateDir()/recovery.
    static std::filesystem::path DefaultRoot();
    // Whether the root is a folder of this user's own that no other user
    // can change (nor a folder above it).
    bool PrivateRoot() const;

    // Makes and locks this program's session folder (once); false with the
    // reason when it cannot.
    bool Open(std::string *error = nullptr);
    bool IsOpen() const { return lockFd_ >= 0; }
    const std::filesystem::path &Folder() const { return folder_; }
    const std::filesystem::path &Root() const { return root_; }

    // Writes (replaces) the copy named key; false with the reason.
    bool Write(const std::string &key, const std::string &kind, const std::string &path, const std::string &bytes,
               std::string *error = nullptr);
    void Remove(const std::string &key);
    // The keys of the copies written and not removed.
    std::vector<std::string> Keys() const;
    // Removes the session folder and every copy in it (the program ended
    // with every change settled).
    void Close();

    // The sessions under root whose program has ended (not this one).
    std::vector<TEndedSession> EndedSessions() const;
    // Their copies together, in the order they are offered.
    TEndedCopies GatherEndedCopies() const;

    // Reads one copy file; false when it is none, or is not this user's
    // file in a folder of the user's that nobody else may change.
    static bool ReadCopy(const std::filesystem::path &file, TRecoveryCopy &copy);

private:
    std::filesystem::path root_;
    std::filesystem::path folder_;
    int lockFd_ = -1;
    std::vector<std::string> keys_;
};

} // namespace orlo
