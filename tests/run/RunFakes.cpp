/*
 * Implements the fake pod's requests and the moving core's instruction step. Each pod request
 * first goes through Exchange: it runs OnExchange, refuses while the link is down, counts the
 * exchange, can fail the link at a chosen count, and logs. Only after Exchange succeeds does a
 * request change the chip or host images. ResumeTarget copies internal RAM and the frame SFRs from
 * the host to the chip and starts the chip's core. TargetHalted polls run that core and stop it on
 * a planted address, and ReadContext copies the chip back and marks what it copied valid.
 */
#include "RunFakes.h"

#include "common/Helpers.h"
#include "mcs51/Instructions.h"
#include "toolchain/hex/IntelHex.h"

namespace orlo::test {

// LJMP (02h) takes its target big-endian from the next two bytes. SJMP (80h) adds a signed offset
// to the address after its two bytes, so an offset of FEh at 0110h gives 0110h. Every other opcode
// just advances by its table length, and the casts wrap addresses at 64K.
uint16_t TMovingCore::Next(uint16_t pc) const
{
    const auto &code = images_.CodeImage;
    const uint8_t op = code[pc];
    if (op == 0x02)
        return static_cast<uint16_t>(code[uint16_t(pc + 1)] << 8 | code[uint16_t(pc + 2)]);
    if (op == 0x80)
        return static_cast<uint16_t>(pc + 2 + int8_t(code[uint16_t(pc + 1)]));
    return static_cast<uint16_t>(pc + InstrLengthTable[op]);
}

namespace {
// SFRs of the monitor's halt state and return frame, and those it reads
// through its SFR access at a halt.
constexpr uint8_t FrameSfrs[] = {0x81, 0xE0, 0xD0, 0xA8, 0x88, 0x87, 0x82, 0x83, 0xD8, 0xF0};
constexpr uint8_t HaltReadSfrs[] = {0xB7, 0xB8, 0xA0};

// The monitor has SFR access stubs for every SFR but those it uses itself
// or keeps in its halt frame (they travel with the halt and the resume).
bool HasStub(uint8_t sfr)
{
    // This list holds 97h and E3h but not F0h, so B has a stub although it travels in the frame.
    // Addresses below 80h are internal RAM, not SFRs.
    for (uint8_t f : {0x81, 0xE0, 0xD0, 0xA8, 0x88, 0x87, 0x82, 0x83, 0xD8, 0x97, 0xE3})
        if (sfr == f)
            return false;
    return sfr >= 0x80;
}
} // namespace

bool TFakeChipPod::Exchange(const std::string &what, bool log)
{
    if (OnExchange)
        OnExchange(what);
    if (LinkDown())
        return false;
    ++Exchanges;
    // A count of 0 short-circuits and never fails. Once LinkFailed is set, every later call
    // returns through LinkDown() before counting.
    if (FailAtExchange && Exchanges >= FailAtExchange) {
        LinkFailed = true;
        return false;
    }
    if (log) {
        std::lock_guard<std::mutex> lock(m_);
        log_.push_back(what);
    }
    return true;
}

std::vector<std::string> TFakeChipPod::Entries(const std::string &prefix) const
{
    std::vector<std::string> out;
    for (const auto &e : Log())
        if (e.rfind(prefix, 0) == 0)
            out.push_back(e);
    return out;
}

void TFakeChipPod::ResetTarget()
{
    if (!Exchange("ResetTarget"))
        return;
    core_.ResetTarget();
    Running = false;
}

bool TFakeChipPod::TargetHalted()
{
    // A refused poll leaves the chip as it is and answers from Running.
    if (!Exchange("ReadPodReg 4", false))
        return !Running;
    if (Running) {
        ++RunningPolls;
        std::vector<uint16_t> planted(Planted.begin(), Planted.end());
        core_.SimRun(static_cast<uint16_t>(InstructionsPerPoll), planted);
        // The core stops on the planted address itself. The monitor would report the PC after the
        // 3-byte LCALL, and ReadContext undoes that.
        if (Planted.count(core_.CorePC())) {
            Running = false;
            haltPc_ = static_cast<uint16_t>(core_.CorePC() + 3); // after the breakpoint's LCALL
        }
    }
    return !Running;
}

void TFakeChipPod::BreakRequest()
{
    // The break is logged either way but stops the chip only with EA, bit 7 of IE at A8h, set.
    if (Exchange("BreakRequest") && (chip_.DataImage[0xA8] & 0x80)) {
        Running = false;
        haltPc_ = core_.CorePC();
    }
}

void TFakeChipPod::PlantBreakpoints(bool with, std::span<const uint16_t> list)
{
    std::string text = "PlantBreakpoints";
    if (with)
        for (uint16_t a : list)
            text += " " + HexWord(a);
    if (!Exchange(text))
        return;
    // The new list replaces the whole set, and with set false it leaves the set empty.
    Planted.clear();
    if (with)
        Planted.insert(list.begin(), list.end());
}

void TFakeChipPod::ResumeTarget(uint16_t pc)
{
    if (!Exchange("ResumeTarget " + HexWord(pc)))
        return;
    // The frame SFRs are copied after the RAM, so their host values are what the chip resumes
    // with.
    std::copy(host_.DataImage.begin(), host_.DataImage.begin() + 0x80, chip_.DataImage.begin());
    std::copy(host_.UpperIData.begin() + 0x80, host_.UpperIData.begin() + 0x100, chip_.UpperIData.begin() + 0x80);
    for (uint8_t sfr : FrameSfrs)
        chip_.DataImage[sfr] = host_.DataImage[sfr];
    core_.SetCorePC(pc);
    Running = true;
}

bool TFakeChipPod::ReadContext(std::span<const uint16_t> list, uint16_t &pc)
{
    if (!Exchange("ReadContext"))
        return false;
    // Everything is marked invalid first, so that only the bytes copied below end up valid.
    std::fill(host_.DataValid.begin(), host_.DataValid.end(), 0);
    std::fill(host_.UpperIDataValid.begin(), host_.UpperIDataValid.end(), 0);
    std::copy(chip_.DataImage.begin(), chip_.DataImage.begin() + 0x80, host_.DataImage.begin());
    std::copy(chip_.UpperIData.begin() + 0x80, chip_.UpperIData.begin() + 0x100, host_.UpperIData.begin() + 0x80);
    std::fill(host_.DataValid.begin(), host_.DataValid.begin() + 0x80, 1);
    std::fill(host_.UpperIDataValid.begin() + 0x80, host_.UpperIDataValid.begin() + 0x100, 1);
    for (uint8_t sfr : FrameSfrs) {
        host_.DataImage[sfr] = chip_.DataImage[sfr];
        host_.DataValid[sfr] = 1;
    }
    for (uint8_t sfr : HaltReadSfrs) {
        host_.DataImage[sfr] = chip_.DataImage[sfr];
        host_.DataValid[sfr] = 1;
    }
    pc = haltPc_;
    // With a breakpoint at 0200h, haltPc_ is 0203h, and finding 0200h in the list gives back
    // 0200h. A halt PC of 0 is left as it is.
    if (pc != 0 && std::find(list.begin(), list.end(), uint16_t(pc - 3)) != list.end())
        pc = static_cast<uint16_t>(pc - 3);
    return true;
}

void TFakeChipPod::WriteSfrValue(uint8_t sfr, uint8_t value)
{
    if (HasStub(sfr) && Exchange("WriteSfrValue " + HexByte(sfr)))
        chip_.DataImage[sfr] = value;
}

void TFakeChipPod::ReadSfr(uint8_t sfr)
{
    if (!HasStub(sfr) || !Exchange("ReadSfr " + HexByte(sfr)))
        return;
    auto pin = Pins.find(sfr);
    // A pin entry overrides the chip's latch value.
    host_.DataImage[sfr] = pin != Pins.end() ? pin->second : chip_.DataImage[sfr];
}

void TFakeChipPod::WriteSfr(uint8_t sfr)
{
    // SP has no stub, so it is written through SetTargetSP instead.
    if (sfr == 0x81)
        SetTargetSP(host_.DataImage[sfr]);
    else if (HasStub(sfr) && Exchange("WriteSfr " + HexByte(sfr)))
        chip_.DataImage[sfr] = host_.DataImage[sfr];
}

void TFakeChipPod::SetTargetSP(uint8_t value)
{
    if (Exchange("SetTargetSP " + HexByte(value)))
        chip_.DataImage[0x81] = value;
}

void TFakeChipPod::MonitorReti()
{
    if (!Exchange("MonitorReti"))
        return;
    // The chip's interrupt logic leaves its in-progress state.
    if (chip_.DataImage[0xFD])
        chip_.DataImage[0xFD] = 0;
    else
        chip_.DataImage[0xFC] = 0;
}

void TFakeChipPod::ReadXDataBlock(uint16_t address, uint16_t count)
{
    if (!Exchange("ReadXDataBlock " + HexWord(address)))
        return;
    // The uint16_t casts make a block that runs past FFFFh wrap to 0000h.
    for (uint16_t i = 0; i < count; ++i)
        host_.XDataImage[uint16_t(address + i)] = chip_.XDataImage[uint16_t(address + i)];
}

void TFakeChipPod::WriteXDataBlock(uint16_t address, uint16_t count)
{
    if (!Exchange("WriteXDataBlock " + HexWord(address)))
        return;
    for (uint16_t i = 0; i < count; ++i)
        chip_.XDataImage[uint16_t(address + i)] = host_.XDataImage[uint16_t(address + i)];
}

void TFakeChipPod::WriteXDataPage(uint8_t offset, uint16_t count)
{
    if (!Exchange("WriteXDataPage " + HexByte(offset)))
        return;
    // The page comes from the host's P2 (A0h): with P2 at 20h, offset F0h and i at 5, the address
    // is 20F5h.
    const uint16_t base = static_cast<uint16_t>(host_.DataImage[0xA0] << 8);
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t a = static_cast<uint16_t>(base + offset + i);
        chip_.XDataImage[a] = host_.XDataImage[a];
    }
}

} // namespace orlo::test
