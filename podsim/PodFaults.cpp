// Faults the simulated pod injects into its answers: the option's text
// parsed, and the matching answer changed (late, missing, cut, garbled).
#include "podsim/PodEngine.h"

#include "podproto/PodProtocol.h"

#include <algorithm>
#include <sstream>

namespace orlo::podsim {

using namespace podproto;

// Turns a fault option's text into a TFault, and for each request rewrites the reply the engine
// would send. ParseFault cuts the optional "#count" and "%skip" suffixes, then the "@class.code"
// target, then the ":arg" number off the kind name, checks the name against its table and fills in
// defaults for delay and gone. ApplyFaults walks the configured faults in order. The first fault
// that matches the request's class and code, still has count left and has been passed skip times
// replaces the normal send with its altered action. Each fault's count and its faultSeen_ tally
// are state shared across calls.
std::optional<TFault> ParseFault(const std::string &textIn, std::string *error)
{
    static const std::pair<const char *, TFault::Kind> kinds[] = {
        {"delay", TFault::Delay},         {"noreply", TFault::NoReply},   {"short", TFault::Short},
        {"truncated", TFault::Truncated}, {"wrongtype", TFault::WrongType}, {"bulkonly", TFault::BulkOnly},
        {"bulkoverflow", TFault::BulkOverflow}, {"garbage", TFault::Garbage}, {"gone", TFault::Gone},
        {"end", TFault::End},
    };
    TFault f;
    std::string text = textIn;
    auto takeSuffix = [&](char mark, int &value) -> bool {
        size_t at = text.find(mark);
        if (at == std::string::npos)
            return true;
        std::string rest = text.substr(at + 1);
        text = text.substr(0, at);
        size_t end = rest.find_first_of("@%#");
        std::string num = rest.substr(0, end);
        if (end != std::string::npos)
            text += rest.substr(end);
        // Only digits, and at most nine of them, so std::stoi cannot overflow an int.
        if (num.empty() || num.size() > 9 || num.find_first_not_of("0123456789") != std::string::npos)
            return false;
        value = std::stoi(num);
        return true;
    };
    // Each successful cut removes its own part, so the '@' and ':' parsing below sees only
    // "kind[:ms][@class.code]".
    bool ok = takeSuffix('#', f.count) && takeSuffix('%', f.skip);
    size_t at = text.find('@');
    if (ok && at != std::string::npos) {
        std::string target = text.substr(at + 1);
        text = text.substr(0, at);
        unsigned c = 0, k = 0;
        char dot = 0;
        std::istringstream in(target);
        // The target must be exactly two decimal numbers joined by a dot, each below 256, with
        // nothing after them: "1.5" gives class 1 and code 5.
        ok = bool(in >> c >> dot >> k) && dot == '.' && in.peek() == EOF && c < 256 && k < 256;
        f.cls = int(c);
        f.code = int(k);
    }
    size_t colon = text.find(':');
    // With no colon, substr(0, npos) keeps the whole remaining text as the name.
    std::string name = text.substr(0, colon);
    if (ok && colon != std::string::npos) {
        std::string num = text.substr(colon + 1);
        // At most eight digits here, one fewer than the suffixes allow.
        ok = !num.empty() && num.find_first_not_of("0123456789") == std::string::npos && num.size() < 9;
        if (ok)
            f.arg = std::stoi(num);
    }
    bool known = false;
    // The name must match a table entry exactly: no prefixes and no case folding.
    for (auto &[n, k] : kinds)
        if (name == n) {
            f.kind = k;
            known = true;
        }
    if (!ok || !known) {
        if (error)
            *error = "bad fault '" + textIn + "' (kind[:ms][@class.code][%skip][#count]; kinds: delay noreply "
                     "short truncated wrongtype bulkonly bulkoverflow garbage gone end)";
        return std::nullopt;
    }
    // A zero argument, whether left out or written as ":0", gets a default: 1500 ms for delay and
    // 500 ms for gone.
    if ((f.kind == TFault::Delay || f.kind == TFault::Gone) && f.arg == 0)
        f.arg = f.kind == TFault::Delay ? 1500 : 500;
    return f;
}

// f is the request frame, with its class in byte 1 and its code in byte 2. reply is taken by value
// so that each case can alter its own copy. Only the first fault that fires acts.
void TPodEngine::ApplyFaults(const Bytes &f, Bytes reply, std::vector<TAction> &out)
{
    for (size_t i = 0; i < opt_.faults.size(); ++i) {
        TFault &fault = opt_.faults[i];
        // A negative cls or code matches any request.
        if ((fault.cls >= 0 && fault.cls != f[1]) || (fault.code >= 0 && fault.code != f[2]))
            continue;
        if (fault.count <= 0)
            continue;
        // The tally counts every matching request while count lasts. With skip 2 and a tally
        // starting at zero, the first two matches pass and the third is hit.
        if (faultSeen_[i]++ < fault.skip)
            continue;
        // The decrement lands in opt_.faults itself, so a fault with count 1 fires once and is
        // then skipped for good.
        --fault.count;
        Say("injecting fault into the answer to " + std::to_string(f[1]) + "." + std::to_string(f[2]));
        switch (fault.kind) {
        case TFault::Delay:
            out.push_back({TAction::Send, reply, fault.arg});
            return;
        case TFault::NoReply:
            return;
        case TFault::Short:
            // A single byte goes out in place of the whole reply.
            out.push_back({TAction::Send, {1}, 0});
            return;
        case TFault::Truncated:
            // Half the reply, keeping at least one byte: a 15-byte reply sends its first 7.
            reply.resize(std::max<size_t>(1, reply.size() / 2));
            out.push_back({TAction::Send, reply, 0});
            return;
        case TFault::WrongType:
            // Byte 1 is flipped between the system and target reply types, and the rest of the
            // reply is kept.
            reply[1] = reply[1] == ReplySystem ? ReplyTarget : ReplySystem;
            out.push_back({TAction::Send, reply, 0});
            return;
        case TFault::BulkOnly: {
            Bytes b;
            // Twenty 10-byte bulk packets, each a length byte, a first or next type and eight
            // counting bytes; the real reply is dropped.
            for (int k = 0; k < 20; ++k) {
                b.push_back(10);
                b.push_back(k == 0 ? ReplyBulkFirst : ReplyBulkNext);
                for (int j = 0; j < 8; ++j)
                    b.push_back(uint8_t(k + j));
            }
            out.push_back({TAction::Send, b, 0});
            return;
        }
        case TFault::BulkOverflow: {
            Bytes b;
            // Twenty 255-byte packets (length, type, 253 fill bytes), with the real reply appended
            // after them.
            for (int k = 0; k < 20; ++k) {
                b.push_back(255);
                b.push_back(k == 0 ? ReplyBulkFirst : ReplyBulkNext);
                b.insert(b.end(), 253, uint8_t(k));
            }
            b.insert(b.end(), reply.begin(), reply.end());
            out.push_back({TAction::Send, b, 0});
            return;
        }
        case TFault::Garbage: {
            // Three fixed bytes are placed ahead of the real reply.
            Bytes b = {0x03, 0x09, 0xA5};
            b.insert(b.end(), reply.begin(), reply.end());
            out.push_back({TAction::Send, b, 0});
            return;
        }
        case TFault::Gone:
            // The port vanishes for arg milliseconds (500 by default) and then comes back.
            out.push_back({TAction::Disappear, {}, fault.arg});
            return;
        case TFault::End:
            out.push_back({TAction::End, {}, 0});
            return;
        }
    }
    // No fault fired: the reply goes out unchanged and without delay.
    out.push_back({TAction::Send, reply, 0});
}

} // namespace orlo::podsim
