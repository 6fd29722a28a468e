#pragma once
// The IDE shell's state that needs no window: the program's folders, the
// window tags, the navigation history, the recent-file lists and the status
// bar's texts. The main window (ide/forms) holds one of each.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/MessageNumbers.h"
#include "views/TraceList.h"

namespace orlo {

// ---- folders ----

// The folders the IDE starts from. ExeFolder is the folder of the real
// executable, with a trailing '/'.
struct TIdePaths {
    std::string ExeFolder;
    std::string ProgramFolder; // ExeFolder less a trailing "bin/" (any case)
    std::string ManualFolder;  // ProgramFolder + "Manual/"
    // Where the layout file is written (per-user config folder) and the
    // copy beside the executable that is read when the user has none yet.
    std::filesystem::path LayoutFileName;
    std::filesystem::path LayoutFallback;

    // From the executable's folder (exeFolder need not end in '/').
    static TIdePaths FromExeFolder(std::string exeFolder);
    // From the running program (/proc/self/exe, resolved), else argv0.
    static TIdePaths FromRunningProgram(const char *argv0);
};

// The link-log switch of a command line: past the second double quote, a
// '/' directly followed by 'L' or 'l' (further slashes allowed between).
bool LinkLogSwitch(const std::string &commandLine);

// ---- window tags ----

enum TWindowTag : int {
    TagBreakpoints = 1,
    TagData = 2,
    TagCode = 3,
    TagXData = 4,
    TagPData = 5,
    TagMessages = 6,
    TagProject = 7,
    TagWatch = 8,
    TagSfr = 9,
    TagTrace = 10,
    TagBookmarks = 11,
    TagBit = 12,
    TagRegisters = 13,
    TagAnalyser = 15,
    TagDisassembly = 16,
    TagSource = 17,
};
constexpr int ViewTagCount = 13; // dockable views: tags 1-13
// Entry tag-1 = 1 shl (tag-1): the docking framework's TopTag of a view.
extern const std::array<uint32_t, 20> TagBits;
bool IsViewTag(int tag);

// ---- navigation history ----

struct TTracePosition {
    std::string FileName;
    int32_t Line = 0;
    int32_t Column = 0;
};

// Browser-like history of source positions: 12 slots, Index the current one.
class TTraceList {
public:
    static constexpr int Slots = 12;
    TTraceList() { Clear(); }
    void Clear();
    void Add(const std::string &FileName, int32_t Line, int32_t Column);
    void Back();
    void Forward();
    const TTracePosition &GetEntry(int i) const { return entries_[size_t(i < 0 ? 0 : i > 11 ? 11 : i)]; }
    const TTracePosition &Current() const { return GetEntry(index_); }
    int GetIndex() const { return index_; }
    void SetIndex(int i);
    int GetCount() const { return count_; }
    bool CanBack() const { return index_ >= 0; }
    bool CanForward() const { return index_ < count_ - 1; }
    // Captions of the Back and Forward drop-down menus ("&A file 12"); one
    // caption of nine blanks when there is nothing to offer.
    std::vector<std::string> BackCaptions() const;
    std::vector<std::string> ForwardCaptions() const;

private:
    static bool Same(const TTracePosition &a, const TTracePosition &b)
    {
        return a.FileName == b.FileName && a.Line == b.Line;
    }
    std::string Caption(int slot) const;
    std::array<TTracePosition, Slots> entries_;
    int count_ = 0;
    int index_ = -1;
};

// ---- recent lists ----

// A most-recently-used list of paths: newest first, at most Limit entries.
class TRecentList {
public:
    explicit TRecentList(size_t limit) : limit_(limit) {}
    // A listed path keeps its place; a new one goes to the top and the last
    // entry falls off beyond the limit. An empty path is not added.
    void Add(const std::string &path);
    void Remove(const std::string &path);
    void Clear() { items_.clear(); }
    const std::vector<std::string> &Items() const { return items_; }
    size_t Limit() const { return limit_; }
    // The menu captions: "&0 path" (files, digits) or "&A path" (projects,
    // letters); one caption of nine blanks for an empty list.
    std::vector<std::string> Captions(bool letters) const;

private:
    size_t limit_;
    std::vector<std::string> items_;
};
inline constexpr const char *BlankMenuCaption = "         ";

// ---- status bar ----

// The elapsed run time in microseconds: simulator cycles at the crystal
// frequency (12 clocks a cycle), pod counts of 10 ns. A crystal frequency
// of 0 or less has no time: the result is negative.
double ElapsedMicroseconds(bool simulator, uint64_t counter, int32_t crystalHz);
// "1,234,567.890us" (a "," between every three digits of the whole part);
// "-" for a negative (unknown) time.
std::string FormatElapsed(double microseconds);
// The pod's run timer counts 40 bits of 10 ns: its longest time,
// "10,995,116,277.750us".
inline constexpr uint64_t RunTimerLastCount = (uint64_t(1) << 40) - 1;
// The longest time the status bar keeps room for: the pod's, and a run in
// the simulator (whose cycle count does not wrap) past 10^11 us, with one
// digit more: "999,999,999,999.999us". A longer time widens its panel.
std::string LongestElapsedText();
// The status bar's time of a request on the pod that stepped hostSteps
// instructions on the host: FormatElapsed when none; that they were not
// measured, after the chip's time when the chip ran too.
std::string ElapsedText(double microseconds, uint32_t hostSteps, bool chinese);

} // namespace orlo

namespace orlo {

} // namespace orlo
