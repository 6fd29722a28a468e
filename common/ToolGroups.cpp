/*
 * Keeps up to 32 process groups in atomic slots, where 0 marks a free slot, so noting, forgetting
 * and ending need no lock. Forgetting clears every slot that holds the group. Ending sends the
 * signal to each whole group through a negative pid.
 */
#include "common/ToolGroups.h"

#include <array>
#include <atomic>
#include <csignal>

namespace orlo {

namespace {

std::array<std::atomic<pid_t>, 32> groups{};

} // namespace

bool NoteToolGroup(pid_t group)
{
    if (group <= 0)
        return false;
    for (auto &slot : groups) {
        pid_t none = 0;
        if (slot.compare_exchange_strong(none, group))
            return true;
    }
    return false;
}

void ForgetToolGroup(pid_t group)
{
    for (auto &slot : groups) {
        pid_t noted = group;
        slot.compare_exchange_strong(noted, 0);
    }
}

void EndToolGroups(int sig)
{
    for (auto &slot : groups)
        if (const pid_t group = slot.load(); group > 0)
            ::kill(-group, sig);
}

} // namespace orlo
