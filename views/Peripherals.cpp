/*
 * Turns the 8051 timer, serial and interrupt registers into what the peripheral views show, and
 * turns their edits back into register writes. All access goes through TSfrAccess: Read asks the
 * target model for a fresh byte, Held takes the DataImage copy, and Store writes both. The
 * Read...View functions decode bit fields into look structs, and the Set... functions rebuild a
 * register from its held value. The ...SourceLines functions print values as assembler MOV lines
 * or C assignments. Baud rates come from the crystal frequency and the timer 1 or timer 2 reload.
 */
#include "views/Peripherals.h"

#include "common/Helpers.h"
#include "mcs51/MemoryImages.h"
#include "sim51/TargetModel.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace orlo {

using namespace sfr;

namespace {

// Blanks are dropped and letters upper-cased. A final H means base 16, a final B base 2, anything
// else base 10, and the suffix is removed before the digits are read. Example: "0a5 h" becomes
// "0A5", giving 0, then 10, then 165. The 32-bit sum wraps silently.
std::optional<uint32_t> ParseSfrText(const std::string &raw)
{
    std::string t;
    for (char c : raw)
        if (c != ' ')
            t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (t.empty())
        return std::nullopt;
    uint32_t v = 0;
    const char last = t.back();
    if (last == 'H' || last == 'B') {
        t.pop_back();
        if (t.empty())
            return std::nullopt;
    }
    for (char c : t) {
        int d;
        // Each digit is checked against the suffix's base, so "12B" fails on the 2 and "FF"
        // without H fails as decimal.
        if (last == 'H')
            d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        else if (last == 'B')
            d = (c == '0' || c == '1') ? c - '0' : -1;
        else
            d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : -1;
        if (d < 0)
            return std::nullopt;
        v = v * (last == 'H' ? 16u : last == 'B' ? 2u : 10u) + static_cast<uint32_t>(d);
    }
    return v;
}

// The value rounded to a whole number, halves to even.
double RoundHalfEven(double x) { return std::nearbyint(x); }

// Ten columns, right-aligned, no decimals: 9600.4 shows as "      9600".
std::string RateText(double rate)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%10.0f", RoundHalfEven(rate));
    return buf;
}

// The two top SCON bits give mode 0..3; SCON 50h is mode 1.
int SerialMode(uint8_t scon) { return scon >> 6; }

} // namespace

std::string HexByteText(uint8_t v) { return HexNumberText(v, 2); }

std::string HexWordText(uint16_t v) { return HexNumberText(v, 4); }

std::string CByteText(uint8_t v) { return "0x" + HexByte(v); }

// Keeps the low 8 bits: "1FFH" gives FFh and decimal "300" gives 44.
std::optional<uint8_t> ParseSfrByte(const std::string &text)
{
    auto v = ParseSfrText(text);
    if (!v)
        return std::nullopt;
    return static_cast<uint8_t>(*v);
}

std::optional<uint16_t> ParseSfrWord(const std::string &text)
{
    auto v = ParseSfrText(text);
    if (!v)
        return std::nullopt;
    return static_cast<uint16_t>(*v);
}

// Byte results are widened so both widths share one fallback chain. In byte mode, text "XY" fails
// and saved "12H" gives 12h; if both fail the result is 0.
uint16_t EditExitValue(const std::string &text, const std::string &saved, bool word)
{
    auto parse = [word](const std::string &t) -> std::optional<uint16_t> {
        if (word)
            return ParseSfrWord(t);
        if (auto b = ParseSfrByte(t))
            return *b;
        return std::nullopt;
    };
    if (auto v = parse(text))
        return *v;
    if (auto v = parse(saved))
        return *v;
    return 0;
}

uint8_t TSfrAccess::Read(uint8_t a) { return model_->ReadData(a); }
uint8_t TSfrAccess::Held(uint8_t a) const { return images_->DataImage[a]; }

void TSfrAccess::Store(uint8_t a, uint8_t value)
{
    // Writing the image too means a later Held returns the new value without a target read.
    images_->DataImage[a] = value;
    model_->StoreData(a, value);
}

// Built on the held byte rather than a fresh Read; bit is expected in 0..7.
void TSfrAccess::SetBit(uint8_t a, int bit, bool on)
{
    const uint8_t m = static_cast<uint8_t>(1u << bit);
    const uint8_t b = images_->DataImage[a];
    Store(a, on ? static_cast<uint8_t>(b | m) : static_cast<uint8_t>(b & ~m));
}

// ---- timers 0 and 1 ----

uint8_t TimerRunBit(int t) { return t ? 6 : 4; }
uint8_t TimerOverflowBit(int t) { return t ? 7 : 5; }
uint8_t TimerExtIntBit(int t) { return t ? 3 : 1; }
uint8_t TimerGateBit(int t) { return t ? 7 : 3; }
uint8_t TimerPinBit(int t) { return t ? 5 : 4; }

// TMOD keeps timer 0 in its low nibble and timer 1 in its high one, each as mode bits 0-1, counter
// bit 2 and gate bit 3. Example: TMOD 21h gives timer 1 mode 2 and timer 0 mode 1. The pin comes
// from the held P3, not from the target.
TTimerLook ReadTimerView(TSfrAccess &sfr, int t)
{
    TTimerLook l;
    l.TCON = sfr.Read(TCON);
    l.TMOD = sfr.Read(TMOD);
    l.TH = sfr.Read(t ? TH1 : TH0);
    l.TL = sfr.Read(t ? TL1 : TL0);
    const int shift = t ? 4 : 0;
    l.Mode = (l.TMOD >> shift) & 3;
    l.Counter = (l.TMOD >> (shift + 2)) & 1;
    l.Gate = (l.TMOD >> TimerGateBit(t)) & 1;
    l.Run = (l.TCON >> TimerRunBit(t)) & 1;
    l.Overflow = (l.TCON >> TimerOverflowBit(t)) & 1;
    l.ExtInt = (l.TCON >> TimerExtIntBit(t)) & 1;
    l.Pin = (sfr.Held(P3) >> TimerPinBit(t)) & 1;
    return l;
}

// Only the chosen nibble's two mode bits of the held TMOD change: TMOD 21h, timer 0, index 2 gives
// 22h.
void SetTimerMode(TSfrAccess &sfr, int t, int index)
{
    const int shift = t ? 4 : 0;
    const uint8_t tmod = sfr.Held(TMOD);
    sfr.Store(TMOD, static_cast<uint8_t>((tmod & ~(3 << shift)) | ((index & 3) << shift)));
}

void SetTimerCounter(TSfrAccess &sfr, int t, int index)
{
    const int bit = t ? 6 : 2;
    const uint8_t tmod = sfr.Held(TMOD);
    sfr.Store(TMOD, static_cast<uint8_t>((tmod & ~(1 << bit)) | ((index & 1) << bit)));
}

// TCON comes last, so the generated code sets the run bits after the mode and the counts are
// loaded.
std::vector<std::string> TimerSourceLines(const TTimerLook &l, int t, bool c)
{
    const std::string n = t ? "1" : "0";
    if (c)
        return {"  TMOD = " + CByteText(l.TMOD) + ";", "  TH" + n + "  = " + CByteText(l.TH) + ";",
                "  TL" + n + "  = " + CByteText(l.TL) + ";", "  TCON = " + CByteText(l.TCON) + ";"};
    return {"   MOV   TMOD, #" + HexByteText(l.TMOD), "   MOV   TH" + n + " , #" + HexByteText(l.TH),
            "   MOV   TL" + n + " , #" + HexByteText(l.TL), "   MOV   TCON, #" + HexByteText(l.TCON)};
}

// ---- timer 2 ----

int Timer2ModeOf(uint8_t t2con)
{
    // Run bit 04h clear means mode 0. Otherwise 30h gives 1, else 01h gives 2, else 3, and 02h
    // adds 3. Example: T2CON 07h gives 2 + 3 = 5.
    if (!(t2con & 0x04))
        return 0;
    int m = (t2con & 0x30) ? 1 : (t2con & 0x01) ? 2 : 3;
    if (t2con & 0x02)
        m += 3;
    return m;
}

// Inverse of Timer2ModeOf for 0..6: index 0 clears only 04h, while other indexes set 04h and
// rewrite 30h, 02h and 01h. Example: 00h with index 4 gives 36h, which reads back as 1 + 3 = 4.
uint8_t Timer2ModeChange(uint8_t v, int index)
{
    if (index == 0)
        return static_cast<uint8_t>(v & ~0x04);
    v |= 0x04;
    v = index >= 4 ? (v | 0x02) : (v & ~0x02);
    v = (index == 1 || index == 4) ? (v | 0x30) : (v & ~0x30);
    v = (index == 2 || index == 5) ? (v | 0x01) : (v & ~0x01);
    return v;
}

TTimer2Look ReadTimer2View(TSfrAccess &sfr)
{
    TTimer2Look l;
    l.T2CON = sfr.Read(T2CON);
    l.RCAP2L = sfr.Read(RCAP2L);
    l.RCAP2H = sfr.Read(RCAP2H);
    l.TL2 = sfr.Read(TL2);
    l.TH2 = sfr.Read(TH2);
    l.P1 = sfr.Held(P1);
    l.Mode = Timer2ModeOf(l.T2CON);
    return l;
}

std::vector<std::string> Timer2SourceLines(const TTimer2Look &l, bool c)
{
    if (c)
        return {"   TH2    = " + CByteText(l.TH2) + ";", "   TL2    = " + CByteText(l.TL2) + ";",
                "   RCAP2H = " + CByteText(l.RCAP2H) + ";", "   RCAP2L = " + CByteText(l.RCAP2L) + ";",
                "   T2CON  = " + CByteText(l.T2CON) + ";"};
    return {"   MOV   TH2   , #" + HexByteText(l.TH2), "   MOV   TL2   , #" + HexByteText(l.TL2),
            "   MOV   RCAP2H, #" + HexByteText(l.RCAP2H), "   MOV   RCAP2L, #" + HexByteText(l.RCAP2L),
            "   MOV   T2CON , #" + HexByteText(l.T2CON)};
}

// ---- serial port ----

namespace {

// SMOD doubles the timer 1 rate and picks hz/32 over hz/64 in mode 2.
bool Smod(TSfrAccess &sfr) { return sfr.Held(PCON) & 0x80; }

// The rate of serial modes 0 and 2, which follows the crystal alone; in
// modes 1 and 3 a timer sets it.
std::optional<double> FixedSerialRate(TSfrAccess &sfr, double hz)
{
    switch (SerialMode(sfr.Held(SCON))) {
    case 0: return hz / 12;
    case 2: return Smod(sfr) ? hz / 32 : hz / 64;
    default: return std::nullopt;
    }
}

// A rate a timer can be set for: not 0, and a mode whose rate a timer sets.
bool TimerSetsRate(TSfrAccess &sfr, uint32_t rate)
{
    const int mode = SerialMode(sfr.Held(SCON));
    return rate != 0 && (mode == 1 || mode == 3);
}

} // namespace

// The fixed modes 0 and 2 win over any timer setting. Otherwise timer 1's TMOD nibble, gate
// ignored, must be 20h (auto-reload timer), else the text is empty. Example: 11,059,200 Hz with
// TH1 FDh gives 11,059,200 / (384 * 3) = 9600, or 19200 with SMOD.
std::string BaudFromTimer1Text(TSfrAccess &sfr, uint32_t hz)
{
    const uint8_t tmod = sfr.Read(TMOD), th1 = sfr.Read(TH1);
    (void)sfr.Read(TL1);
    if (const auto fixed = FixedSerialRate(sfr, hz))
        return RateText(*fixed);
    if ((tmod & 0x70) != 0x20)
        return {};
    return RateText(hz / (384.0 * (256 - th1)) * (Smod(sfr) ? 2 : 1));
}

// Timer 2 gives a rate only with T2CON bits 0 and 1 clear, else an empty text. Example: 11,059,200
// Hz with RCAP2 0FFDCh (65500) gives 11,059,200 / (32 * 36) = 9600.
std::string BaudFromTimer2Text(TSfrAccess &sfr, uint32_t hz)
{
    const uint8_t lo = sfr.Read(RCAP2L), hi = sfr.Read(RCAP2H), t2con = sfr.Read(T2CON);
    if (const auto fixed = FixedSerialRate(sfr, hz))
        return RateText(*fixed);
    if (t2con & 0x03)
        return {};
    const uint32_t rcap = (uint32_t{hi} << 8) | lo;
    return RateText(hz / (32.0 * (65536 - rcap)));
}

// T2CON 10h routes transmit and 20h routes receive to timer 2, so the two directions can show
// different rates.
TSerialLook ReadSerialView(TSfrAccess &sfr, uint32_t hz)
{
    TSerialLook l;
    l.SCON = sfr.Read(SCON);
    l.PCON = sfr.Read(PCON);
    l.SBUF = sfr.Read(SBUF);
    l.SADDR = sfr.Read(SADDR);
    l.SADEN = sfr.Read(SADEN);
    l.Mode = SerialMode(l.SCON);
    const uint8_t t2con = sfr.Held(T2CON);
    l.Transmit = (t2con & 0x10) ? BaudFromTimer2Text(sfr, hz) : BaudFromTimer1Text(sfr, hz);
    l.Receive = (t2con & 0x20) ? BaudFromTimer2Text(sfr, hz) : BaudFromTimer1Text(sfr, hz);
    return l;
}

// Nine digits at most keep the value below 1,000,000,000, so it cannot overflow.
std::optional<uint32_t> ParseBaudText(const std::string &text)
{
    std::string t;
    for (char c : text)
        if (c != ' ')
            t += c;
    if (t.empty() || t.size() > 9)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : t) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    return v;
}

// Example: 11,059,200 Hz at 9600 with SMOD clear gives a reload of 3, so TH1 = 256 - 3 = FDh. Only
// reloads 1..255 are written.
bool SetTimer1Baud(TSfrAccess &sfr, uint32_t hz, uint32_t rate)
{
    if (!TimerSetsRate(sfr, rate))
        return false;
    const double f = Smod(sfr) ? 2.0 : 1.0;
    const double reload = RoundHalfEven(static_cast<double>(hz) * f / (384.0 * rate));
    // A reload of 0 would stop the timer at 00h (256 - 0 wraps to 0).
    if (reload >= 256 || reload < 1)
        return false;
    const uint8_t th = static_cast<uint8_t>((256 - static_cast<int>(reload)) & 0xFF);
    // Mask 8Fh keeps timer 0's nibble and timer 1's gate. TL1 also gets the reload so the first
    // bit time is full. TR1 is left alone.
    const uint8_t tmod = static_cast<uint8_t>((sfr.Held(TMOD) & 0x8F) | 0x20);
    sfr.Store(TH1, th);
    sfr.Store(TL1, th);
    sfr.Store(TMOD, tmod);
    return true;
}

bool SetTimer2Baud(TSfrAccess &sfr, uint32_t hz, uint32_t rate)
{
    if (!TimerSetsRate(sfr, rate))
        return false;
    // Example: 11,059,200 Hz at 9600 gives 36, so RCAP2 = 65536 - 36 = 0FFDCh.
    const double reload = RoundHalfEven(static_cast<double>(hz) / (32.0 * rate));
    if (reload > 65535 || reload < 1)
        return false;
    const uint16_t rcap = static_cast<uint16_t>((65536 - static_cast<uint32_t>(reload)) & 0xFFFF);
    sfr.Store(RCAP2H, static_cast<uint8_t>(rcap >> 8));
    sfr.Store(RCAP2L, static_cast<uint8_t>(rcap));
    // Clearing T2CON bits 0 and 1 is what BaudFromTimer2Text requires; the routing and run bits
    // stay as held.
    sfr.Store(T2CON, static_cast<uint8_t>(sfr.Held(T2CON) & 0xFC));
    return true;
}

// Uses held bytes only, and modes 0 and 2 stop after the SCON line. Timer 1 lines appear unless
// both directions use timer 2, and timer 2 lines appear when either does, so a split setting
// prints both.
std::vector<std::string> SerialSourceLines(TSfrAccess &sfr, bool c)
{
    const uint8_t scon = sfr.Held(SCON), t2con = sfr.Held(T2CON), tmod = sfr.Held(TMOD), th1 = sfr.Held(TH1);
    const uint8_t rh = sfr.Held(RCAP2H), rl = sfr.Held(RCAP2L);
    const bool smod = sfr.Held(PCON) & 0x80;
    std::vector<std::string> out;
    out.push_back(c ? "  SCON   = " + CByteText(scon) + ";" : "   MOV   SCON, #" + HexByteText(scon));
    const int mode = SerialMode(scon);
    if (mode != 1 && mode != 3)
        return out;
    if ((t2con & 0x30) != 0x30) {
        if (c) {
            out.push_back("  TMOD   = " + CByteText(tmod) + ";");
            out.push_back("  TH1    = " + CByteText(th1) + ";");
            out.push_back("  TL1    = " + CByteText(th1) + ";");
            // Only PCON bit 7 is changed; its other bits are left to the program.
            out.push_back(smod ? "  PCON  |= 0x80;" : "  PCON  &= 0x7F;");
            out.push_back("  TR1    = 1;");
        } else {
            out.push_back("   MOV   TMOD, #" + HexByteText(tmod));
            out.push_back("   MOV   TH1 , #" + HexByteText(th1));
            out.push_back("   MOV   TL1 , #" + HexByteText(th1));
            out.push_back(smod ? "   ORL   PCON, #80H" : "   ANL   PCON, #7FH");
            out.push_back("   SETB  TR1");
        }
    }
    if (t2con & 0x30) {
        // The run bit 04h is forced on so the generated code starts timer 2, with TH2:TL2
        // preloaded from the reload.
        const uint8_t run = static_cast<uint8_t>(t2con | 0x04);
        if (c) {
            out.push_back("  RCAP2H = " + CByteText(rh) + ";");
            out.push_back("  RCAP2L = " + CByteText(rl) + ";");
            out.push_back("  TH2    = " + CByteText(rh) + ";");
            out.push_back("  TL2    = " + CByteText(rl) + ";");
            out.push_back("  T2CON  = " + CByteText(run) + ";");
        } else {
            out.push_back("   MOV   RCAP2H, #" + HexByteText(rh));
            out.push_back("   MOV   RCAP2L, #" + HexByteText(rl));
            out.push_back("   MOV   TH2   , #" + HexByteText(rh));
            out.push_back("   MOV   TL2   , #" + HexByteText(rl));
            out.push_back("   MOV   T2CON , #" + HexByteText(run));
        }
    }
    return out;
}

// ---- interrupts ----

const TIntSource IntSources[8] = {
    {"Int0/P3.2", "0003H", TCON, 1, 0, 0, "IT0", TCON, 0, "IE0", TCON, 1, "EX0", 0},
    {"Timer 0", "000BH", TCON, 5, 1, 1, nullptr, 0, 0, "TF0", TCON, 5, "ET0", 1},
    {"Int1/P3.3", "0013H", TCON, 3, 2, 2, "IT1", TCON, 2, "IE1", TCON, 3, "EX1", 2},
    {"Timer 1", "001BH", TCON, 7, 3, 3, nullptr, 0, 0, "TF1", TCON, 7, "ET1", 3},
    {"Serial Rev.", "0023H", SCON, 0, 4, 4, nullptr, 0, 0, "RI", SCON, 0, "ES", 4},
    {"Serial Xmit.", "0023H", SCON, 1, 4, 4, nullptr, 0, 0, "TI", SCON, 1, "ES", 4},
    {"Timer 2", "002BH", T2CON, 7, 5, 5, nullptr, 0, 0, "TF2", T2CON, 7, "ET2", 5},
    {"T2EX/P1.1", "002BH", T2CON, 6, 5, 5, "EXEN2", T2CON, 3, "EXF2", T2CON, 6, "ET2", 5},
};

// Digits are not summed, so long texts cannot overflow: "02" gives 1, "00" gives 0 and "1a" gives
// 0.
int ParsePriorityText(const std::string &text)
{
    std::string t;
    for (char c : text)
        if (c != ' ')
            t += c;
    if (t.empty())
        return 0;
    bool nonZero = false;
    for (char c : t) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return 0;
        if (c != '0')
            nonZero = true;
    }
    return nonZero ? 1 : 0;
}

std::vector<std::string> IntSourceLines(uint8_t ie, uint8_t ip, bool c)
{
    if (c)
        return {"  IE = " + CByteText(ie) + ";", "  IP = " + CByteText(ip) + ";"};
    return {"   MOV   IE, #" + HexByteText(ie), "   MOV   IP, #" + HexByteText(ip)};
}

} // namespace orlo
