/*
 * Converts between the analyser's trigger and serial frame settings and the values their dialogs
 * show. TriggerToDialog and SerialToDialog fill dialog values from TAnalyser. DialogToTrigger and
 * DialogToSerial check the edited values and write them back into Trigger, LAControl and Serial,
 * refusing bad input before anything is stored. Data-bit, parity and stop-bit texts come from
 * AnalyserMessageText in the current language, so texts read back must have been made with the
 * same UseChinese.
 */
#include "analyser/core/DialogModels.h"

#include "analyser/core/AnalyserMessages.h"

#include <cctype>
#include <cstdlib>

namespace orlo {

const std::array<const char *, 18> BaudRateChoices = {"5000000", "4000000", "3000000", "2000000", "1000000", "500000",
                                                      "460800",  "230400",  "115200",  "57600",   "38400",  "19200",
                                                      "9600",    "4800",    "2400",    "1200",    "600",    "300"};

void TTriggerDialogValues::PressEdge(int channel, char button)
{
    // Only the other channels' edge buttons ('U', 'D') are released and their level buttons stay,
    // so when every press goes through here at most one channel holds an edge.
    for (int n = 0; n < 8; ++n)
        if (n != channel && (Button[n] == 'U' || Button[n] == 'D'))
            Button[n] = 0;
    Button[channel] = button;
}

TTriggerDialogValues TriggerToDialog(const TAnalyser &a)
{
    TTriggerDialogValues v;
    const TTriggerSettings &t = a.Trigger;
    v.PortIndex = (a.LAControl & 0x80) ? 1 : 0;
    // Hosts whose profile hides the trigger mode always show mode 1.
    v.ModeIndex = a.Profile.TriggerModeVisible() ? ((a.LAControl & 0x08) ? 0 : 1) : 1;
    for (int n = 0; n < 8; ++n) {
        v.Enabled[n] = (t.EnableMask >> n) & 1;
        v.Button[n] = 0;
        // An edge bit wins over a level bit of the same channel; the direction comes from the one
        // LAControl bit 0x20, shared by every edge channel.
        if ((t.EdgeMask >> n) & 1)
            v.Button[n] = (a.LAControl & 0x20) ? 'U' : 'D';
        else if ((t.LevelMask >> n) & 1)
            v.Button[n] = ((t.LevelValues >> n) & 1) ? 'H' : 'L';
    }
    // The pod keeps the count minus one, so stored 0..65535 shows as 1..65536.
    v.CounterText = std::to_string(256 * t.CounterHi + t.CounterLo + 1);
    const int step = a.CaptureDepth() / 16;
    // Sixteen slider steps of depth/16 positions. With depth 4096 the step is 256: stored position
    // 2047 gives 16 - 2048/256 = 8, and position 0 gives 16 - 1/256 = 16.
    v.Slider = 16 - (256 * t.PositionHi + t.PositionLo + 1) / step;
    return v;
}

bool DialogToTrigger(TAnalyser &a, TTriggerDialogValues &v, std::string &errorText)
{
    // The count first, so that a refused count changes nothing.
    long long count = 1;
    {
        const std::string &s = v.CounterText;
        size_t i = 0;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        size_t j = i;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        bool digits = j < s.size();
        for (size_t k = j; k < s.size(); ++k)
            if (!std::isdigit(static_cast<unsigned char>(s[k])))
                digits = false;
        // More than 12 characters after the sign are refused as out of range without calling
        // atoll, which keeps the value inside long long. Text that is not a sign plus digits,
        // trailing blanks included, becomes 1. atoll starts at the sign, so "-5" and "0" are
        // refused below.
        if (!digits || s.size() - j > 12) {
            if (digits) {
                count = 0; // far too many digits: out of range
            } else {
                v.CounterText = "1";
                count = 1;
            }
        } else {
            count = std::atoll(s.c_str() + i);
        }
    }
    if (count < 1 || count > 65536) {
        errorText = AnalyserMessageText(a.Profile, AnalyserMsgError, a.UseChinese) + ": " +
                    AnalyserMessageText(a.Profile, AnalyserMsgEventCnt, a.UseChinese);
        return false;
    }

    TTriggerSettings &t = a.Trigger;
    a.LAControl = static_cast<uint8_t>((a.LAControl & ~0x80) | (v.PortIndex != 0 ? 0x80 : 0));
    a.LAControl = static_cast<uint8_t>((a.LAControl & ~0x08) | (v.ModeIndex == 0 ? 0x08 : 0));
    t.EnableMask = 0;
    t.LevelMask = 0;
    t.LevelValues = 0;
    for (int n = 0; n < 8; ++n) {
        if (v.Enabled[n])
            t.EnableMask |= static_cast<uint8_t>(1u << n);
        if (v.Button[n] == 'L' || v.Button[n] == 'H')
            t.LevelMask |= static_cast<uint8_t>(1u << n);
        if (v.Button[n] == 'H')
            t.LevelValues |= static_cast<uint8_t>(1u << n);
    }
    // A disabled channel keeps no level condition; its LevelValues bit may stay set but has no
    // LevelMask bit.
    t.LevelMask &= t.EnableMask;
    t.EdgeMask = 0;
    a.LAControl &= static_cast<uint8_t>(~0x20);
    a.LAControl |= 0x10;
    // EdgeMask keeps one bit, that of the highest-numbered channel with an edge button, while bit
    // 0x20 is set if any channel has 'U'. Bit 0x10 is set on every store.
    for (int n = 0; n < 8; ++n) {
        if (v.Button[n] == 'U') {
            t.EdgeMask = static_cast<uint8_t>(1u << n);
            a.LAControl |= 0x20;
        } else if (v.Button[n] == 'D') {
            t.EdgeMask = static_cast<uint8_t>(1u << n);
        }
    }
    const uint16_t stored = static_cast<uint16_t>(count - 1);
    t.CounterLo = static_cast<uint8_t>(stored & 0xFF);
    t.CounterHi = static_cast<uint8_t>(stored >> 8);
    const int p = std::min(std::max(v.Slider, 0), 16);
    // Slider 16 stores 0; otherwise (16 - p) steps minus one. Depth 4096, slider 8: 8 * 256 - 1 =
    // 2047, so PositionLo 0xFF and PositionHi 0x07.
    const int position = p == 16 ? 0 : (16 - p) * (a.CaptureDepth() / 16) - 1;
    t.PositionLo = static_cast<uint8_t>(position & 0xFF);
    t.PositionHi = static_cast<uint8_t>((position >> 8) & 0xFF);
    return true;
}

TSerialDialogValues SerialToDialog(TAnalyser &a)
{
    auto msg = [&](uint16_t n) { return AnalyserMessageText(a.Profile, n, a.UseChinese); };
    TSerialSettings &s = a.Serial;
    // Reset in the analyser itself, so the message tables are indexed with EightBits 0..1 and
    // Parity, StopBits 0..2.
    if (s.EightBits > 1)
        s.EightBits = 1;
    if (s.Parity > 2)
        s.Parity = 0;
    if (s.StopBits > 2)
        s.StopBits = 0;
    TSerialDialogValues v;
    v.Baud = s.BaudText;
    v.Data = msg(AnalyserMsgDataBitsChoices[s.EightBits]);
    v.Parity = msg(AnalyserMsgParityChoices[s.Parity]);
    v.Stop = msg(AnalyserMsgStopBitsChoices[s.StopBits]);
    return v;
}

bool DialogToSerial(TAnalyser &a, const TSerialDialogValues &v, std::string &errorText)
{
    auto msg = [&](uint16_t n) { return AnalyserMessageText(a.Profile, n, a.UseChinese); };
    auto fieldError = [&](uint16_t n) { return msg(AnalyserMsgError) + ": " + msg(n); };
    TSerialSettings s = a.Serial;
    bool ok = true;
    // Each failing field replaces this text, so the last one is reported; all changes go to the
    // copy s.
    errorText = msg(AnalyserMsgInternalError);

    // Baud rate: after leading blanks a digit that is not the last character.
    {
        std::string text = v.Baud;
        for (auto &c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        size_t i = 0;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        // At least two characters must remain from the first digit, so a lone "5" is refused.
        // Reading stops at the first non-digit, so "9600 baud" gives 9600.
        bool good = i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
        uint64_t rate = 0;
        while (good && i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            rate = rate * 10 + static_cast<uint64_t>(text[i] - '0');
            if (rate > 1000000000ULL)
                good = false; // a bit would last less than a nanosecond
            ++i;
        }
        if (good) {
            if (rate == 0)
                rate = 9600;
            // Truncated: 9600 gives 104166 ns, 115200 gives 8680 ns. BaudText keeps the text as
            // typed.
            s.BitTimeNs = static_cast<uint32_t>(1000000000ULL / rate);
            s.BaudText = v.Baud;
        } else {
            errorText = fieldError(AnalyserMsgBaudrate);
            ok = false;
        }
    }
    // Compared with the message texts of the current language.
    if (v.Data == msg(AnalyserMsgDataBits7))
        s.EightBits = 0;
    else if (v.Data == msg(AnalyserMsgDataBits8))
        s.EightBits = 1;
    else {
        errorText = fieldError(AnalyserMsgDataBits);
        ok = false;
    }
    if (v.Parity == msg(AnalyserMsgParityNone))
        s.Parity = 0;
    else if (v.Parity == msg(AnalyserMsgParityEven))
        s.Parity = 1;
    else if (v.Parity == msg(AnalyserMsgParityOdd))
        s.Parity = 2;
    else {
        errorText = fieldError(AnalyserMsgParity);
        ok = false;
    }
    if (v.Stop == msg(AnalyserMsgStopBits1))
        s.StopBits = 0;
    else if (v.Stop == msg(AnalyserMsgStopBits15))
        s.StopBits = 1;
    else if (v.Stop == msg(AnalyserMsgStopBits2))
        s.StopBits = 2;
    else {
        errorText = fieldError(AnalyserMsgStopBits);
        ok = false;
    }
    if (ok)
        a.Serial = s;
    return ok;
}

} // namespace orlo
