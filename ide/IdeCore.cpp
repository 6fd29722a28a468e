/*
 * Supports the IDE's shell without depending on any window. It builds the program, manual and
 * layout paths from where the executable lies, spots a /L switch in a link command line and holds
 * a table of single-bit masks. It also keeps the navigation history with its Back and Forward menu
 * captions, keeps the recent-file lists, and turns the run timer's count into the status bar's
 * elapsed-time text.
 */
#include "ide/IdeCore.h"

#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Platform.h"
#include "mcs51/Instructions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace orlo {

namespace {

bool EndsWithIgnoringCase(const std::string &s, const std::string &tail)
{
    // A tail longer than the string never matches; the comparison ignores case.
    return s.size() >= tail.size() && SameTextIgnoringCase(std::string_view(s).substr(s.size() - tail.size()), tail);
}

} // namespace

TIdePaths TIdePaths::FromExeFolder(std::string exeFolder)
{
    TIdePaths p;
    // The trailing slash lets folder names below be appended directly; an empty folder stays
    // empty.
    if (!exeFolder.empty() && exeFolder.back() != '/')
        exeFolder += '/';
    p.ExeFolder = exeFolder;
    // "bin/" is four characters, so "/opt/x/bin/" gives "/opt/x/" (also for "BIN/"); any other
    // folder is the program folder itself.
    p.ProgramFolder = EndsWithIgnoringCase(exeFolder, "bin/") ? exeFolder.substr(0, exeFolder.size() - 4) : exeFolder;
    p.ManualFolder = p.ProgramFolder + "Manual/";
    const std::filesystem::path config = UserConfigDir();
    // Without a user config folder the layout name is empty and only the fallback beside the
    // executable remains.
    p.LayoutFileName = config.empty() ? std::filesystem::path() : config / "OrloStc.INI";
    p.LayoutFallback = std::filesystem::path(exeFolder) / "OrloStc.INI";
    return p;
}

TIdePaths TIdePaths::FromRunningProgram(const char *argv0)
{
    std::error_code ec;
    // On Linux this link names the running file; when it fails, argv0 is made canonical, and if
    // even that fails it is used as given.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) {
        exe = std::filesystem::weakly_canonical(argv0 ? argv0 : "", ec);
        if (ec)
            exe = argv0 ? argv0 : "";
    }
    return FromExeFolder(exe.parent_path().string());
}

bool LinkLogSwitch(const std::string &commandLine)
{
    // The quoted program name comes first; switches are only looked for after the second double
    // quote, and fewer than two quotes means no switch.
    size_t quotes = 0, i = 0;
    for (; i < commandLine.size() && quotes < 2; ++i)
        if (commandLine[i] == '"')
            ++quotes;
    if (quotes < 2)
        return false;
    for (; i < commandLine.size(); ++i) {
        if (commandLine[i] != '/')
            continue;
        size_t j = i + 1;
        while (j < commandLine.size() && commandLine[j] == '/')
            ++j;
        // Any run of slashes followed by L or l counts: "\"link\" a.obj //l" gives true.
        if (j < commandLine.size() && (commandLine[j] == 'L' || commandLine[j] == 'l'))
            return true;
        // The loop's increment then resumes just after the slashes.
        i = j - 1;
    }
    return false;
}

// Entry i holds bit i alone: t[3] is 8.
const std::array<uint32_t, 20> TagBits = [] {
    std::array<uint32_t, 20> t{};
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = uint32_t(1) << i;
    return t;
}();

bool IsViewTag(int tag) { return tag >= 1 && tag <= ViewTagCount; }

// ---------------------------------------------------------------------------
// Navigation history

void TTraceList::Clear()
{
    entries_.fill(TTracePosition{});
    count_ = 0;
    index_ = -1;
}

void TTraceList::Add(const std::string &FileName, int32_t Line, int32_t Column)
{
    const TTracePosition p{FileName, Line, Column};
    // No forward positions exist, so the position is appended after the current one.
    if (count_ == index_ + 1) {
        if (index_ >= 0 && Same(p, entries_[size_t(index_)]))
            return;
        // The same position as the current or the next slot is not added twice.
        if (index_ + 1 <= 11 && Same(p, entries_[size_t(index_ + 1)]))
            return;
        ++index_;
        // Past slot 11 the oldest entry is dropped by shifting all left, and the new one takes
        // slot 11.
        if (index_ > 11) {
            std::move(entries_.begin() + 1, entries_.end(), entries_.begin());
            index_ = 11;
        }
        entries_[size_t(index_)] = p;
        count_ = index_ + 1;
        return;
    }
    // The user went back: the new position goes after the current one and
    // the forward positions are kept (the last slot's falls off when full).
    // From the oldest entry (index -1, the Back list's last item) the new
    // position goes first.
    if ((index_ >= 0 && Same(p, entries_[size_t(index_)])) || Same(p, entries_[size_t(index_ + 1)]))
        return;
    // With index 9 or less, slots index+1 through 10 move up one and slot 11's entry is lost; from
    // index 10 the new position simply overwrites slot 11.
    if (index_ + 1 <= 10)
        std::move_backward(entries_.begin() + index_ + 1, entries_.begin() + 11, entries_.begin() + 12);
    index_ = std::min(index_ + 1, 11);
    entries_[size_t(index_)] = p;
    count_ = std::min(count_ + 1, Slots);
}

void TTraceList::Back()
{
    if (index_ > 0)
        --index_;
}

void TTraceList::Forward()
{
    // Forward stops at the last filled slot and never passes slot 11.
    if (index_ <= 10 && index_ < count_ - 1)
        ++index_;
}

void TTraceList::SetIndex(int i)
{
    if (i >= -1 && i <= 11)
        index_ = i;
}

std::string TTraceList::Caption(int slot) const
{
    const TTracePosition &p = entries_[size_t(slot)];
    // The slot's letter is the menu accelerator: slot 0 shows "&A main.c 12".
    return std::string("&") + char('A' + slot) + " " + p.FileName + " " + std::to_string(p.Line);
}

std::vector<std::string> TTraceList::BackCaptions() const
{
    if (index_ < 0)
        return {BlankMenuCaption};
    std::vector<std::string> out;
    // Newest first: from the current position back to the oldest.
    for (int i = index_; i >= 0; --i)
        out.push_back(Caption(i));
    return out;
}

std::vector<std::string> TTraceList::ForwardCaptions() const
{
    if (index_ + 1 >= count_)
        return {BlankMenuCaption};
    std::vector<std::string> out;
    for (int i = index_ + 1; i < count_; ++i)
        out.push_back(Caption(i));
    return out;
}

// ---------------------------------------------------------------------------
// Recent lists

void TRecentList::Add(const std::string &path)
{
    // An empty name is no entry (it would show as a bare number).
    if (path.empty())
        return;
    // A path already listed is left where it is, not moved to the front.
    if (std::find(items_.begin(), items_.end(), path) != items_.end())
        return;
    items_.insert(items_.begin(), path);
    // The newest goes first; past the limit the oldest falls off the end.
    if (items_.size() > limit_)
        items_.pop_back();
}

void TRecentList::Remove(const std::string &path)
{
    items_.erase(std::remove(items_.begin(), items_.end(), path), items_.end());
}

std::vector<std::string> TRecentList::Captions(bool letters) const
{
    if (items_.empty())
        return {BlankMenuCaption};
    std::vector<std::string> out;
    for (size_t i = 0; i < items_.size(); ++i)
        out.push_back(std::string("&") + char((letters ? 'A' : '0') + i) + " " + items_[i]);
    return out;
}

// ---------------------------------------------------------------------------
// Status bar

double ElapsedMicroseconds(bool simulator, uint64_t counter, int32_t crystalHz)
{
    // Without the simulator the counter is divided by 100 to give microseconds; in the simulator
    // it counts machine cycles of 12 clocks, so 1000 cycles at 12000000 Hz give 1000 µs.
    if (!simulator)
        return double(counter) / 100.0;
    // A crystal of zero or less gives -1, which FormatElapsed shows as "-".
    if (crystalHz <= 0)
        return -1.0;
    return double(counter) * 12000000.0 / double(crystalHz);
}

std::string FormatElapsed(double microseconds)
{
    if (microseconds < 0 || !std::isfinite(microseconds))
        return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", microseconds);
    std::string s = buf;
    // A separator between every three digits of the whole part.
    for (size_t at = s.find('.'); at > 3; at -= 3)
        s.insert(at - 3, ",");
    return s + "us";
}

std::string LongestElapsedText()
{
    // The longer of the pod's last timer value and the simulator's largest shown time.
    const std::string pod = FormatElapsed(ElapsedMicroseconds(false, RunTimerLastCount, 0));
    const std::string simulator = FormatElapsed(999999999999.999);
    return pod.size() > simulator.size() ? pod : simulator;
}

std::string ElapsedText(double microseconds, uint32_t hostSteps, bool chinese)
{
    if (hostSteps == 0)
        return FormatElapsed(microseconds);
    // The pod's run timer sees only what the chip ran: the instructions the
    // host stepped have no time of their own.
    if (microseconds == 0)
        return GetMessageText(MsgNotMeasuredHostStep, chinese);
    // The time is followed by a note filled with the number of host-stepped instructions.
    return FormatElapsed(microseconds) +
           FillMessageText(GetMessageText(MsgHostStepsNotMeasured, chinese), std::to_string(hostSteps));
}

} // namespace orlo

namespace orlo {

} // namespace orlo
