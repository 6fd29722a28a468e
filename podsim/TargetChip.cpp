/*
 * Plays a debug pod's target 8051 chip with its monitor in flash. Monitor commands come in through
 * MonitorCommand under the lock. They are checked against the monitor record parsed from the chip
 * table and the bytes the flash really holds, then served natively on the memory images. Resume
 * pops the halt frame and wakes a run thread, which executes slices of instructions until the core
 * reaches the break entry. The run then ends in HaltAt, which builds the halt record that HaltRead
 * returns. Cycle counts convert to 10 ns steps at the chosen crystal, or at the clock the monitor
 * trailer names.
 */
#include "podsim/TargetChip.h"

#include "common/Helpers.h"
#include "common/PodHelpers.h"
#include "mcs51/Sfr.h"
#include "podproto/PodProtocol.h"
#include "podproto/ChipModels.h"
#include "podproto/HaltRecord.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace orlo::podsim {

namespace moncmd = podproto::moncmd;
using moncmd::Ack;

// Text of one or two digits is taken as an index, e.g. "7" gives 7 if the table has it, else -1.
// Any other text, including three digits, is compared against each chip name in upper case.
int ChipIndexFromText(const std::string &text)
{
    if (!text.empty() && text.size() <= 2 && std::all_of(text.begin(), text.end(), ::isdigit)) {
        int n = std::stoi(text);
        return ChipIndexValid(n) ? n : -1;
    }
    for (int i = 0; i < ChipCount; ++i)
        if (UpperCaseAscii(std::string(ChipModelOf(i)->Name)) == UpperCaseAscii(text))
            return i;
    return -1;
}

// The record, halt SFR and images are all set up before the run thread starts, because RunLoop
// reads them at once. A chip without a model falls back to pod row 2.
TTargetChip::TTargetChip(TTargetChipOptions options) : opt_(options)
{
    recordBytes_ = &MonitorRecordOf(opt_.ChipIndex);
    ParseMonitorRecord(*recordBytes_, record_);
    const TChipModel *chip = ChipModelOf(opt_.ChipIndex);
    int podRow = chip ? PodRowOfChip(*chip) : 2;
    haltSfr_ = HaltRecordSfr(PodFamilyOf(podRow - 1));
    mem_ = std::make_unique<TMemoryImages>();
    core_ = std::make_unique<TSim8051>(*mem_);
    core_->ResetCpu();
    stops_[0] = record_.BreakEntry;
    thread_ = std::thread([this] { RunLoop(); });
}

// quit_ is set under the lock so the thread's wait predicate cannot miss it before notify_all. The
// join needs RunLoop to have left its loop.
TTargetChip::~TTargetChip()
{
    {
        std::lock_guard l(lock_);
        quit_ = true;
        running_ = false;
    }
    changed_.notify_all();
    thread_.join();
}

void TTargetChip::Say(const std::string &s)
{
    if (Complain)
        Complain(s);
}

bool TTargetChip::InMonitor(uint32_t a) const { return a >= record_.MonitorStart && a <= record_.MonitorEnd; }

uint8_t &TTargetChip::IRam(uint8_t a) { return a >= 0x80 ? mem_->UpperIData[a] : mem_->DataImage[a]; }

// Reads the byte at SP and then decrements SP, the inverse of an 8051 push. Two pops after a call
// give the high byte of the return address first.
uint8_t TTargetChip::Pop()
{
    uint8_t &sp = mem_->DataImage[sfr::SP];
    uint8_t v = IRam(sp);
    sp = uint8_t(sp - 1);
    return v;
}

// The whole 64 KB is erased to FFh before the copy, so bytes past the picture read as blank. The
// size check keeps the copy inside the image.
bool TTargetChip::ProgramPicture(const std::vector<uint8_t> &picture, std::string *error)
{
    if (picture.size() > 0x10000) {
        if (error)
            *error = "the picture is larger than the chip's 64 KB flash";
        return false;
    }
    std::lock_guard l(lock_);
    running_ = false;
    auto &flash = mem_->CodeImage;
    std::fill(flash.begin(), flash.begin() + 0x10000, 0xFF);
    std::copy(picture.begin(), picture.end(), flash.begin());
    // Power-on: the reset jump leads into the monitor, which waits halted.
    ResetIntoMonitor();
    return true;
}

// Command codes from 64 up index the record's entry table, e.g. code 66 must name Entries[2].
// Besides the address, the first flash byte at the entry must match the monitor record's byte
// there, or the routine is taken as absent.
bool TTargetChip::CheckEntry(uint8_t code, const uint8_t *p, int count)
{
    size_t n = size_t(code) - 64;
    if (count < 2 || n >= record_.Entries.size()) {
        Say("host error: monitor command " + std::to_string(code) + " without an entry address");
        return false;
    }
    uint16_t sent = uint16_t(p[0] | p[1] << 8), entry = record_.Entries[n];
    if (sent != entry) {
        Say("host error: monitor command " + std::to_string(code) + " sent to " + HexWord(uint16_t(sent)) +
            "H, its routine is at " + HexWord(uint16_t(entry)) + "H");
        return false;
    }
    const auto &flash = mem_->CodeImage;
    if (flash[entry] != (*recordBytes_)[record_.CodeOffset + entry - record_.MonitorStart]) {
        Say("the chip's flash holds no monitor routine at " + HexWord(uint16_t(entry)) + "H");
        return false;
    }
    return true;
}

// Only flash starting with 02h followed by MonitorStart, high byte first, counts as a reset jump
// into the monitor. Without it halt_ stays empty, and every command that needs the monitor is
// refused.
void TTargetChip::ResetIntoMonitor()
{
    const auto &flash = mem_->CodeImage;
    bool monitor = flash[0] == 0x02 && flash[1] == uint8_t(record_.MonitorStart >> 8) &&
                   flash[2] == uint8_t(record_.MonitorStart);
    core_->ResetCpu();
    core_->CorePC = 0;
    timerCycles_ = 0;
    running_ = false;
    halt_.clear();
    if (monitor)
        HaltAt(0);
}

// The record captures the program's PSW, ACC, TCON, IE and the other registers before the
// monitor's changes below. Resume can then restore them from the stack frame.
void TTargetChip::HaltAt(uint16_t pc)
{
    auto &d = mem_->DataImage;
    running_ = false;
    THaltState h;
    h.PCON = d[sfr::PCON];
    h.FamilySfr = d[haltSfr_];
    h.PSW = d[sfr::PSW];
    h.ACC = d[sfr::ACC];
    h.CCON = d[sfr::CCON];
    h.TCON = d[sfr::TCON];
    h.IE = d[sfr::IE];
    h.PC = pc;
    h.DPH = d[sfr::DPH];
    h.DPL = d[sfr::DPL];
    h.R0 = d[0x00];
    h.R1 = d[0x01];
    h.SP = d[sfr::SP];
    const auto record = EncodeHaltRecord(h);
    halt_.assign(record.begin(), record.end());
    // The monitor clears the debug edge flags (unless they are not in use)
    // and runs with interrupts off; the resume frame restores both.
    uint16_t flagSite = record_.VectorLess.size() > 1 ? record_.VectorLess[1] : 0;
    if (flagSite && mem_->CodeImage[flagSite] == 0x53)
        d[sfr::TCON] &= 0xF5;
    d[sfr::IE] = 0;
    d[sfr::PSW] = 0;
    changed_.notify_all();
}

// These marks are the base KeepToClock measures from. They must be taken before running_ wakes the
// thread.
void TTargetChip::StartRunning()
{
    runWallStart_ = std::chrono::steady_clock::now();
    runChipStart_ = ChipTime();
    running_ = true;
    changed_.notify_all();
}

// The lock is held while instructions execute and released only in waits and sleeps.
// MonitorCommand therefore always sees the core between slices.
void TTargetChip::RunLoop()
{
    std::unique_lock l(lock_);
    while (!quit_) {
        if (!running_) {
            changed_.wait(l, [&] { return quit_ || running_; });
            continue;
        }
        // The only stop address is the record's break entry. Reaching it means the program has
        // called into the monitor, and its return address on the stack becomes the halt PC.
        if (core_->SimRun(uint16_t(opt_.SliceInstructions), stops_).Stop == TSimStop::StopAddress) {
            LeaveOutMonitorEntry();
            uint8_t hi = Pop(), lo = Pop();
            HaltAt(uint16_t(hi << 8 | lo));
            continue;
        }
        if (opt_.RealTime) {
            KeepToClock(l);
            continue;
        }
        // Without real time, a 200 µs sleep with the lock released lets monitor commands in
        // between slices.
        l.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        l.lock();
    }
}

void TTargetChip::PulseDebugPin()
{
    // A low pulse on the debug pin: INT0 or INT1 when the pin is one. The
    // chip takes the interrupt within a few machine cycles, long before the
    // pod answers the break request: the pulse is played here, with the run
    // thread held at the lock, so that the halt does not wait for that
    // thread to be scheduled.
    auto &d = mem_->DataImage;
    // The byte at the first pin patch site picks the pin: B2h pulses P3 bit 2 (mask 04h), B3h
    // pulses P3 bit 3 (mask 08h), and any other value means no pulse. Without patch sites, flash
    // byte 0 is read.
    uint8_t pin = mem_->CodeImage[record_.PinPatches.empty() ? 0 : record_.PinPatches[0]];
    uint8_t mask = pin == 0xB2 ? 0x04 : pin == 0xB3 ? 0x08 : 0;
    if (!mask)
        return;
    uint8_t before = d[sfr::P3] & mask;
    d[sfr::P3] &= uint8_t(~mask);
    // Eight instructions give the interrupt time to be taken. The pin bit is then put back to its
    // former level, whether or not the chip stopped.
    bool stop = core_->SimRun(8, stops_).Stop == TSimStop::StopAddress;
    d[sfr::P3] = uint8_t((d[sfr::P3] & ~mask) | before);
    if (stop) {
        LeaveOutMonitorEntry();
        uint8_t hi = Pop(), lo = Pop();
        HaltAt(uint16_t(hi << 8 | lo));
    }
}

// ahead is in 10 ns steps, so the due time is ahead × 10 ns after the run's wall start. For
// example, 100000 steps of chip time are due 1 ms after the start.
void TTargetChip::KeepToClock(std::unique_lock<std::mutex> &l)
{
    const uint64_t ahead = ChipTime() - runChipStart_; // 10 ns steps
    const auto due = runWallStart_ + std::chrono::nanoseconds(ahead * 10);
    if (std::chrono::steady_clock::now() >= due) {
        // Behind the clock: let the monitor commands in, then go on.
        l.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        l.lock();
        return;
    }
    // Wakes early when the run is stopped or the chip quits.
    changed_.wait_until(l, due, [&] { return quit_ || !running_; });
}

std::optional<uint64_t> TTargetChip::RunTime() const
{
    std::lock_guard l(lock_);
    return ChipTime();
}

uint64_t TTargetChip::ChipTime() const { return TimeOfCycles(core_->ElapsedCounter); }

// The frequency comes from crystalHz_ once StartRunTimer has chosen a crystal. Otherwise it comes
// from the kHz word in the monitor trailer, high byte first, with 0 or FFFFh (erased) read as
// 12000 kHz. At 12 MHz, 1000 machine cycles give 1000 × 1.2e9 / 1.2e7 = 100000 steps, which is 1
// ms. The 128-bit product keeps large cycle counts from overflowing.
uint64_t TTargetChip::TimeOfCycles(uint64_t cycles) const
{
    uint64_t hz = crystalHz_;
    if (hz == 0) {
        const auto &flash = mem_->CodeImage;
        const uint16_t clock = uint16_t(record_.MonitorEnd - TrailerClockBack);
        uint32_t kHz = uint32_t(flash[clock] << 8 | flash[uint16_t(clock + 1)]);
        if (kHz == 0 || kHz == 0xFFFF)
            kHz = 12000;
        hz = uint64_t(kHz) * 1000;
    }
    // cycles * 12 clocks / hz seconds = cycles * 1.2e9 / hz steps of 10 ns,
    // whole steps as the pod's timer counts them.
    return uint64_t((unsigned __int128)cycles * 1200000000u / hz);
}

// Without a chip model the pod family comes from row -1. The index is clipped to the family's
// crystal list before lookup.
void TTargetChip::StartRunTimer(std::optional<uint8_t> crystalIndex)
{
    std::lock_guard l(lock_);
    if (crystalIndex) {
        const TChipModel *chip = ChipModelOf(opt_.ChipIndex);
        const TPodFamily pod = PodFamilyOf(chip ? PodRowOfChip(*chip) - 1 : -1);
        crystalHz_ = CrystalList(pod)[ClipCrystalIndex(pod, *crystalIndex)];
    }
    timerCycles_ = core_->ElapsedCounter;
}

std::optional<uint64_t> TTargetChip::RunTimerTime() const
{
    std::lock_guard l(lock_);
    const uint64_t now = core_->ElapsedCounter;
    // When the counter has fallen below the timer's mark, the whole count is used rather than a
    // negative difference.
    return TimeOfCycles(now >= timerCycles_ ? now - timerCycles_ : now);
}

void TTargetChip::LeaveOutMonitorEntry()
{
    // Clamped so the counter never wraps below zero.
    core_->ElapsedCounter -= std::min<uint64_t>(core_->ElapsedCounter, core_->InstrCycles);
}

uint8_t TTargetChip::Flash(uint16_t a)
{
    std::lock_guard l(lock_);
    return mem_->CodeImage[a];
}

uint8_t TTargetChip::Sfr(uint8_t a)
{
    std::lock_guard l(lock_);
    return mem_->DataImage[a];
}

// P1 to P4 are bytes 2 to 5. Missing parameter bytes read as 0. For frames shorter than 6 bytes
// dataCount is negative, so WithData refuses any block write.
std::optional<Bytes> TTargetChip::MonitorCommand(uint8_t code, const uint8_t *p, int count)
{
    std::lock_guard l(lock_);
    // The pod passes the frame's parameters: the entry address (2 bytes),
    // P1 to P4, then the data of a block write.
    auto param = [&](int i) -> uint8_t { return i < count ? p[i] : 0; };
    TMonitorFrame f{code, param(2), param(3), param(4), param(5), p + 6, count - 6};

    // Commands the pod serves without a routine of the monitor.
    switch (code) {
    case moncmd::Start: // start the monitor: reset, halted in the monitor
    case moncmd::StopP: // stop into the monitor by reset
        return StartInMonitor(code);
    case moncmd::Break: // pause: a pulse on the debug pin
        // The pulse runs with the run thread held at the lock. A halt it causes is already
        // recorded when HaltRead comes.
        if (running_)
            PulseDebugPin();
        return Refused();
    case moncmd::RunMode:
        return Refused();
    case moncmd::HaltRead:
        // halt_ is both the record HaltRead returns and the sign that the monitor is serving.
        if (running_ || halt_.empty())
            return Refused();
        return halt_;
    default:
        break;
    }
    if (code < moncmd::FirstEntryCode || code > moncmd::LastEntryCode) {
        Say("host error: unknown monitor command " + std::to_string(code));
        return Refused();
    }
    if (!CheckEntry(code, p, count))
        return Refused();
    // This halt records PC 0 and pops no return address.
    if (code == moncmd::StopB) { // stop into the monitor wherever the chip is
        running_ = false;
        HaltAt(0);
        return Refused();
    }
    // Refused while the chip runs or when no halt record exists, for example after a reset whose
    // jump did not lead into the monitor.
    if (running_ || halt_.empty())
        return Refused(); // the monitor is not serving
    switch (code) {
    case moncmd::Reti:
        core_->Interrupts().EndOfInterrupt();
        return Refused();
    case moncmd::SetSP:
        mem_->DataImage[sfr::SP] = f.P2;
        return Refused();
    case moncmd::Sfr: return AccessSfr(f);
    case moncmd::ReadIData: return ReadIData(f);
    case moncmd::WriteIData: return WriteIData(f);
    case moncmd::ReadXData: return ReadXData(f);
    case moncmd::WriteXData: return WriteXData(f);
    case moncmd::WriteXPage: return WriteXPage(f);
    case moncmd::Query: return Query(f);
    case moncmd::Program: return Program(f);
    case moncmd::Erase: return Erase(f);
    case moncmd::ResumeBreak:
    case moncmd::ResumeStop: return Resume(f);
    default:
        return Refused(); // 64 and 73 have no routine of their own
    }
}

// Start answers Ack once the monitor is reached, while StopP always answers the refusal byte. Both
// leave the chip halted when the reset jump is valid.
Bytes TTargetChip::StartInMonitor(uint8_t code)
{
    ResetIntoMonitor();
    if (halt_.empty()) {
        Say("the chip's flash holds no monitor: the reset jump does not lead to " +
            HexWord(uint16_t(record_.MonitorStart)) + "H");
        return Refused();
    }
    return code == moncmd::Start ? Bytes{Ack} : Refused();
}

// Block reads and writes move 1 to 32 bytes.
bool TTargetChip::BlockCount(int n)
{
    if (n >= 1 && n <= 32)
        return true;
    Say("host error: block of " + std::to_string(n) + " bytes");
    return false;
}

bool TTargetChip::WithData(const TMonitorFrame &f, int n)
{
    if (f.dataCount >= n)
        return true;
    Say("host error: " + std::to_string(f.dataCount) + " data bytes for a block of " + std::to_string(n));
    return false;
}

uint8_t TTargetChip::FlashClass() const
{
    return mem_->CodeImage[uint16_t(record_.MonitorEnd - TrailerClassBack)];
}

// The stub must lie wholly inside the monitor, end in RET (22h), and name an operand of 80h or
// more, that is an SFR. The answer is the value read back after any write, followed by Ack.
Bytes TTargetChip::AccessSfr(const TMonitorFrame &f)
{
    // The stub at P1:P2 is MOV A,dir or MOV dir,A, then RET.
    const auto &flash = mem_->CodeImage;
    uint16_t address = f.Address();
    if (!InMonitor(address) || !InMonitor(address + 2u) || flash[uint16_t(address + 2)] != 0x22 ||
        flash[uint16_t(address + 1)] < 0x80 || (flash[address] != 0xE5 && flash[address] != 0xF5)) {
        Say("host error: no SFR stub at " + HexWord(uint16_t(address)) + "H");
        return Refused();
    }
    auto &d = mem_->DataImage;
    uint8_t sfr = flash[uint16_t(address + 1)];
    if (flash[address] == 0xF5)
        d[sfr] = f.P4;
    return Bytes{d[sfr], Ack};
}

// P3 is the first position and wraps at 256. Positions 80h and above go to the upper indirect RAM,
// as IRam decides. The bytes come back without an Ack.
Bytes TTargetChip::ReadIData(const TMonitorFrame &f)
{
    if (!BlockCount(f.P4))
        return Refused();
    Bytes r;
    for (int i = 0; i < f.P4; ++i)
        r.push_back(IRam(uint8_t(f.P3 + i)));
    return r;
}

Bytes TTargetChip::WriteIData(const TMonitorFrame &f)
{
    if (!BlockCount(f.P4) || !WithData(f, f.P4))
        return Refused();
    for (int i = 0; i < f.P4; ++i)
        IRam(uint8_t(f.P3 + i)) = f.data[i];
    return Bytes{Ack};
}

// The address is P1:P2 and wraps at FFFFh to 0.
Bytes TTargetChip::ReadXData(const TMonitorFrame &f)
{
    if (!BlockCount(f.P4))
        return Refused();
    Bytes r;
    for (int i = 0; i < f.P4; ++i)
        r.push_back(mem_->XDataImage[uint16_t(f.Address() + i)]);
    return r;
}

Bytes TTargetChip::WriteXData(const TMonitorFrame &f)
{
    if (!BlockCount(f.P4) || !WithData(f, f.P4))
        return Refused();
    for (int i = 0; i < f.P4; ++i)
        mem_->XDataImage[uint16_t(f.Address() + i)] = f.data[i];
    return Bytes{Ack};
}

// Only the low byte advances, so a block wraps inside its page. For example, P3 = F0h with 32
// bytes writes F0h to FFh and then 00h to 0Fh of that page.
Bytes TTargetChip::WriteXPage(const TMonitorFrame &f)
{
    // The page is the P2 latch, as for MOVX @Ri.
    if (!BlockCount(f.P4) || !WithData(f, f.P4))
        return Refused();
    uint8_t page = mem_->DataImage[sfr::P2];
    for (int i = 0; i < f.P4; ++i)
        mem_->XDataImage[uint16_t(page << 8 | uint8_t(f.P3 + i))] = f.data[i];
    return Bytes{Ack};
}

// Unlike the block commands, the count is not limited. P4 = 0 gives an empty answer, and up to 255
// bytes may be read.
Bytes TTargetChip::Query(const TMonitorFrame &f)
{
    Bytes r;
    for (int i = 0; i < f.P4; ++i)
        r.push_back(mem_->CodeImage[uint16_t(f.Address() + i)]);
    return r;
}

// The failure count rises only for commands that passed the class and range checks. Because
// programs_ is 1 or more after the increment, a FailProgramNumber of 0 never matches.
Bytes TTargetChip::Program(const TMonitorFrame &f)
{
    if (!BlockCount(f.P4) || !WithData(f, f.P4))
        return Refused();
    uint16_t address = f.Address();
    if (f.P3 != FlashClass()) {
        Say("host error: flash class " + std::to_string(f.P3) + ", the monitor holds " + std::to_string(FlashClass()));
        return Refused();
    }
    // The last test catches blocks that run past FFFFh, which would otherwise wrap to low flash.
    if (InMonitor(address) || InMonitor(address + f.P4 - 1u) || address + f.P4 - 1u > 0xFFFF) {
        Say("host error: programming " + HexWord(uint16_t(address)) + "H would write into the monitor");
        return Refused();
    }
    if (++programs_ == FailProgramNumber) {
        Say("flash cell worn at " + HexWord(uint16_t(address)) + "H");
        return Refused();
    }
    // Programming can only clear bits, so each cell becomes old AND new. A cell holding 0Fh
    // programmed with F3h becomes 03h and fails the check. The cells stay changed even when the
    // command is refused.
    bool good = true;
    for (int i = 0; i < f.P4; ++i) {
        uint8_t &cell = mem_->CodeImage[uint16_t(address + i)];
        cell &= f.data[i];
        good = good && cell == f.data[i];
    }
    if (!good)
        Say("host error: programmed " + HexWord(uint16_t(address)) + "H without erasing it");
    return good ? Bytes{Ack} : Refused();
}

// The address is rounded down to its 512-byte sector, e.g. 1234h erases 1200h to 13FFh. Both ends
// of the sector are checked against the monitor.
Bytes TTargetChip::Erase(const TMonitorFrame &f)
{
    uint16_t sector = uint16_t(f.Address() & ~0x1FF);
    if (f.P3 != FlashClass()) {
        Say("host error: flash class " + std::to_string(f.P3) + ", the monitor holds " + std::to_string(FlashClass()));
        return Refused();
    }
    if (InMonitor(sector) || InMonitor(sector + 0x1FFu)) {
        Say("host error: erasing " + HexWord(uint16_t(sector)) + "H would erase the monitor");
        return Refused();
    }
    std::fill_n(mem_->CodeImage.begin() + sector, 0x200, 0xFF);
    return Bytes{Ack};
}

// The pops run in the reverse order of the monitor's saves and end with the return address, high
// byte first. ResumeStop also ends the interrupt in service.
Bytes TTargetChip::Resume(const TMonitorFrame &f)
{
    // DPTR, R0 and R1 from the frame; the rest of the halt record from the
    // stack the monitor saved it on.
    auto &d = mem_->DataImage;
    d[sfr::DPH] = f.P1;
    d[sfr::DPL] = f.P2;
    d[0x00] = f.P3;
    d[0x01] = f.P4;
    d[sfr::PCON] = Pop();
    d[haltSfr_] = Pop();
    d[sfr::PSW] = Pop();
    d[sfr::ACC] = Pop();
    d[sfr::CCON] = Pop();
    d[sfr::TCON] = Pop();
    d[sfr::IE] = Pop();
    uint8_t hi = Pop(), lo = Pop();
    if (f.code == moncmd::ResumeStop)
        core_->Interrupts().EndOfInterrupt();
    core_->CorePC = uint16_t(hi << 8 | lo);
    halt_.clear();
    StartRunning();
    return Bytes{Ack};
}

} // namespace orlo::podsim
