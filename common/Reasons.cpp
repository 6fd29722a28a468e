/*
 * Turns the English reasons and errno values that the file, port and process layers report into
 * the catalogue's Chinese texts when the program runs in Chinese, and leaves them in English
 * otherwise. A process-wide flag chooses the language. ReasonText looks up the English text by
 * exact match in one table, ErrnoText looks up the errno value in another, and each falls back
 * when nothing matches. Values are filled in after the lookup, so the English key must be passed
 * with its %s marks still in it.
 */
#include "common/Reasons.h"

#include "common/MessageNumbers.h"
#include "common/Messages.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace orlo {

namespace {

// Relaxed order, because nothing else is read or written in step with this flag.
std::atomic<bool> programChinese{false};

// Pairs a reason's English text, which is both the lookup key and the fallback, with its catalogue
// number.
struct TReason {
    const char *english;
    uint16_t number;
};

// The reasons the file layers name, and their catalogue numbers.
constexpr TReason Reasons[] = {
    {"folder not writable", 2570},
    {"read-only file", 2571},
    {"cannot create", 2572},
    {"cannot write", 2573},
    {"cannot replace", 2574},
    {"cannot create a backup", 2575},
    {"cannot back up", 2576},
    {"not open", 2577},
    {"cannot open", 2578},
    {"cannot read", 2579},
    {"cannot open the file", 2580},
    {"cannot read the file", 2581},
    {"; the old text is in %s", 2582},
    {"not a regular file", 2596},
    {"larger than %s bytes", 2597},
    {"the file is empty", 2598},
    {"the file is too large for a HEX file", 2599},
    {"the file is longer than 65535 bytes", 2562},
    {"the end address is below the start", 2566},
    {"not a .LA file", 2130},
    {"the file is shorter than a .LA file", 2131},
    {"record count out of range", 2132},
    {"trigger index out of range", 2133},
    {"record %s has a bad duration", 2134},
    {"record %s has a bad value", 2135},
    {"tick length of 0 ns", 2136},
    {"serial bit time of 0 ns", 2137},
    {"the file is too short to hold its counts and sum", 2138},
    {"the file's sum is wrong", 2139},
    {"the file's counts (%s modules, %s includes, %s watches) do not match its size of %s bytes", 2140},
    {"module %s: \"%s\" is not a file name inside the project folder", 2141},
    {"module %s: language %s is none of PL/M, C and assembler", 2142},
    {"include %s: \"%s\" is not a file name inside the project folder", 2143},
    {"watch %s: %s", 2144},
    {"the project settings record is short", 2145},
    {"%s is longer than its field", 2146},
    {"ChipIndex %s selects no chip", 2147},
    {"PodIndex %s selects no pod", 2148},
    {"EmulatorModel %s selects no emulator model", 2149},
    {"CompilerSelect %s selects no compiler", 2150},
    {"TabSize %s is outside 1..28", 2151},
    {"expected NAME ADDR TYPE CONTROL", 2152},
    {"empty name", 2153},
    {"address '%s' is not a hexadecimal number of at most 32 bits", 2154},
    {"unknown type '%s'", 2155},
    {"unknown control '%s'", 2156},
    {"address %s is beyond FF", 2157},
    {"bit address %s is not a byte address and a bit number 0-7", 2158},
    {"the public key setting is not 64 hexadecimal digits", 2159},
    {"the signature is not 64 bytes long", 2160},
    {"the public key is not usable", 2161},
    {"the signature does not match", 2162},
    {"the signature names no version of the updater", 2370},
    {"the updater's version %s is older than %s, the version this program expects", 2371},
    {"no private folder for the updater", 2372},
    {"owned by another user", 2380},
    {"a symbolic link owned by another user", 2315},
    {"writable by other users", 2381},
    {"the port folder %s is not this user's own", 2383},
    {"the recovery folder %s is not this user's own", 2384},
    {"no folder of this user's own", 2385},
    {"the project folder %s is no longer the folder the project was opened from", 2242},
    {"%s: larger than %s bytes", 2163},
    {"%s: cannot be written", 2164},
    {"the check was cancelled", 2165},
    {"the check passed its deadline", 2166},
    {"line %s: %s", 2167},
    {"a character that no HEX file holds", 2168},
    {"a record header that is short or holds a bad digit", 2169},
    {"record data that is short or holds a bad digit", 2170},
    {"a record checksum that is missing or holds a bad digit", 2171},
    {"a record checksum that does not match", 2172},
    {"characters after the record's checksum", 2173},
    {"data beyond the end of the image", 2174},
    {"an extended address record without two bytes", 2175},
    {"an unknown record type %s", 2176},
    {"a record after the end record: the file may be two files in one (a save cut short)", 2177},
    {"cannot create a folder in %s", 2178},
    {"cannot lock %s", 2179},
    {"cannot rename %s", 2180},
    {"the same file as %s (a link), not written", 2531},
    {"UTF-16 text with a broken character or an odd length", 2532},
    {"holds data up to %s, beyond FFFFH where the 64 KB image ends", 2545},
    {"%s is there already and is not the demo's source: it is not written over (move it away, or give the demo another folder)", 2268},
};

// Pairs an errno value with the catalogue number of its Chinese text. The English side comes from
// strerror, so it has no entry here.
struct TErrnoReason {
    int error;
    uint16_t number;
};

// The errno values that file, port and process calls give, and the
// catalogue's texts for them (the English text is the system's own, as
// strerror gives it).
constexpr TErrnoReason ErrnoReasons[] = {
    {EACCES, 2583},
    {ENOENT, 2584},
    {ENOSPC, 2585},
    {EROFS, 2586},
    {EISDIR, 2587},
    {EFBIG, 2588},
    {EIO, 2589},
    {ENOTDIR, 2595},
    {ELOOP, 2440},
    {ENAMETOOLONG, 2441},
    {ENOTEMPTY, 2442},
    {EBUSY, 2443},
    {ETXTBSY, 2444},
    {EMFILE, 2445},
    {ENFILE, 2446},
    {EXDEV, 2447},
    {EEXIST, 2448},
    {EINVAL, 2449},
    {ENOMEM, 2450},
    {EAGAIN, 2451},
    {ENXIO, 2452},
    {ENODEV, 2453},
    {EMLINK, 2454},
    {ENOTTY, 2455},
    {ENOEXEC, 2456},
    {EINTR, 2457},
    {EPIPE, 2458},
    {ETIMEDOUT, 2459},
    {ECONNREFUSED, 2460},
    {EOVERFLOW, 2461},
    {EOPNOTSUPP, 2462},
    {EPERM, 2463},
    {EDQUOT, 2464},
    {ESTALE, 2465},
    {ECONNRESET, 2466},
    {EHOSTUNREACH, 2467},
    {ENETUNREACH, 2468},
    {E2BIG, 2469},
    {ESRCH, 2470},
};

} // namespace

// Takes effect for every ReasonText and ErrnoText call made after it, on any thread.
void SetProgramChinese(bool chinese) { programChinese.store(chinese, std::memory_order_relaxed); }

bool ProgramChinese() { return programChinese.load(std::memory_order_relaxed); }

std::string ReasonText(std::string_view english)
{
    // A linear scan with an exact, case-sensitive comparison. A reason that differs by one
    // character, or that is passed with its values already filled in, is not found and comes back
    // in English.
    if (ProgramChinese())
        for (const TReason &r : Reasons)
            if (english == r.english)
                return GetMessageText(r.number, true);
    return std::string(english);
}

// A single value fills the one %s, as in ReasonText("cannot lock %s", path).
std::string ReasonText(std::string_view english, const std::string &value)
{
    // The list named: a braced string alone would choose this overload again.
    return ReasonText(english, std::initializer_list<std::string_view>{std::string_view(value)});
}

// Translates first and fills in afterwards, so the values, such as paths, are never looked up and
// stay as given.
std::string ReasonText(std::string_view english, std::initializer_list<std::string_view> values)
{
    // A reason goes on after a message's text: no catalogue limit cuts it
    // (a path in it stays whole).
    return FillMessageTextInTurn(ReasonText(english), values, std::string::npos);
}

std::string ErrnoText(int e)
{
    // The English text comes from strerror, so any errno value gets the system's text, not only
    // the values in the table.
    if (!ProgramChinese())
        return std::strerror(e);
    // For a value the table holds, such as ENOSPC, the catalogue text of its number is returned,
    // and the first matching row wins.
    for (const TErrnoReason &r : ErrnoReasons)
        if (r.error == e)
            return GetMessageText(r.number, true);
    // A value the table does not hold: the number in a Chinese frame (the
    // system's own words would be English).
    return FillMessageText(GetMessageText(MsgSystemErrorNumber, true), std::to_string(e));
}

} // namespace orlo
