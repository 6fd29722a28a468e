// The simulated pod's capture engine: the signal source on its inputs,
// the trigger condition, the samples stored and the capture's end.
#include "podsim/PodEngine.h"
#include "podsim/PodKinds.h"

#include <sstream>

namespace orlo::podsim {

// Each comma-separated item must be decimal ticks, a colon and one or two hex digits; ticks are
// capped at 18 digits so std::stoull cannot overflow. Equal ticks are accepted, but a tick below
// the previous one is not. For example, "0:3,500:ff" gives {0, 03h} and {500, FFh}, and empty text
// gives an empty list.
std::optional<std::vector<TSignalChange>> ParseSignal(const std::string &text, std::string *error)
{
    std::vector<TSignalChange> out;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        size_t colon = item.find(':');
        std::string t = item.substr(0, colon), v = colon == std::string::npos ? "" : item.substr(colon + 1);
        if (t.empty() || v.empty() || v.size() > 2 || t.find_first_not_of("0123456789") != std::string::npos ||
            v.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos || t.size() > 18) {
            if (error)
                *error = "bad signal change '" + item + "' (tick:hexvalue)";
            return std::nullopt;
        }
        TSignalChange c{std::stoull(t), uint8_t(std::stoul(v, nullptr, 16))};
        if (!out.empty() && c.tick < out.back().tick) {
            if (error)
                *error = "signal changes must come in time order";
            return std::nullopt;
        }
        out.push_back(c);
    }
    return out;
}

bool TPodEngine::ConditionMet(uint8_t value, std::optional<uint8_t> previous) const
{
    // Only bits set in both Trigger[2] and Trigger[0] are compared against Trigger[1]. For
    // example, Trigger[0]=0Fh, Trigger[2]=03h and Trigger[1]=01h give a mask of 03h, and the value
    // 05h then passes.
    uint8_t levelMask = Trigger[2] & Trigger[0];
    if ((value & levelMask) != (Trigger[1] & levelMask))
        return false;
    uint8_t edge = Trigger[3];
    // With edge bits in Trigger[3], the first sample cannot match because it has no predecessor.
    // LAControl bit 5 chooses a rising edge, otherwise a falling one, of any edge bit.
    if (edge) {
        if (!previous)
            return false;
        bool rising = LAControl & 0x20;
        bool was = *previous & edge, is = value & edge;
        return rising ? (!was && is) : (was && !is);
    }
    return true;
}

void TPodEngine::StoreSample(uint8_t value, uint64_t tick)
{
    if (Done)
        return;
    // Repeats of an unchanged value at a nonzero tick come from the stamp filling; they count
    // toward the post-trigger samples but cannot trigger.
    bool filler = lastValue_ && *lastValue_ == value && tick != 0;
    // The stamp keeps only 19 bits, so gaps between samples are held below 80000h ticks by filler
    // samples.
    Memory[size_t(WritePos)] = {value, uint32_t(tick & 0x7FFFF)};
    WritePos = (WritePos + 1) % Depth();
    if (WritePos == 0)
        Wrapped = true;
    lastStampTick_ = tick;
    std::optional<uint8_t> previous = lastValue_;
    lastValue_ = value;
    if (VaskoAutomatic())
        return; // no trigger: the target's run decides the end
    if (Triggered) {
        if (++afterTrigger_ >= int(Trigger[6] | Trigger[7] << 8))
            Done = true;
        return;
    }
    if (filler)
        return;
    bool cond = ConditionMet(value, previous);
    // A level condition fires only when it becomes true, while an edge condition fires on every
    // matching sample. EventsLeft was set to the count plus one, so a count of 0 triggers on the
    // first event.
    bool event = cond && (Trigger[3] != 0 || !conditionBefore_);
    conditionBefore_ = cond;
    if (event && EventsLeft > 0 && --EventsLeft == 0) {
        Triggered = true;
        afterTrigger_ = 0;
        if ((Trigger[6] | Trigger[7] << 8) == 0)
            Done = true;
    }
}

uint8_t TPodEngine::PenInput() const
{
    if (lastValue_)
        return *lastValue_;
    uint8_t initial = 0;
    for (const auto &c : opt_.signal)
        if (c.tick == 0)
            initial = c.value;
    return initial;
}

void TPodEngine::RunCapture(bool forced)
{
    // Inserts a held sample every 80000h ticks. For example, with the last stamp at 0 and a change
    // at 100000h, fillers go at 80000h and 100000h, and then the change is stored at 100000h as
    // well.
    auto fillUntil = [&](uint64_t tick) {
        while (!Done && lastValue_ && tick - lastStampTick_ >= 0x80000)
            StoreSample(*lastValue_, lastStampTick_ + 0x80000);
    };
    const auto &sig = opt_.signal;
    // On the first run, all tick-0 changes collapse into one initial sample, and the last of them
    // wins.
    if (!lastValue_) {
        uint8_t initial = 0;
        while (signalPos_ < sig.size() && sig[signalPos_].tick == 0)
            initial = sig[signalPos_++].value;
        StoreSample(initial, 0);
    }
    while (!Done && signalPos_ < sig.size()) {
        const TSignalChange &c = sig[signalPos_++];
        fillUntil(c.tick);
        if (!Done && c.value != *lastValue_)
            StoreSample(c.value, c.tick);
    }
    // The run count is remembered so that EndAutomaticCapture ends the capture only after a later
    // run has stopped.
    if (VaskoAutomatic()) {
        if (forced)
            Done = true;
        else
            autoRuns_ = Chip->Runs();
        return;
    }
    bool automatic = LAControl & 0x08;
    if (!Triggered && (forced || automatic)) {
        Triggered = true;
        afterTrigger_ = 0;
        if (automatic || (Trigger[6] | Trigger[7] << 8) == 0)
            Done = true;
    }
    // The signal is used up, so the remaining post-trigger samples repeat the last value at the
    // widest stamp step; afterTrigger_ grows on each sample until Done.
    while (Triggered && !Done)
        StoreSample(*lastValue_, lastStampTick_ + 0x80000);
}

bool TPodEngine::VaskoAutomatic() const { return opt_.kind == KindL && Chip && (LAControl & 0x08); }

void TPodEngine::EndAutomaticCapture()
{
    if (VaskoAutomatic() && Armed && !Done && Chip->Runs() > autoRuns_ && !Chip->Running())
        Done = true;
}

void TPodEngine::WriteAnalyserControl(uint8_t v)
{
    if (v & 0x02) { // clear
        WritePos = ReadPos = 0;
        Wrapped = Done = Armed = Triggered = false;
        lastValue_.reset();
        signalPos_ = 0;
        conditionBefore_ = false;
    }
    if (v & 0x04) { // stop: the read-out starts from the beginning
        Armed = false;
        ReadPos = 0;
    }
    // Arming needs bits 0 and 4 together, a pod that is not yet armed, and no stop bit in the same
    // write.
    if ((v & 0x11) == 0x11 && !Armed && !(v & 0x04)) {
        Armed = true;
        EventsLeft = (Trigger[4] | Trigger[5] << 8) + 1;
        RunCapture(false);
    }
    if ((v & 0x40) && Armed && !Done)
        RunCapture(true);
    // Bits 1, 2 and 6 (clear, stop and force) act once and are not kept.
    LAControl = uint8_t(v & ~0x46);
}

} // namespace orlo::podsim
