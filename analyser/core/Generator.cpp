/*
 * Compiles the generator's per-pin scripts into one step table and sends it to the pod.
 * TPinScriptCompiler turns each pin's text (levels with times, nested repeat groups, serial bytes,
 * or a captured channel) into a run-length list in TAnalyser::Segments, with one Error and
 * ErrorText shared by all pins. MergePins interleaves the eight lists into Capture.Records,
 * splitting long steps at StampWrap, and sets the WG control and length bytes. ApplyWGSetting does
 * all of this on a copy and commits it only on success. DownloadWG packs and writes the records,
 * and ReadWGPosition maps a position reply back to a time.
 */
#include "analyser/core/Generator.h"

#include "analyser/core/AnalyserMessages.h"
#include "common/Helpers.h"

#include <algorithm>
#include <cctype>

namespace orlo {

namespace {

// 11 s in ns: the longest one item or the whole length may take.
constexpr int64_t MaxTimeNs = 11000000000LL;
// Repeat count of a group closed without a number: it ends only when the depth or length is full.
constexpr int64_t Endless = 0x0FFFFFFFFFFFFFFFLL;
// Number saturates here, so value * 10 + 9 stays inside int64.
constexpr int64_t NumberCap = 1000000000000000LL; // far above every limit

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

std::string TPinScriptCompiler::Msg(uint16_t n) const { return AnalyserMessageText(a_.Profile, n, a_.UseChinese); }

void TPinScriptCompiler::ReportScriptError(const std::string &message)
{
    // pin_ is 255 outside a pin's compile, so the message then names no pin. Error stays set, and
    // CompilePinScript returns false at once for every later pin.
    if (pin_ <= 7)
        ErrorText = a_.WGPins[pin_].Name + " " + Msg(AnalyserMsgError) + ": " + message;
    else
        ErrorText = Msg(AnalyserMsgError) + ": " + message;
    Error = true;
}

char TPinScriptCompiler::Peek()
{
    // Blanks are skipped wherever a character is read. So digits may be split by blanks ("1 000"
    // reads as 1000), and blanks inside quotes are dropped.
    while (pos_ < text_.size() && IsBlank(text_[pos_]))
        ++pos_;
    return pos_ < text_.size() ? text_[pos_] : '\0';
}

char TPinScriptCompiler::Next()
{
    char c = Peek();
    if (pos_ < text_.size())
        ++pos_;
    return c;
}

bool TPinScriptCompiler::AtEnd() { return Peek() == '\0'; }

bool TPinScriptCompiler::Number(int64_t &value)
{
    if (!std::isdigit(static_cast<unsigned char>(Peek())))
        return false;
    value = 0;
    while (std::isdigit(static_cast<unsigned char>(Peek()))) {
        // Saturating keeps a very long number from overflowing; Time then reports it as too long.
        value = std::min(value * 10 + (Next() - '0'), NumberCap);
    }
    return true;
}

bool TPinScriptCompiler::Time(int64_t &ticks)
{
    int64_t number = 0;
    const bool hasNumber = Number(number);
    int64_t unit = 1;
    // Unit letters on upper-cased text: N ns (also the default), U us, M ms, S s.
    switch (Peek()) {
    case 'N': Next(); break;
    case 'U': Next(); unit = 1000; break;
    case 'M': Next(); unit = 1000000; break;
    case 'S': Next(); unit = 1000000000; break;
    default: break;
    }
    const int64_t tick = a_.TickNs;
    int64_t ns;
    // No number, or 0, takes the rest of the length. With WGLengthTicks 2000 and 1500 already
    // used, "H" lasts 500 ticks.
    if (!hasNumber || number == 0) {
        const int64_t remaining = a_.WGLengthTicks - a_.Segments[pin_].Accumulated;
        ns = (remaining < 0 ? -remaining : remaining) * tick;
    } else {
        // Dividing first keeps number * unit from overflowing: with S, 11 passes and 12 is too
        // long.
        ns = number > MaxTimeNs / unit ? MaxTimeNs + 1 : number * unit;
    }
    if (ns > MaxTimeNs) {
        ReportScriptError(Msg(AnalyserMsgPeriodTooLong));
        return false;
    }
    // Only whole ticks: at 5 ns "H10U" gives 2000 ticks, while "H7N" is refused.
    if (tick == 0 || ns % tick != 0) {
        ReportScriptError(Msg(AnalyserMsgNotInTimeBase));
        return false;
    }
    ticks = ns / tick;
    return true;
}

void TPinScriptCompiler::AppendSegment(bool high, int64_t duration)
{
    TWGSegmentList &s = a_.Segments[pin_];
    // Segments beyond WGDepth entries or past the length are dropped silently; the last one kept
    // may end beyond the length.
    if (static_cast<int64_t>(s.Level.size()) >= a_.WGDepth() || s.Accumulated >= a_.WGLengthTicks)
        return;
    // High is stored as the pin's own bit, so MergePins can OR the pins together.
    s.Level.push_back(high ? static_cast<uint8_t>(1u << pin_) : 0);
    s.Duration.push_back(duration);
    s.Accumulated += duration;
}

void TPinScriptCompiler::SerialByte(uint8_t byte)
{
    const TSerialSettings &ser = a_.Serial;
    const int64_t tick = a_.TickNs;
    // Bit time rounded up to ticks: 104166 ns at 5 ns gives 20834.
    const int64_t b = (static_cast<int64_t>(ser.BitTimeNs) + tick - 1) / tick;
    AppendSegment(false, b);
    const int bits = ser.EightBits ? 8 : 7;
    int ones = 0;
    // Frame: low start bit, data bits least significant first, optional parity, then a high stop.
    for (int i = 0; i < bits; ++i) {
        const bool bit = (byte >> i) & 1;
        ones += bit;
        AppendSegment(bit, b);
    }
    // Parity 1 makes the number of ones even and 2 makes it odd: five data ones give a parity bit
    // of 1 for even and 0 for odd.
    if (ser.Parity == 1)
        AppendSegment(ones % 2 == 1, b);
    else if (ser.Parity == 2)
        AppendSegment(ones % 2 == 0, b);
    // StopBits 1 is one and a half bits rounded up: b 20834 gives 20834 + 10417 = 31251.
    const int64_t stop = ser.StopBits == 1 ? b + (b + 1) / 2 : ser.StopBits == 2 ? 2 * b : b;
    AppendSegment(true, stop);
}

void TPinScriptCompiler::CompileItems()
{
    TWGSegmentList &list = a_.Segments[pin_];
    auto limitReached = [&] {
        return static_cast<int64_t>(list.Level.size()) >= a_.WGDepth() || list.Accumulated >= a_.WGLengthTicks;
    };
    while (!Error && !AtEnd()) {
        const char c = Next();
        switch (c) {
        case 'H':
        case 'L': {
            int64_t ticks;
            if (Time(ticks))
                AppendSegment(c == 'H', ticks);
            break;
        }
        case '(':
            if (stack_.size() >= 10) {
                ReportScriptError(Msg(AnalyserMsgTooDeep));
                break;
            }
            // Resume points just past '('. SegmentsAtPass holds the list size used by the
            // empty-pass check.
            stack_.push_back(Group{pos_, 0, false, list.Level.size()});
            break;
        case ')': {
            if (stack_.empty()) {
                ReportScriptError(Msg(AnalyserMsgNoMatch) + "(");
                break;
            }
            Group &g = stack_.back();
            int64_t count = Endless;
            bool zero = false;
            // The count is parsed again on each pass, but only the first pass stores it. A count
            // of 0 never reaches zero by decrement, so it repeats like no count until a limit is
            // hit.
            if (std::isdigit(static_cast<unsigned char>(Peek()))) {
                Number(count);
                zero = count == 0;
            }
            if (!g.CountSet) {
                g.Remaining = count;
                g.CountSet = true;
            }
            --g.Remaining;
            // "(H1U L1U)3" sets Remaining 3 and runs three passes. Any group ends early once the
            // depth or length is full.
            if ((g.Remaining != 0 || zero) && !limitReached()) {
                // A pass that produced nothing would repeat for ever.
                if (list.Level.size() == g.SegmentsAtPass) {
                    ReportScriptError(Msg(AnalyserMsgEmptyGroup));
                    break;
                }
                g.SegmentsAtPass = list.Level.size();
                pos_ = g.Resume;
            } else {
                stack_.pop_back();
            }
            break;
        }
        case 'R': {
            int64_t number;
            if (Number(number)) {
                // Only the low byte goes out: R300 sends 44.
                SerialByte(static_cast<uint8_t>(number & 0xFF));
                break;
            }
            // Otherwise a quoted string follows, and each character is sent as one frame.
            if (Next() != '\'') {
                ReportScriptError(Msg(AnalyserMsgQuoteExpected));
                break;
            }
            std::string bytes;
            bool closed = false;
            while (!AtEnd()) {
                const char d = Next();
                if (d == '\'') {
                    closed = true;
                    break;
                }
                bytes += d;
            }
            if (!closed) {
                ReportScriptError(Msg(AnalyserMsgQuoteExpected));
                break;
            }
            if (bytes.empty()) {
                ReportScriptError(Msg(AnalyserMsgNullString));
                break;
            }
            for (char d : bytes)
                SerialByte(static_cast<uint8_t>(d));
            break;
        }
        default:
            ReportScriptError(Msg(AnalyserMsgInvalidCharacter));
            break;
        }
    }
}

// True only for a script that compiled. The channel-copy and blank cases return false without an
// error, so ApplyWGSetting keeps those pins' stored Script.
bool TPinScriptCompiler::CompilePinScript(int pin, const std::string &script)
{
    if (pin < 0 || pin > 7)
        return false;
    const std::string text = UpperCaseAscii(script);
    const size_t wg = text.find("WGPOD.");
    if (wg != std::string::npos) {
        const size_t dot = text.find('.');
        // The channel is the character after the first '.' in the text: "WGPOD.3" plays captured
        // channel 3 on this pin.
        const int channel = dot + 1 < text.size() ? text[dot + 1] - '0' : -1;
        if (channel < 0 || channel > 7) {
            // Only channels 0..7 exist.
            pin_ = pin;
            ReportScriptError(Msg(AnalyserMsgInvalidCharacter));
            pin_ = 255;
            return false;
        }
        CopyChannelToPin(pin, channel);
        CompactPin(pin);
        return false;
    }
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == ' ')
        trimmed.pop_back();
    // A blank script plays the captured channel of the pin's own number.
    if (trimmed.find_first_not_of(" \t") == std::string::npos) {
        CopyChannelToPin(pin, pin);
        CompactPin(pin);
        return false;
    }
    if (Error)
        return false;
    text_ = text;
    pos_ = 0;
    stack_.clear();
    pin_ = pin;
    a_.Segments[pin].Clear();
    CompileItems();
    a_.Segments[pin].LastIndex = static_cast<int64_t>(a_.Segments[pin].Level.size()) - 1;
    CompactPin(pin);
    // Reset so errors reported outside a compile carry no pin name.
    pin_ = 255;
    return !Error;
}

void TPinScriptCompiler::CopyChannelToPin(int pin, int channel)
{
    TWGSegmentList &s = a_.Segments[pin];
    s.Clear();
    // Each capture record becomes one segment carrying the channel's bit moved to the pin's bit;
    // the length limit is applied later, in MergePins.
    const int64_t n = std::clamp<int64_t>(a_.Capture.RecordCount, 0, MaxCaptureRecords);
    for (int64_t i = 0; i < n; ++i) {
        const auto &r = a_.Capture.Records[i];
        s.Level.push_back((r.Value >> channel) & 1 ? static_cast<uint8_t>(1u << pin) : 0);
        s.Duration.push_back(r.Duration);
        s.Accumulated += r.Duration;
    }
    s.LastIndex = n - 1;
}

void TPinScriptCompiler::CompactPin(int pin)
{
    TWGSegmentList &s = a_.Segments[pin];
    std::vector<uint8_t> level;
    std::vector<int64_t> duration;
    // Neighbouring equal levels merge: H10 H20 L5 becomes H30 L5.
    for (size_t i = 0; i < s.Level.size(); ++i) {
        if (!level.empty() && level.back() == s.Level[i])
            duration.back() += s.Duration[i];
        else {
            level.push_back(s.Level[i]);
            duration.push_back(s.Duration[i]);
        }
    }
    s.Level = std::move(level);
    s.Duration = std::move(duration);
    s.LastIndex = static_cast<int64_t>(s.Level.size()) - 1;
}

TWGDialogValues TWGDialogValues::From(const TAnalyser &a)
{
    TWGDialogValues v;
    for (int n = 0; n < 8; ++n) {
        v.Scripts[n] = a.WGPins[n].Script;
        // OC is the inverse of the pin's WGOutputMask bit.
        v.OC[n] = !((a.WGOutputMask >> n) & 1);
    }
    v.Auto = a.WGAuto;
    v.Loop = a.WGLoop;
    v.PodSelIndex = a.WGPodSel ? 1 : 0;
    v.LengthText = a.WGLengthText;
    return v;
}

bool ParseWGLength(const std::string &textIn, uint32_t tickNs, int64_t &ticks, uint16_t &errorMessage)
{
    std::string text = UpperCaseAscii(textIn);
    if (text.find_first_not_of(" \t") == std::string::npos) {
        errorMessage = AnalyserMsgOrloLengthTooLong;
        return false;
    }
    int64_t unit = 1;
    // One unit letter at the end: "10M" is 10 ms, while "10MS" leaves "10M", which is no number.
    switch (text.back()) {
    case 'S': unit = 1000000000; text.pop_back(); break;
    case 'M': unit = 1000000; text.pop_back(); break;
    case 'U': unit = 1000; text.pop_back(); break;
    case 'N': text.pop_back(); break;
    default: break;
    }
    // The rest must be a whole decimal number; anything else is no length.
    bool valid = !text.empty() && text.size() <= 15 &&
                 std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    // At most 15 digits times at most 10^9 fits 128 bits: the time base is
    // checked on the true value before the length limit.
    __int128 ns = 0;
    if (valid)
        ns = static_cast<__int128>(std::stoll(text)) * unit;
    // Runs before the validity test: invalid text gives ns 0, which passes here and fails below.
    if (tickNs == 0 || ns % tickNs != 0) {
        errorMessage = AnalyserMsgNotInTimeBase;
        return false;
    }
    const __int128 count = ns / tickNs;
    // Tick 5, "10M": 10,000,000 ns, so 2,000,000 ticks. Zero ticks, or more than 11 s of them, is
    // refused.
    if (!valid || count == 0 || count > MaxTimeNs / tickNs) {
        errorMessage = AnalyserMsgOrloLength;
        return false;
    }
    ticks = static_cast<int64_t>(count);
    return true;
}

namespace {

// The dialog's options: automatic start, loop, output port and the pins'
// open-collector choice.
void StoreWGOptions(TAnalyser &a, const TWGDialogValues &values)
{
    a.WGAuto = values.Auto;
    a.WGLoop = values.Loop;
    a.WGPodSel = (values.PodSelIndex == 1) ? 1 : 0;
    a.WGOutputMask = 0;
    for (int n = 0; n < 8; ++n)
        if (!values.OC[n])
            a.WGOutputMask |= static_cast<uint8_t>(1u << n);
}

} // namespace

bool ApplyWGSetting(TAnalyser &a, const TWGDialogValues &values, std::string &errorText)
{
    // Everything happens on a copy; the analyser changes only on success, so
    // a failed apply leaves the previous pattern and settings as they were.
    TAnalyser s = a;
    TPinScriptCompiler c(s);
    s.Capture.Count = s.WGDepth() - 1;
    StoreWGOptions(s, values);

    int64_t ticks = 0;
    uint16_t err = 0;
    // A length error goes through the compiler, so c.Error stops the pin loop before any pin
    // compiles.
    if (!ParseWGLength(values.LengthText, s.TickNs, ticks, err)) {
        const std::string msg = err == 1012 ? c.Msg(AnalyserMsgOrloLength) + " " + c.Msg(AnalyserMsgError) : c.Msg(err);
        c.ReportScriptError(msg);
    } else {
        s.WGLengthText = values.LengthText;
        s.WGLengthTicks = ticks;
    }
    s.StepCount = 0;
    // Pins compile from 7 down to 0 and stop at the first error; a pin whose script compiled
    // stores its new text.
    for (int pin = 7; pin >= 0 && !c.Error; --pin) {
        if (c.CompilePinScript(pin, values.Scripts[pin]))
            s.WGPins[pin].Script = values.Scripts[pin];
    }
    if (c.Error) {
        errorText = c.ErrorText;
        return false;
    }
    MergePins(s);
    a = std::move(s);
    return true;
}

void TakeTypedWGSetting(TAnalyser &a, const TWGDialogValues &values)
{
    std::string error;
    if (ApplyWGSetting(a, values, error))
        return;
    StoreWGOptions(a, values);
    for (int n = 0; n < 8; ++n)
        a.WGPins[n].Script = values.Scripts[n];
    a.WGLengthText = values.LengthText;
}

void MergePins(TAnalyser &a)
{
    // Merges the lists step by step. Each step lasts the shortest remaining part of any unfinished
    // pin, and its value ORs every pin's current level, a finished pin holding its last one. Pin 0
    // H100 L100 with pin 1 L50 H150 gives 0x01 for 50, 0x03 for 50, 0x02 for 100.
    const int depth = a.WGDepth();
    auto &work = a.Capture.Work;
    std::array<int64_t, 8> k{};
    std::array<int64_t, 8> left{}; // what remains of the duration at k
    for (int p = 0; p < 8; ++p)
        if (a.Segments[p].LastIndex >= 0)
            left[p] = a.Segments[p].Duration[0];
    int steps = 0;
    int64_t accumulated = 0;
    while (steps < depth && accumulated < a.WGLengthTicks) {
        int64_t smallest = -1;
        for (int p = 0; p < 8; ++p) {
            const auto &s = a.Segments[p];
            if (s.LastIndex != -1 && k[p] <= s.LastIndex && (smallest < 0 || left[p] < smallest))
                smallest = left[p];
        }
        if (smallest < 0)
            break;
        uint32_t value = 0;
        for (int p = 0; p < 8; ++p) {
            const auto &s = a.Segments[p];
            if (s.LastIndex == -1)
                continue;
            value |= s.Level[std::min(k[p], s.LastIndex)];
        }
        int64_t d = smallest;
        // A step of StampWrap ticks or more is split into StampWrap records plus the rest: 2 *
        // 0x80000 + 5 gives two full records and one of 5.
        while (d > StampWrap - 1 && steps < depth) {
            work[steps++] = TCaptureRecord{value, 0, StampWrap};
            accumulated += StampWrap;
            d -= StampWrap;
        }
        if (steps < depth && d != 0) {
            work[steps++] = TCaptureRecord{value, 0, d};
            accumulated += d;
        }
        for (int p = 0; p < 8; ++p) {
            const auto &s = a.Segments[p];
            if (s.LastIndex != -1 && k[p] <= s.LastIndex) {
                left[p] -= smallest;
                if (left[p] == 0) {
                    ++k[p];
                    if (k[p] <= s.LastIndex)
                        left[p] = s.Duration[k[p]];
                }
            }
        }
    }
    // When the depth fills, StepCount is depth - 1.
    a.StepCount = steps < depth ? steps : depth - 1;
    a.Capture.Records = a.Capture.Work;
    a.Capture.RecordCount = a.StepCount;
    a.Capture.TotalTime = a.SumDurations(a.Capture.RecordCount);
    // Bit 0x01 is always set, 0x08 means automatic start, 0x04 loop, 0x80 pod select.
    a.WGControl = 0x01 | (a.WGAuto ? 0x08 : 0) | (a.WGLoop ? 0x04 : 0) | (a.WGPodSel ? 0x80 : 0);
    const int64_t count = std::max<int64_t>(a.Capture.RecordCount, 1);
    // count - 1 split into low and high bytes: 300 records give Lo 43, Hi 1; no records give 0 and
    // 0.
    a.WGLengthLo = static_cast<uint8_t>((count - 1) & 0xFF);
    a.WGLengthHi = static_cast<uint8_t>((count + 255) / 256 - 1);
    a.WGPosition = 0;
}

std::vector<uint8_t> WGDownloadRecords(const TAnalyser &a)
{
    const int depth = a.WGDepth();
    std::vector<uint8_t> out(static_cast<size_t>(depth) * 4);
    // All depth records go out, not only RecordCount. Each takes 4 bytes: the value's low byte,
    // then duration - 1 as 24 bits, low byte first, so a StampWrap step is 0x7FFFF.
    for (int i = 0; i < depth; ++i) {
        const auto &r = a.Capture.Records[i];
        const uint32_t d = static_cast<uint32_t>(r.Duration) - 1;
        out[4 * i] = static_cast<uint8_t>(r.Value);
        out[4 * i + 1] = static_cast<uint8_t>(d);
        out[4 * i + 2] = static_cast<uint8_t>(d >> 8);
        out[4 * i + 3] = static_cast<uint8_t>(d >> 16);
    }
    return out;
}

bool DownloadWG(TAnalyser &a)
{
    // False only without records. Without a pod nothing is sent, yet the call counts as done.
    if (a.Capture.RecordCount <= 0)
        return false;
    IAnalyserPod *pod = a.Pod;
    if (!pod)
        return true;
    pod->WriteLAReg(4, a.WGControl | 0x02);
    const std::vector<uint8_t> records = WGDownloadRecords(a);
    // Sent as whole 1024-byte blocks of 256 records each.
    for (size_t off = 0; off + 1024 <= records.size(); off += 1024)
        pod->WriteGeneratorBlock(records.data() + off);
    pod->SendWGConfig(a.WGControl, a.WGOutputMask, a.WGLengthLo, a.WGLengthHi);
    pod->WriteLAReg(4, a.WGControl | 0x02);
    pod->WriteLAReg(4, a.WGControl | 0x02);
    return true;
}

void ReadWGPosition(TAnalyser &a, const TWGPositionReply &reply)
{
    a.WGReply = reply;
    a.WGReply.CurIndex = static_cast<uint16_t>(reply.CurIndex & (a.WGDepth() - 1));
    const int64_t count = std::clamp<int64_t>(a.Capture.RecordCount, 0, MaxCaptureRecords);
    if (count == 0) {
        a.WGPosition = 0;
        return;
    }
    // The search starts at the step before CurIndex, clamped to the last record. It walks
    // backwards, wrapping, for at most count - 1 moves until a record's value equals the reported
    // pattern.
    int64_t k = a.WGReply.CurIndex == 0 ? 0 : a.WGReply.CurIndex - 1;
    if (k >= count)
        k = count - 1;
    for (int64_t moves = 0; moves < count - 1 && a.Capture.Records[k].Value != reply.CurPattern; ++moves)
        k = k == 0 ? count - 1 : k - 1;
    // The end of that step minus the 24-bit remaining count: durations 100, 200, 300 with the
    // match at index 1 and remaining 50 give 300 - 50 = 250.
    a.WGPosition = a.SumDurations(k + 1) - static_cast<int64_t>(reply.CurRemaining & 0xFFFFFF);
}

} // namespace orlo
