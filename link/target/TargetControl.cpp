#include "link/target/TargetControl.h"

#include "common/Helpers.h"
#include "mcs51/Instructions.h"
#include "mcs51/MemoryImages.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/PodHelpers.h"
#include "mcs51/Sfr.h"
#include "common/Prompt.h"
#include "link/monitor/MonitorCommands.h"
#include "podproto/MonitorRecords.h"
#include "link/pod/PodLink.h"
#include "link/target/TargetTransfer.h"

#include <algorithm>

namespace orlo {

TTargetControl::TTargetControl(TMonitorLink &monitor)
    : Monitor(monitor), TargetCodeImage(0x10000, 0xFF), FlashShadow(0x10000, 0xFF),
      SectorKnown(0x10000 / SectorSize, 0)
{
}

void TTargetControl::ForgetFlash() { std::fill(SectorKnown.begin(), SectorKnown.end(), 0); }

void TTargetControl::BuildTargetImage()
{
    const TMonitorImage &mon = Monitor.Image;
    const auto &code = Monitor.Images.CodeImage;
    // The program's jumps are looked for again when asked next.
    reached_.clear();
    std::copy_n(code.begin(), 0x10000, TargetCodeImage.begin());
    auto ljmp = [&](uint32_t at, uint32_t target) {
        TargetCodeImage[at & 0xFFFF] = 0x02;
        TargetCodeImage[(at + 1) & 0xFFFF] = uint8_t(target >> 8);
        TargetCodeImage[(at + 2) & 0xFFFF] = uint8_t(target);
    };
    ljmp(0, mon.MonitorStart);
    if (!mon.NoDebugVector)
        ljmp(mon.DebugVector, mon.BreakEntry);
    for (uint32_t i = 0; i < 3; ++i)
        TargetCodeImage[(mon.MonitorStart - 3 + i) & 0xFFFF] = code[i];
}

bool TTargetControl::BlockDiffers(uint32_t b) const
{
    auto from = TargetCodeImage.begin() + long(b);
    return !SectorKnown[b / SectorSize] || !std::equal(from, from + SectorSize, FlashShadow.begin() + long(b));
}

bool TTargetControl::PieceUsed(uint32_t p) const
{
    return std::any_of(TargetCodeImage.begin() + long(p), TargetCodeImage.begin() + long(p + PieceSize),
                       [](uint8_t v) { return v != 0xFF; });
}

bool TTargetControl::ProgramChangedBlocks()
{
    auto &data = Monitor.Images.DataImage;
    uint8_t sp = data[sfr::SP];
    Monitor.SetTargetSP(0x70);
    bool showProgress = Progress != nullptr;
    if (showProgress)
        Progress->StartProgress(DownloadEnd / SectorSize, GetMessageText(MsgProgram, Chinese));
    bool failed = false;
    // A command the pod did not answer failed too: the link is down and the
    // sector was not confirmed.
    auto lost = [&] { return Monitor.Link.LinkFailed.load(); };
    uint32_t monitorStart = Monitor.Image.MonitorStart;
    for (uint32_t b = 0; b < monitorStart && b < 0x10000; b += SectorSize) {
        if (!BlockDiffers(b))
            continue;
        // From the erase of the first sector until its first piece is
        // written the chip has no reset jump into the monitor: that piece
        // comes right after the erase, before anything else.
        const bool resetSector = b == 0;
        if (!failed) {
            // (An erase never sent, the link already down, erased nothing.)
            if (resetSector && !lost())
                ResetJumpErased = true;
            failed = !Monitor.EraseCodeSector(uint16_t(b)) || lost();
        }
        for (uint32_t p = b; p < b + SectorSize; p += PieceSize) {
            if (!failed && PieceUsed(p))
                failed = !Monitor.ProgramCodeBlock(uint16_t(p), PieceSize, TargetCodeImage.data()) || lost();
            if (resetSector && p == b && !failed)
                ResetJumpErased = false;
        }
        // A sector counts as written only when the pod confirmed its erase
        // and every piece; otherwise the next pass writes it again.
        SectorKnown[b / SectorSize] = !failed;
        if (!failed)
            std::copy_n(TargetCodeImage.begin() + long(b), SectorSize, FlashShadow.begin() + long(b));
        if (showProgress)
            Progress->StepProgress();
    }
    if (showProgress)
        Progress->ClearProgress();
    data[sfr::SP] = sp;
    Monitor.SetTargetSP(sp);
    return !failed && !Monitor.Link.TargetLost && !lost();
}

std::string TTargetControl::ResetJumpErasedText() const
{
    return ResetJumpErased ? GetMessageText(MsgResetJumpErased, Chinese) : std::string();
}

bool TTargetControl::DownloadProgram(uint16_t start, uint16_t length)
{
    Refusal.clear();
    Warning.clear();
    DownloadStart = start;
    DownloadEnd = uint16_t(start + length - 1);
    if (Monitor.Simulator())
        return true;
    const TMonitorImage &mon = Monitor.Image;
    const auto &code = Monitor.Images.CodeImage;
    if (mon.MonitorStart == 0) {
        Refusal = GetMessageText(MsgMonitorNotStarted, Chinese);
        return false;
    }
    uint32_t reserved = mon.MonitorStart >= 3 ? mon.MonitorStart - 3 : 0;
    uint32_t end = uint32_t(start) + length - 1;
    if (length > 0 && end >= reserved) {
        for (uint32_t a = std::max<uint32_t>(start, reserved); a <= std::min<uint32_t>(end, 0xFFFF); ++a) {
            if (code[a] != 0xFF) {
                Refusal = FillMessageTextInTurn(GetMessageText(MsgCodeInMonitorArea, Chinese),
                                                {HexWord(uint16_t(a)) + "H", HexWord(uint16_t(reserved)) + "H"});
                LastDownloadRefusal = Refusal;
                return false;
            }
        }
    }
    LastDownloadRefusal.clear();
    // A new program: its breakpoints' warnings come again at the next run.
    CoveredStarts.clear();
    if (DownloadEnd >= mon.MonitorStart)
        DownloadEnd = uint16_t(mon.MonitorStart - 1);
    // The chip never runs the program's own bytes at the debug vector: a run
    // that gets there enters the monitor as if the debug pin had stopped it.
    if (ProgramOnDebugVector())
        Warning = FillMessageText(GetMessageText(MsgProgramOnDebugVector, Chinese), DebugVectorText());
    BuildTargetImage();
    return ProgramChangedBlocks();
}

bool TTargetControl::MonitorCovers(uint32_t from, uint32_t to) const
{
    const TMonitorImage &mon = Monitor.Image;
    if (from <= 2)
        return true;
    return !mon.NoDebugVector && from <= mon.DebugVector + 2u && to >= mon.DebugVector;
}

bool TTargetControl::ProgramOnDebugVector() const
{
    const TMonitorImage &mon = Monitor.Image;
    if (mon.NoDebugVector)
        return false;
    const auto &code = Monitor.Images.CodeImage;
    const uint16_t v = mon.DebugVector;
    const uint8_t b0 = code[v], b1 = code[uint16_t(v + 1)], b2 = code[uint16_t(v + 2)];
    if (b1 == 0xFF && b2 == 0xFF)
        return b0 != 0xFF && b0 != 0x32; // nothing, or an unused vector's RETI
    return true;
}

std::string TTargetControl::DebugVectorText() const
{
    const TMonitorImage &mon = Monitor.Image;
    std::string text = HexWord(mon.DebugVector) + "H-" + HexWord(uint16_t(mon.DebugVector + 2)) + "H";
    if (const int pin = FindPinByBit(mon.DebugPin))
        text += " (" + std::string(DebugPins()[size_t(pin - 1)].Name) + ")";
    return text;
}

std::string TTargetControl::CannotRunAt(uint16_t pc) const
{
    const TMonitorImage &mon = Monitor.Image;
    const auto &code = Monitor.Images.CodeImage;
    const uint32_t last = pc + InstrLengthTable[code[pc]] - 1u;
    if (pc == 0) {
        // Erased flash (no program there) runs on into the monitor's start,
        // which stops at 0000H again.
        if (code[0] == 0x02 || code[0] == 0xFF)
            return {};
        return GetMessageText(MsgCannotRunFromZero, Chinese);
    }
    if (MonitorCovers(pc, last))
        return FillMessageTextInTurn(GetMessageText(MsgMonitorJumpInPlace, Chinese),
                                     {HexWord(pc) + "H", pc <= 2 ? std::string("0000H-0002H") : DebugVectorText()});
    const uint32_t reserved = mon.MonitorStart >= 3 ? mon.MonitorStart - 3 : 0;
    if (last >= reserved)
        return FillMessageTextInTurn(GetMessageText(MsgCannotRunInMonitor, Chinese),
                                     {HexWord(pc) + "H", HexWord(uint16_t(reserved)) + "H"});
    return {};
}

void TTargetControl::PlantBreakpoints(std::span<const uint16_t> list)
{
    planted_.assign(list.begin(), list.end());
    const TMonitorImage &mon = Monitor.Image;
    BuildTargetImage();
    RefusedBreakpoints.clear();
    for (uint16_t a : planted_) {
        if (!Plantable(a)) {
            if (std::find(RefusedBreakpoints.begin(), RefusedBreakpoints.end(), a) == RefusedBreakpoints.end())
                RefusedBreakpoints.push_back(a);
            continue;
        }
        TargetCodeImage[a] = opcode::Lcall;
        TargetCodeImage[a + 1u] = uint8_t(mon.BreakEntry >> 8);
        TargetCodeImage[a + 2u] = uint8_t(mon.BreakEntry);
    }
    CoveredStarts = CoveredStartsOf(planted_);
    ProgramChangedBlocks();
}

bool TTargetControl::Plantable(uint16_t a) const
{
    const TMonitorImage &mon = Monitor.Image;
    // The moved reset jump and the monitor; with the monitor not yet started
    // its place is unknown and the whole space counts as reserved.
    const uint32_t reserved = mon.MonitorStart >= 3 ? mon.MonitorStart - 3 : 0;
    return !(Overlaps(a, 0, 2) || a + 2u >= reserved ||
             (!mon.NoDebugVector && Overlaps(a, mon.DebugVector, mon.DebugVector + 2u)));
}

std::vector<TCoveredStart> TTargetControl::CoveredStartsOf(std::span<const uint16_t> list) const
{
    std::vector<TCoveredStart> covered;
    for (uint16_t a : list) {
        if (!Plantable(a))
            continue;
        for (uint16_t c : CoveredStartsAt(a)) {
            const TCoveredStart entry{a, c};
            if (std::find(covered.begin(), covered.end(), entry) == covered.end())
                covered.push_back(entry);
        }
    }
    return covered;
}

std::vector<uint16_t> TTargetControl::CoveredStartsAt(uint16_t address) const
{
    // A call on an instruction of one or two bytes covers what follows it:
    // harmless unless the program can get there by another way. An
    // instruction that follows one after which the program goes on only by
    // a jump is got to only another way (an entry of a jump table that JMP
    // @A+DPTR reaches), unless it is erased flash (FFh) after the program's
    // last jump.
    const auto &code = Monitor.Images.CodeImage;
    std::vector<uint16_t> covered;
    TInstruction at = DecodeInstructionIn(code.data(), address);
    uint32_t next = address + at.Length;
    bool afterJump = at.NeverFallsThrough();
    for (uint32_t c = next; c <= address + 2u && c <= 0xFFFF; ++c) {
        bool reached = ReachableStart(uint16_t(c));
        if (c == next) {
            reached = reached || (afterJump && code[c] != 0xFF);
            at = DecodeInstructionIn(code.data(), uint16_t(c));
            afterJump = at.NeverFallsThrough();
            next = c + at.Length;
        }
        if (reached)
            covered.push_back(uint16_t(c));
    }
    return covered;
}

bool TTargetControl::ReachableStart(uint16_t address) const
{
    if (reached_.empty()) {
        // One pass over the program's code from 0000H, instruction by
        // instruction, up to the monitor's area.
        const auto &code = Monitor.Images.CodeImage;
        const uint32_t start = Monitor.Image.MonitorStart;
        const uint32_t end = start >= 3 ? start - 3 : 0x10000;
        reached_.assign(0x10000, 0);
        for (uint32_t a = 0; a < end;) {
            // Where the instruction can lead other than to the next one: the
            // target it names, and a call's return address.
            const TInstruction i = DecodeInstructionIn(code.data(), uint16_t(a));
            if (i.HasTarget())
                reached_[i.Target] = 1;
            if (i.IsCall())
                reached_[i.Next()] = 1;
            a += i.Length;
        }
    }
    return reached_[address] != 0;
}

uint16_t TTargetControl::ReadContext(std::span<const uint16_t> planted)
{
    TMonitorLink &m = Monitor;
    TMemoryImages &im = m.Images;
    // Without the halt record (the link or the target gone) the host's
    // images keep what they held: the last record is an earlier stop's.
    if (!m.ReadHaltState())
        return m.HaltState.PC;
    std::fill(im.DataValid.begin(), im.DataValid.end(), 0);
    std::fill(im.UpperIDataValid.begin(), im.UpperIDataValid.end(), 0);
    const THaltState &h = m.HaltState;
    auto set = [&](uint8_t a, uint8_t v) {
        im.DataImage[a] = v;
        im.DataValid[a] = 1;
    };
    set(HaltRecordSfr(m.Pod()), h.FamilySfr);
    set(sfr::PCON, h.PCON);
    set(sfr::PSW, h.PSW);
    set(sfr::ACC, h.ACC);
    set(sfr::CCON, h.CCON);
    set(sfr::TCON, h.TCON);
    set(sfr::IE, h.IE);
    set(sfr::DPH, h.DPH);
    set(sfr::DPL, h.DPL);
    set(sfr::SP, h.SP);
    set(0x00, h.R0);
    set(0x01, h.R1);
    for (uint8_t a : {sfr::IPH, sfr::IP, sfr::P2, sfr::B}) {
        uint8_t v = 0;
        if (m.AccessSfr(false, a, v))
            set(a, v);
    }
    m.ReadIDataBlock(0x02, 30);
    for (int a = 0x20; a < 0x100; a += 0x20)
        m.ReadIDataBlock(uint8_t(a), 32);
    uint16_t pc = h.PC;
    ResumeAtStopFlag = 0;
    if (pc != 0) {
        if (std::find(planted.begin(), planted.end(), uint16_t(pc - 3)) != planted.end())
            pc = uint16_t(pc - 3);
        else
            ResumeAtStopFlag = 1;
    }
    return pc;
}

void TTargetControl::ArmDebugInterrupt()
{
    const TMonitorImage &mon = Monitor.Image;
    if (mon.NoDebugVector || !mon.AutoEnableInt)
        return;
    auto &d = Monitor.Images.DataImage;
    auto writeIp = [&](uint8_t bit) {
        d[sfr::IP] |= bit;
        d[sfr::IPH] |= bit;
        uint8_t ip = d[sfr::IP], iph = d[sfr::IPH];
        Monitor.AccessSfr(true, sfr::IP, ip);
        Monitor.AccessSfr(true, sfr::IPH, iph);
    };
    switch (mon.DebugVector) {
    case 0x03:
        d[sfr::TCON] = uint8_t((d[sfr::TCON] & 0xFC) + 1);
        writeIp(0x01);
        d[sfr::IE] |= 0x81;
        break;
    case 0x13:
        d[sfr::TCON] = uint8_t((d[sfr::TCON] & 0xF3) + 4);
        writeIp(0x04);
        d[sfr::IE] |= 0x84;
        break;
    case 0x33:
        if (!IsStc12Family(Monitor.Pod()))
            break;
        d[sfr::PCON] &= uint8_t(~0x20);
        writeIp(0x40);
        d[sfr::IE] |= 0xC0;
        break;
    default:
        break;
    }
}

bool TTargetControl::ResumeTarget(uint16_t pc)
{
    TMonitorLink &m = Monitor;
    auto &d = m.Images.DataImage;
    auto &up = m.Images.UpperIData;
    Refusal.clear();
    uint8_t sp = d[sfr::SP];
    if (sp > 0xF6) {
        Refusal = FillMessageText(GetMessageText(MsgStackTooHigh, Chinese), HexByte(sp) + "H");
        return false;
    }
    if (!LastDownloadRefusal.empty()) {
        // The chip still holds the program before the refused one.
        Refusal = GetMessageText(MsgLastDownloadRefused, Chinese) + LastDownloadRefusal;
        return false;
    }
    Refusal = CannotRunAt(pc);
    if (!Refusal.empty())
        return false;
    auto writeRange = [&](uint32_t from, uint32_t to) {
        for (uint32_t a = from; a <= to; a += 32)
            m.WriteIDataBlock(uint8_t(a), uint8_t(std::min<uint32_t>(32, to - a + 1)));
    };
    if (sp >= 2)
        writeRange(2, sp);
    if (sp + 10u <= 0xFF)
        writeRange(sp + 10u, 0xFF);
    uint8_t b = d[sfr::B];
    m.AccessSfr(true, sfr::B, b);
    ArmDebugInterrupt();
    uint16_t resume = pc == 0 ? uint16_t(m.Image.MonitorStart - 3) : pc;
    m.SetTargetSP(uint8_t(sp + 9));
    uint8_t frame[9] = {uint8_t(resume),
                        uint8_t(resume >> 8),
                        d[sfr::IE],
                        d[sfr::TCON],
                        d[sfr::CCON],
                        d[sfr::ACC],
                        d[sfr::PSW],
                        IsStc8Family(m.Pod()) ? d[sfr::DPS] : d[sfr::CLK_DIV],
                        d[sfr::PCON]};
    for (uint32_t i = 0; i < 9; ++i) {
        uint8_t a = uint8_t(sp + 1 + i);
        (a >= 0x80 ? up[a] : d[a]) = frame[i];
    }
    m.WriteIDataBlock(uint8_t(sp + 1), 9);
    if (ResumeAtStopFlag)
        m.ResumeAtStop();
    else
        m.ResumeAtBreak();
    return true;
}

uint16_t TTargetControl::HaltTarget()
{
    uint8_t power = Monitor.Image.Settings ? Monitor.Image.Settings->PowerFlags : 0;
    if (power & PowerFlagOutputReset)
        Monitor.StopMonitorP();
    else
        Monitor.StopMonitorB();
    const uint16_t pc = ReadContext(planted_);
    Monitor.Images.DataImage[sfr::PCON] &= uint8_t(~0x20);
    return pc;
}

std::string TTargetControl::RefusedBreakpointsText() const
{
    if (RefusedBreakpoints.empty())
        return {};
    std::string list;
    for (uint16_t a : RefusedBreakpoints)
        list += (list.empty() ? "" : ", ") + HexWord(a) + "H";
    return FillMessageText(GetMessageText(MsgBreakpointsNotSet, Chinese), list);
}

bool TTargetControl::ReportRefusedBreakpoints() const
{
    if (RefusedBreakpoints.empty())
        return false;
    Prompt().Message(PromptKind::Warning, GetMessageText(MsgBreakpointsCaption, Chinese), RefusedBreakpointsText(),
                     BtnOk);
    return true;
}

bool TTargetControl::ReportRefusal() const
{
    if (Refusal.empty())
        return false;
    Prompt().Message(PromptKind::Warning, GetMessageText(MsgDebugCaption, Chinese), Refusal, BtnOk);
    return true;
}

} // namespace orlo
