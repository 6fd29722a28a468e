#include "update/ToolsIni.h"

#include "common/WindowsToolRoots.h"
#include "common/Helpers.h"
#include "common/AtomicFile.h"
#include "common/Platform.h"
#include "common/UserHome.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace orlo {

namespace {

struct TLine {
    std::string_view Text; // without its line end
    std::string_view End;  // "\r\n", "\n", "\r" or empty (the last line)
};

std::vector<TLine> SplitKeepingEnds(std::string_view text)
{
    std::vector<TLine> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.push_back({text.substr(pos), {}});
            break;
        }
        size_t endLen = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
        lines.push_back({text.substr(pos, end - pos), text.substr(end, endLen)});
        pos = end + endLen;
    }
    return lines;
}

bool StartsWithUpper(std::string_view line, std::string_view upperPrefix)
{
    return line.size() >= upperPrefix.size() && UpperCaseAscii(line.substr(0, upperPrefix.size())) == upperPrefix;
}

bool IsDriverLine(std::string_view line) { return line.size() >= 5 && StartsWithUpper(line, "TDRV"); }

// A driver line with a number: a digit after "TDRV" that is not the line's
// last character. TDRV0 is numbered; "TDRVX=..." is not.
bool IsNumberedDriverLine(std::string_view line)
{
    return IsDriverLine(line) && line.size() > 5 && line[4] >= '0' && line[4] <= '9';
}

// Decimal digits from the fifth character on, never the line's last one.
int DriverNumber(std::string_view line)
{
    long n = 0;
    for (size_t i = 4; i + 1 < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        n = n * 10 + (line[i] - '0');
        if (n > 1000000000)
            break;
    }
    return static_cast<int>(n);
}

} // namespace

TToolsIniResult EditToolsIniText(std::string_view text, const TToolsIniRequest &request, std::string &out)
{
    out.assign(text);
    TToolsIniResult result;
    result.Section = request.Section;
    const std::vector<TLine> lines = SplitKeepingEnds(text);
    const std::string header = UpperCaseAscii(request.Section);
    const std::string listed = UpperCaseAscii(request.ListedName);

    size_t headerIndex = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (StartsWithUpper(lines[i].Text, header)) {
            headerIndex = i;
            break;
        }
    if (headerIndex == lines.size()) {
        result.Status = request.MissingSectionIsSuccess ? TToolsIniStatus::SectionSkipped
                                                        : TToolsIniStatus::SectionMissing;
        return result;
    }

    int highest = 0;
    bool numbered = false;
    size_t lastDriver = lines.size();
    bool alreadyListed = false;
    for (size_t i = headerIndex + 1; i < lines.size() && !(lines[i].Text.size() > 0 && lines[i].Text[0] == '['); ++i) {
        if (!IsDriverLine(lines[i].Text))
            continue;
        highest = std::max(highest, DriverNumber(lines[i].Text));
        numbered = numbered || IsNumberedDriverLine(lines[i].Text);
        lastDriver = i;
        if (!listed.empty() && UpperCaseAscii(lines[i].Text).find(listed) != std::string::npos)
            alreadyListed = true;
    }
    if (alreadyListed) {
        result.Status = TToolsIniStatus::AlreadyListed;
        return result;
    }
    // A section whose only driver line is TDRV0 gets TDRV1; one without any
    // numbered driver line is not a driver list this edit knows.
    if (!numbered) {
        result.Status = TToolsIniStatus::NoDriverLines;
        return result;
    }

    const int number = highest + 1;
    const std::string tag = "TDRV" + std::to_string(number);
    std::string_view eol = lines[lastDriver].End;
    if (eol.empty())
        for (const TLine &l : lines)
            if (!l.End.empty()) {
                eol = l.End;
                break;
            }
    if (eol.empty())
        eol = "\r\n";

    std::string edited;
    edited.reserve(text.size() + tag.size() + request.Value.size() + 16);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i].Text;
        if (request.AddToCpuDllLines && i > headerIndex && i < lastDriver && line.size() > 6 &&
            line.substr(0, 6) == "CPUDLL") {
            size_t paren = line.find(')');
            if (paren != std::string_view::npos) {
                edited.append(line.substr(0, paren));
                edited.append(",").append(tag);
                edited.append(line.substr(paren));
            } else {
                // Without a closing parenthesis there is no list to extend;
                // the line stays as it is rather than losing its key.
                edited.append(line);
            }
        } else {
            edited.append(line);
        }
        if (i == lastDriver) {
            edited.append(eol);
            edited.append(tag).append("=").append(request.Value);
            edited.append(lines[i].End);
        } else {
            edited.append(lines[i].End);
        }
    }
    out = std::move(edited);
    result.Status = TToolsIniStatus::Added;
    result.Number = number;
    return result;
}

namespace {
// The file's text; false with result's status and error when it is missing
// or cannot be read.
bool ReadToolsIni(const fs::path &toolsIni, std::string &text, TToolsIniResult &result)
{
    if (!IsRegularFile(toolsIni)) {
        result.Status = TToolsIniStatus::FileMissing;
        result.Error = toolsIni.string() + ": no such file";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(toolsIni, bytes, &result.Error)) {
        result.Status = TToolsIniStatus::ReadFailed;
        return false;
    }
    text.assign(bytes.begin(), bytes.end());
    return true;
}
} // namespace

TToolsIniResult AddToolsIniEntry(const fs::path &toolsIni, const TToolsIniRequest &request)
{
    TToolsIniResult result;
    std::string text;
    if (!ReadToolsIni(toolsIni, text, result))
        return result;
    std::string out;
    result = EditToolsIniText(text, request, out);
    if (result.Status != TToolsIniStatus::Added)
        return result;
    if (!WriteFileAtomic(toolsIni, out, &result.Error))
        result.Status = TToolsIniStatus::WriteFailed;
    return result;
}

fs::path ToolsIniPath(const fs::path &keilFolder) { return FindFileIgnoringCase(keilFolder, "TOOLS.INI"); }

fs::path ResolveIgnoringCase(const fs::path &base, std::string_view relative)
{
    fs::path p = base;
    size_t pos = 0;
    while (pos <= relative.size()) {
        size_t end = relative.find_first_of("/\\", pos);
        if (end == std::string_view::npos)
            end = relative.size();
        std::string part(relative.substr(pos, end - pos));
        if (!part.empty())
            p = FindFileIgnoringCase(p, part);
        pos = end + 1;
    }
    return p;
}

namespace {
// Gives the file at path mode, never through a link there: false when the
// name is no regular file or the mode cannot be given.
bool SetFileMode(const fs::path &path, mode_t mode)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, mode) == 0;
    ::close(fd);
    return ok;
}
} // namespace

bool CopyDriverFile(const fs::path &from, const fs::path &to, std::string *error)
{
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(from, bytes, error))
        return false;
    // The copy takes the name in the host's folder: a link or a hard-linked
    // file found there is replaced, and the file it leads to stays as it was.
    if (!WriteGeneratedFile(to, bytes, error, TFileFlush::Durable))
        return false;
    if (!SetFileMode(to, 0755)) {
        if (error)
            *error = "cannot set the mode of " + to.string();
        return false;
    }
    return true;
}

fs::path FindKeilFolder(char lastDrive)
{
    for (const fs::path &root : WindowsToolRoots(lastDrive)) {
        fs::path keil = FindFileIgnoringCase(root, "KEIL");
        std::error_code ec;
        if (fs::is_directory(keil, ec) && IsRegularFile(ToolsIniPath(keil)))
            return keil;
    }
    return {};
}

TToolsIniResult InstallDriverFile(const fs::path &source, const fs::path &target, const fs::path &toolsIni,
                                  const std::vector<TToolsIniRequest> &requests)
{
    TToolsIniResult result;
    // Every edit on the text first: a refusal leaves the folder untouched.
    std::string text;
    if (!ReadToolsIni(toolsIni, text, result))
        return result;
    bool changed = false;
    TToolsIniResult edit;
    for (const TToolsIniRequest &request : requests) {
        std::string out;
        edit = EditToolsIniText(text, request, out);
        if (!edit.Ok())
            return edit;
        if (edit.Status == TToolsIniStatus::Added) {
            text = std::move(out);
            changed = true;
        }
    }
    // What the copy replaces at the target's name, to be put back when the
    // registration cannot be written: a file's text and mode, or a symbolic
    // link as it was (never the file it leads to, which the copy leaves alone).
    std::vector<uint8_t> old;
    struct stat oldStat {};
    const bool hadOld = ::lstat(target.c_str(), &oldStat) == 0;
    const bool oldLink = hadOld && S_ISLNK(oldStat.st_mode);
    std::error_code linkEc;
    const fs::path oldLinkTarget = oldLink ? fs::read_symlink(target, linkEc) : fs::path();
    if ((hadOld && !oldLink && !ReadFileBytes(target, old, &result.Error)) || linkEc) {
        if (linkEc)
            result.Error = target.string() + ": " + linkEc.message();
        result.Status = TToolsIniStatus::CopyFailed;
        return result;
    }
    auto restore = [&] {
        std::string ignored;
        std::error_code ec;
        struct stat now {};
        const bool there = ::lstat(target.c_str(), &now) == 0;
        if (!hadOld) {
            if (there)
                fs::remove(target, ec);
        } else if (!there || now.st_dev != oldStat.st_dev || now.st_ino != oldStat.st_ino) {
            if (oldLink) {
                // A new link under a name of its own beside it, renamed over the copy.
                for (int i = 0; i < 100; ++i) {
                    const fs::path aside = target.parent_path() / ("." + target.filename().string() + ".orlo-link-" +
                                                                   std::to_string(::getpid()) + "-" + std::to_string(i));
                    if (::symlink(oldLinkTarget.c_str(), aside.c_str()) == 0) {
                        if (::rename(aside.c_str(), target.c_str()) != 0)
                            ::unlink(aside.c_str());
                        break;
                    }
                    if (errno != EEXIST)
                        break;
                }
            } else if (WriteGeneratedFile(target, old, &ignored, TFileFlush::Durable)) {
                SetFileMode(target, oldStat.st_mode & 07777);
            }
        }
    };
    if (!CopyDriverFile(source, target, &result.Error)) {
        restore();
        result.Status = TToolsIniStatus::CopyFailed;
        return result;
    }
    if (changed && !WriteFileAtomic(toolsIni, text, &result.Error)) {
        restore();
        result.Status = TToolsIniStatus::WriteFailed;
        return result;
    }
    result = edit;
    return result;
}

} // namespace orlo
