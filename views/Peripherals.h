#pragma once
// The peripheral views' rules without widgets: register texts and parsing,
// what each view shows for the registers at hand, what a click or an edit
// writes, the baud rates of the serial port, and the initialisation code of
// each view in assembler and in C.
//
// Registers are read with the target model's ReadData (so a change since the
// last stop is noticed) and written into DataImage and stored with StoreData,
// which sends an SFR to the target at once.
#include "mcs51/Sfr.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orlo {

class TTargetModel;
class TMemoryImages;

// "05H", "0A5H": two digits, a leading 0 from A0h on, then H.
std::string HexByteText(uint8_t value);
// "1234H", "0FFDCH": four digits, a leading 0 above 9FFFh, then H.
std::string HexWordText(uint16_t value);
// "0x" and two upper-case digits.
std::string CByteText(uint8_t value);
// Blanks removed, upper-cased; "...H" hexadecimal, "...B" binary, else
// decimal; wraps in 8 (16) bits; nullopt for an empty or bad text.
std::optional<uint8_t> ParseSfrByte(const std::string &text);
std::optional<uint16_t> ParseSfrWord(const std::string &text);
// The value of a register edit left with text: its own value, else that of
// the text shown when it was entered, else 0.
uint16_t EditExitValue(const std::string &text, const std::string &saved, bool word);

// The registers of the peripheral views, read and written through the
// target model.
class TSfrAccess {
public:
    TSfrAccess(TTargetModel &model, TMemoryImages &images) : model_(&model), images_(&images) {}
    uint8_t Read(uint8_t address);
    // The byte as held, without a target read.
    uint8_t Held(uint8_t address) const;
    void Store(uint8_t address, uint8_t value);
    void SetBit(uint8_t address, int bit, bool on);
    TTargetModel &Model() { return *model_; }
    void Rebind(TTargetModel &model, TMemoryImages &images)
    {
        model_ = &model;
        images_ = &images;
    }

private:
    TTargetModel *model_;
    TMemoryImages *images_;
};

// ---- timer 0 and timer 1 ----
struct TTimerLook {
    uint8_t TCON = 0, TMOD = 0, TH = 0, TL = 0;
    int Mode = 0;          // M1 M0
    bool Counter = false;  // C/T
    bool Gate = false, Run = false, Overflow = false, ExtInt = false, Pin = false;
};
TTimerLook ReadTimerView(TSfrAccess &sfr, int timer);
// The bits of the view's check boxes: TCON bits of run, overflow and
// external interrupt, TMOD bits of gate, P3 bit of the pin.
uint8_t TimerRunBit(int timer);
uint8_t TimerOverflowBit(int timer);
uint8_t TimerExtIntBit(int timer);
uint8_t TimerGateBit(int timer);
uint8_t TimerPinBit(int timer);
void SetTimerMode(TSfrAccess &sfr, int timer, int index);
void SetTimerCounter(TSfrAccess &sfr, int timer, int index);
std::vector<std::string> TimerSourceLines(const TTimerLook &look, int timer, bool c);

// ---- timer 2 ----
struct TTimer2Look {
    uint8_t T2CON = 0, RCAP2L = 0, RCAP2H = 0, TL2 = 0, TH2 = 0, P1 = 0;
    int Mode = 0;
};
TTimer2Look ReadTimer2View(TSfrAccess &sfr);
int Timer2ModeOf(uint8_t t2con);
uint8_t Timer2ModeChange(uint8_t t2con, int index);
std::vector<std::string> Timer2SourceLines(const TTimer2Look &look, bool c);

// ---- serial port ----
struct TSerialLook {
    uint8_t SCON = 0, PCON = 0, SBUF = 0, SADDR = 0, SADEN = 0;
    int Mode = 0;
    std::string Transmit, Receive;
};
TSerialLook ReadSerialView(TSfrAccess &sfr, uint32_t crystalHz);
std::string BaudFromTimer1Text(TSfrAccess &sfr, uint32_t crystalHz);
std::string BaudFromTimer2Text(TSfrAccess &sfr, uint32_t crystalHz);
// Every blank removed; decimal digits only; nullopt when empty or bad.
std::optional<uint32_t> ParseBaudText(const std::string &text);
// Reload values: round(x) with halves to even; false (nothing written)
// for a rate of 0, serial mode 0 or 2, or a reload of 0 or past the timer.
bool SetTimer1Baud(TSfrAccess &sfr, uint32_t crystalHz, uint32_t rate);
bool SetTimer2Baud(TSfrAccess &sfr, uint32_t crystalHz, uint32_t rate);
std::vector<std::string> SerialSourceLines(TSfrAccess &sfr, bool c);

// ---- interrupts ----
struct TIntSource {
    const char *Caption;
    const char *Vector;
    uint8_t ReqReg, ReqBit, EnaBit, PriBit;
    // The Select group's boxes: caption (null: hidden), register and bit.
    const char *B1;
    uint8_t B1Reg, B1Bit;
    const char *B2;
    uint8_t B2Reg, B2Bit;
    const char *B3;
    uint8_t B3Bit; // of IE
};
extern const TIntSource IntSources[8];
// 0 or 1: blanks removed, decimal digits only, bad or empty 0, above 1 is 1.
int ParsePriorityText(const std::string &text);
std::vector<std::string> IntSourceLines(uint8_t ie, uint8_t ip, bool c);

} // namespace orlo
