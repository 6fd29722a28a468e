#include "ide/RecoveryStore.h"

#include "common/AtomicFile.h"
#include "common/Platform.h"
#include "common/Reasons.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orlo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view Magic = "ORLO RECOVERY 1\n";
constexpr std::string_view CopySuffix = ".copy";
constexpr std::string_view SessionPrefix = "session-";
constexpr const char *LockName = "lock";
// The largest copy: the largest text a window or a project holds and the
// copy's head lines (a path of any length, escaped). A larger file is no
// copy of ours and is never read.
constexpr size_t MaxCopySize = DefaultMaxFileSize + (size_t(64) << 10);

// The lock file of a session folder, opened and locked; -1 when it is held
// by a running program or cannot be opened.
int LockSession(const fs::path &folder)
{
    const int fd = ::open((folder / LockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string Now()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// A path on one line: backslash and line feed escaped.
std::string EscapeLine(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += c == '\\' ? std::string("\\\\") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

std::string UnescapeLine(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[i + 1] == 'n' ? '\n' : text[i + 1];
            ++i;
        } else
            out += text[i];
    }
    return out;
}

// The rule of the store, for its writer and its reader alike: a session
// folder is this user's own and nobody else may change what it holds
// (made 0700); a copy in it is this user's file (made 0600, though its
// mode is not what makes it ours: a copy written under another umask is
// read as well).
bool PrivateFolder(const fs::path &folder)
{
    struct stat st{};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool OwnCopyFile(const fs::path &file)
{
    struct stat st{};
    return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
           PrivateFolder(file.parent_path().empty() ? fs::path(".") : file.parent_path());
}

// Makes the folders missing above root, each 0700 whatever the umask.
void MakePrivateFolders(const fs::path &folder)
{
    std::error_code ec;
    if (folder.empty() || fs::exists(fs::symlink_status(folder, ec)) || folder.parent_path() == folder)
        return;
    MakePrivateFolders(folder.parent_path());
    ::mkdir(folder.c_str(), 0700);
}

bool IsCopyFile(const fs::path &p)
{
    const std::string name = p.filename().string();
    return name.size() > CopySuffix.size() && name.ends_with(CopySuffix);
}

} // namespace

// ---------------------------------------------------------------------------

TEndedSession::TEndedSession(fs::path folder, int lockFd) : folder_(std::move(folder)), lockFd_(lockFd) {}

TEndedSession::~TEndedSession()
{
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

TEndedSession::TEndedSession(TEndedSession &&other) noexcept
    : folder_(std::move(other.folder_)), lockFd_(std::exchange(other.lockFd_, -1))
{
}

std::vector<TRecoveryCopy> TEndedSession::Copies(std::vector<fs::path> *unreadable) const
{
    std::vector<TRecoveryCopy> copies;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        TRecoveryCopy c;
        if (!IsCopyFile(it->path()))
            continue;
        if (TRecoveryStore::ReadCopy(it->path(), c))
            copies.push_back(std::move(c));
        else if (unreadable)
            unreadable->push_back(it->path());
    }
    SortCopies(copies);
    return copies;
}

void TEndedSession::RemoveUnreadable()
{
    std::vector<fs::path> remove;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        TRecoveryCopy c;
        if (it->path().filename() != LockName && !(IsCopyFile(it->path()) && TRecoveryStore::ReadCopy(it->path(), c)))
            remove.push_back(it->path());
    }
    for (const fs::path &p : remove)
        fs::remove_all(p, ec);
}

void SortCopies(std::vector<TRecoveryCopy> &copies)
{
    std::stable_sort(copies.begin(), copies.end(), [](const TRecoveryCopy &a, const TRecoveryCopy &b) {
        if ((a.Kind == "project") != (b.Kind == "project"))
            return a.Kind == "project";
        if (a.Path != b.Path)
            return a.Path < b.Path;
        if (a.Made != b.Made)
            return a.Made > b.Made;
        return a.WrittenNs > b.WrittenNs;
    });
}

void TEndedSession::Discard(const TRecoveryCopy &copy)
{
    std::error_code ec;
    fs::remove(copy.File, ec);
}

void TEndedSession::RemoveIfEmpty()
{
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec))
        if (IsCopyFile(it->path()))
            return;
    if (ec)
        return;
    fs::remove_all(folder_, ec);
}

// ---------------------------------------------------------------------------

TRecoveryStore::TRecoveryStore(fs::path root) : root_(std::move(root)) {}

TRecoveryStore::~TRecoveryStore()
{
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

fs::path TRecoveryStore::DefaultRoot()
{
    const fs::path state = UserStateDir();
    return state.empty() ? fs::path() : state / "recovery";
}

bool TRecoveryStore::PrivateRoot() const
{
    struct stat st{};
    return !root_.empty() && root_.is_absolute() && ::stat(root_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && PlaceOthersCanChange(root_).empty();
}

bool TRecoveryStore::Open(std::string *error)
{
    if (lockFd_ >= 0)
        return true;
    auto fail = [&](const std::string &what) {
        if (error)
            *error = what + ": " + ErrnoText(errno);
        return false;
    };
    std::error_code ec;
    if (root_.empty() || !root_.is_absolute()) {
        errno = ENOENT;
        return fail(ReasonText("no folder of this user's own"));
    }
    // The root is made 0700; one there already must be this user's own and
    // closed to others (its mode set on the open folder, never by name).
    MakePrivateFolders(root_);
    if (const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        struct stat st{};
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) && !(st.st_mode & 022))
            ::fchmod(fd, 0700);
        ::close(fd);
    }
    if (!PrivateRoot()) {
        errno = EPERM;
        return fail(ReasonText("the recovery folder %s is not this user's own", root_.string()));
    }
    // Made under a name the others pass over, locked, then given its name:
    // a program starting meanwhile never takes it for an ended session.
    std::string pattern = (root_ / "new-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return fail(ReasonText("cannot create a folder in %s", root_.string()));
    const fs::path made(pattern);
    const int fd = LockSession(made);
    if (fd < 0) {
        const int e = errno;
        fs::remove_all(made, ec);
        errno = e;
        return fail(ReasonText("cannot lock %s", (made / LockName).string()));
    }
    const fs::path named = root_ / (std::string(SessionPrefix) + made.filename().string().substr(4));
    if (::rename(made.c_str(), named.c_str()) != 0) {
        const int e = errno;
        ::close(fd);
        fs::remove_all(made, ec);
        errno = e;
        return fail(ReasonText("cannot rename %s", made.string()));
    }
    folder_ = named;
    lockFd_ = fd;
    return true;
}

bool TRecoveryStore::Write(const std::string &key, const std::string &kind, const std::string &path,
                           const std::string &bytes, std::string *error)
{
    if (!Open(error))
        return false;
    std::string out;
    out.reserve(Magic.size() + kind.size() + path.size() + 32 + bytes.size());
    out.append(Magic);
    out.append(kind).append("\n");
    out.append(EscapeLine(path)).append("\n");
    out.append(Now()).append("\n");
    out.append(bytes);
    if (!WritePrivateFile(folder_ / (key + std::string(CopySuffix)), out, error))
        return false;
    if (std::find(keys_.begin(), keys_.end(), key) == keys_.end())
        keys_.push_back(key);
    return true;
}

void TRecoveryStore::Remove(const std::string &key)
{
    keys_.erase(std::remove(keys_.begin(), keys_.end(), key), keys_.end());
    if (folder_.empty())
        return;
    std::error_code ec;
    fs::remove(folder_ / (key + std::string(CopySuffix)), ec);
}

std::vector<std::string> TRecoveryStore::Keys() const { return keys_; }

void TRecoveryStore::Close()
{
    if (lockFd_ < 0)
        return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
    ::close(lockFd_);
    lockFd_ = -1;
    keys_.clear();
    folder_.clear();
}

TEndedCopies TRecoveryStore::GatherEndedCopies() const
{
    TEndedCopies ended;
    ended.Sessions = EndedSessions();
    for (const TEndedSession &session : ended.Sessions)
        for (TRecoveryCopy &c : session.Copies(&ended.Damaged))
            ended.Copies.push_back(std::move(c));
    SortCopies(ended.Copies);
    std::set<std::pair<std::string, std::string>> offered;
    for (TRecoveryCopy &c : ended.Copies)
        c.Older = !offered.insert({c.Kind, c.Path}).second;
    return ended;
}

void TEndedCopies::RemoveEmptySessions()
{
    for (TEndedSession &session : Sessions)
        session.RemoveIfEmpty();
}

std::vector<TEndedSession> TRecoveryStore::EndedSessions() const
{
    std::vector<fs::path> folders;
    // Only a root of this user's own, and in it only folders this user made
    // and no other can write: a copy another user put there is never offered.
    if (!PrivateRoot())
        return {};
    std::error_code ec;
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path() != folder_ && it->path().filename().string().starts_with(SessionPrefix) &&
            PrivateFolder(it->path()))
            folders.push_back(it->path());
    }
    std::sort(folders.begin(), folders.end());
    std::vector<TEndedSession> ended;
    for (const fs::path &folder : folders)
        if (const int fd = LockSession(folder); fd >= 0)
            ended.emplace_back(folder, fd);
    return ended;
}

bool TRecoveryStore::ReadCopy(const fs::path &file, TRecoveryCopy &copy)
{
    std::vector<uint8_t> data;
    struct stat st{};
    if (!OwnCopyFile(file) || ::lstat(file.c_str(), &st) != 0)
        return false;
    if (!ReadFileBytes(file, data, nullptr, MaxCopySize))
        return false;
    const std::string_view all(reinterpret_cast<const char *>(data.data()), data.size());
    if (!all.starts_with(Magic))
        return false;
    size_t at = Magic.size();
    std::string fields[3];
    for (std::string &f : fields) {
        const size_t end = all.find('\n', at);
        if (end == std::string_view::npos)
            return false;
        f = std::string(all.substr(at, end - at));
        at = end + 1;
    }
    if ((fields[0] != "source" && fields[0] != "project" && fields[0] != "capture" && fields[0] != "generator") ||
        fields[1].empty())
        return false;
    copy.Kind = fields[0];
    copy.Path = UnescapeLine(fields[1]);
    copy.Made = fields[2];
    copy.Bytes = std::string(all.substr(at));
    copy.File = file;
    copy.WrittenNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

} // namespace orlo
