#include "common/Reasons.h"

#include "common/Messages.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace orlo {

namespace {

std::atomic<bool> reasonsChinese{false};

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
};

} // namespace

void SetReasonsChinese(bool chinese) { reasonsChinese.store(chinese, std::memory_order_relaxed); }

bool ReasonsChinese() { return reasonsChinese.load(std::memory_order_relaxed); }

std::string ReasonText(std::string_view english)
{
    if (ReasonsChinese())
        for (const TReason &r : Reasons)
            if (english == r.english)
                return GetMessageText(r.number, true);
    return std::string(english);
}

std::string ReasonText(std::string_view english, const std::string &value)
{
    std::string text = ReasonText(english);
    const size_t at = text.find("%s");
    return at == std::string::npos ? text : text.replace(at, 2, value);
}

std::string ErrnoText(int e)
{
    if (ReasonsChinese()) {
        uint16_t number = 0;
        switch (e) {
        case EACCES:
        case EPERM: number = 2583; break;
        case ENOENT: number = 2584; break;
        case ENOSPC:
        case EDQUOT: number = 2585; break;
        case EROFS: number = 2586; break;
        case EISDIR: number = 2587; break;
        case EFBIG: number = 2588; break;
        case EIO: number = 2589; break;
        case ENOTDIR: number = 2595; break;
        default: break;
        }
        if (number)
            return GetMessageText(number, true);
    }
    return std::strerror(e);
}

} // namespace orlo
