/*
 * Builds the monitor command frames, sends them through the pod link and folds the replies into
 * the memory images. Each command checks Guard or LinkGuard, takes LinkLock, fills the frame head
 * with Head, sets its own parameter bytes and calls Exchange. An exchange that went through but
 * lacks the expected acknowledgement sets TargetLost. TargetLost then stops every Guard-checked
 * command until StopMonitorP clears it. Block reads store the reply bytes in DataImage, UpperIData
 * or XDataImage, and block writes send bytes taken from those same images, so a caller fills the
 * image before a write.
 */
#include "link/monitor/MonitorCommands.h"

#include "link/pod/PodLink.h"
#include "mcs51/MemoryImages.h"
#include "mcs51/Sfr.h"

#include <algorithm>
#include <mutex>

namespace orlo {

using namespace moncmd;

TMonitorLink::TMonitorLink(TPodLink &link, TMonitorImage &image, TMemoryImages &images)
    : Link(link), Image(image), Images(images)
{
}

TPodFamily TMonitorLink::Pod() const { return PodFamilyOf(Link.Config.PodIndex); }
bool TMonitorLink::Simulator() const { return Link.Config.Simulator; }
// Guard adds the target test to LinkGuard. Commands that must still go out after the target was
// lost (StopMonitorP, BreakRequest) check only LinkGuard.
bool TMonitorLink::Guard() const { return !Link.TargetLost && LinkGuard(); }
bool TMonitorLink::LinkGuard() const { return !Link.LinkFailed && !Simulator(); }

void TMonitorLink::Head(uint8_t length, uint8_t code)
{
    // Parameters a command does not use go out as zeros.
    std::fill_n(Link.CmdFrame, 9, 0);
    Link.CmdFrame[0] = length;
    Link.CmdFrame[1] = podproto::ClassTarget;
    Link.CmdFrame[2] = code;
    // Codes from StopP up get no entry address: bytes 3 and 4 stay zero unless the command fills
    // them itself, as StopMonitorP and SetRunMode do.
    uint16_t entry = Image.EntryOf(code);
    if (code < StopP) {
        // The entry goes low byte first, e.g. entry 1234h gives byte 3 = 34h and byte 4 = 12h.
        Link.CmdFrame[3] = uint8_t(entry);
        Link.CmdFrame[4] = uint8_t(entry >> 8);
    }
}

bool TMonitorLink::Exchange(int timeoutMs) { return Link.SendTargetCommand(timeoutMs); }

// The acknowledgement is the first reply byte, and a reply shorter than one byte counts as none.
bool TMonitorLink::Acknowledged() const { return Link.ReplyHas(0, 1) && Link.ReplyFrame[0] == Ack; }

// DataImage holds the SFRs from 80h up (ReadSfr stores them there), so indirect RAM at 80h–FFh
// lives apart in UpperIData, indexed by the full address.
uint8_t *TMonitorLink::IDataCell(uint8_t a) { return a >= 0x80 ? &Images.UpperIData[a] : &Images.DataImage[a]; }

void TMonitorLink::MonitorReti()
{
    if (!Guard())
        return;
    std::lock_guard lock(Link.LinkLock);
    Head(6, Reti);
    Exchange(1000);
}

void TMonitorLink::StopMonitorB()
{
    if (!Guard())
        return;
    std::lock_guard lock(Link.LinkLock);
    Head(9, StopB);
    Link.CmdFrame[7] = 0x20;
    Exchange(2000);
}

void TMonitorLink::SetTargetSP(uint8_t value)
{
    if (!Guard())
        return;
    std::lock_guard lock(Link.LinkLock);
    Head(8, SetSP);
    Link.CmdFrame[6] = value;
    Exchange(1000);
}

bool TMonitorLink::AccessSfr(bool write, uint8_t sfr, uint8_t &value)
{
    if (!Guard())
        return false;
    // A stub of 0 means the monitor has no routine for this SFR in this direction, and nothing is
    // sent.
    uint16_t stub = write ? Image.WriteStubOf(sfr) : Image.ReadStubOf(sfr);
    if (stub == 0)
        return false;
    std::lock_guard lock(Link.LinkLock);
    Head(10, Sfr);
    // Unlike the entry address, the stub address goes high byte first.
    Link.CmdFrame[5] = uint8_t(stub >> 8);
    Link.CmdFrame[6] = uint8_t(stub);
    if (write)
        Link.CmdFrame[8] = value;
    if (!Exchange(1000))
        return false;
    // The value comes with the acknowledgement; without it the monitor did
    // not serve the access, as for the block writes.
    if (!Link.ReplyHas(0, 2) || Link.ReplyFrame[1] != Ack) {
        Link.TargetLost = true;
        return false;
    }
    if (!write)
        value = Link.ReplyFrame[0];
    return true;
}

void TMonitorLink::ReadIDataBlock(uint8_t address, uint8_t count)
{
    if (!Guard() || count == 0 || count > 32)
        return;
    std::lock_guard lock(Link.LinkLock);
    Head(10, ReadIData);
    Link.CmdFrame[7] = address;
    Link.CmdFrame[8] = count;
    // A short reply leaves the images and their valid marks as they were.
    if (!Exchange(1000) || !Link.ReplyHas(0, count))
        return;
    for (int i = 0; i < count; ++i) {
        // The address wraps within 8 bits: address F0h with count 32 fills F0h–FFh in UpperIData,
        // then 00h–0Fh in DataImage.
        uint8_t a = uint8_t(address + i);
        *IDataCell(a) = Link.ReplyFrame[i];
        (a >= 0x80 ? Images.UpperIDataValid[a] : Images.DataValid[a]) = 1;
    }
}

void TMonitorLink::WriteIDataBlock(uint8_t address, uint8_t count)
{
    if (!Guard() || count == 0 || count > 32)
        return;
    std::lock_guard lock(Link.LinkLock);
    // The frame grows by count, with the data from byte 9 on, after the nine head bytes.
    Head(uint8_t(10 + count), WriteIData);
    Link.CmdFrame[7] = address;
    Link.CmdFrame[8] = count;
    for (int i = 0; i < count; ++i)
        Link.CmdFrame[9 + i] = *IDataCell(uint8_t(address + i));
    // Only an exchange that went through without an acknowledgement sets TargetLost. A failed
    // exchange does not set it here.
    if (Exchange(1000) && !Acknowledged())
        Link.TargetLost = true;
}

void TMonitorLink::ReadXDataBlock(uint16_t address, uint8_t count)
{
    if (!Guard() || count == 0 || count > 32)
        return;
    std::lock_guard lock(Link.LinkLock);
    Head(10, ReadXData);
    // Byte 7 stays zero for XDATA, since the 16-bit address fills bytes 5 and 6.
    Link.CmdFrame[5] = uint8_t(address >> 8);
    Link.CmdFrame[6] = uint8_t(address);
    Link.CmdFrame[8] = count;
    if (!Exchange(1000) || !Link.ReplyHas(0, count))
        return;
    for (int i = 0; i < count; ++i)
        Images.XDataImage[uint16_t(address + i)] = Link.ReplyFrame[i];
}

void TMonitorLink::WriteXDataBlock(uint16_t address, uint8_t count)
{
    if (!Guard() || count == 0 || count > 32)
        return;
    std::lock_guard lock(Link.LinkLock);
    Head(uint8_t(10 + count), WriteXData);
    Link.CmdFrame[5] = uint8_t(address >> 8);
    Link.CmdFrame[6] = uint8_t(address);
    Link.CmdFrame[8] = count;
    for (int i = 0; i < count; ++i)
        Link.CmdFrame[9 + i] = Images.XDataImage[uint16_t(address + i)];
    if (Exchange(1000) && !Acknowledged())
        Link.TargetLost = true;
}

void TMonitorLink::WriteXDataPage(uint8_t offset, uint8_t count)
{
    if (!Guard() || count == 0 || count > 32)
        return;
    std::lock_guard lock(Link.LinkLock);
    Head(uint8_t(10 + count), WriteXPage);
    Link.CmdFrame[7] = offset;
    Link.CmdFrame[8] = count;
    // The page comes from the P2 latch in the image, and the offset wraps inside the page: P2 =
    // 12h, offset F0h and count 32 send 12F0h–12FFh, then 1200h–120Fh, never 1300h.
    uint16_t page = uint16_t(Images.DataImage[sfr::P2] << 8);
    for (int i = 0; i < count; ++i)
        Link.CmdFrame[9 + i] = Images.XDataImage[uint16_t(page + uint8_t(offset + i))];
    if (Exchange(1000) && !Acknowledged())
        Link.TargetLost = true;
}

bool TMonitorLink::QueryMonitor(uint16_t address, uint8_t count, std::vector<uint8_t> &reply)
{
    // Cleared first, so every false return leaves reply empty.
    reply.clear();
    if (!Guard())
        return false;
    std::lock_guard lock(Link.LinkLock);
    Head(10, Query);
    Link.CmdFrame[5] = uint8_t(address >> 8);
    Link.CmdFrame[6] = uint8_t(address);
    // FreqClass goes with each flash command (query, program, erase).
    Link.CmdFrame[7] = FreqClass;
    Link.CmdFrame[8] = count;
    if (!Exchange(1000) || !Link.ReplyHas(0, count))
        return false;
    reply.assign(Link.ReplyFrame, Link.ReplyFrame + count);
    return true;
}

bool TMonitorLink::ProgramCodeBlock(uint16_t address, uint8_t count, const uint8_t *code)
{
    if (!Guard() || count == 0 || count > 32)
        return false;
    std::lock_guard lock(Link.LinkLock);
    Head(uint8_t(10 + count), Program);
    Link.CmdFrame[5] = uint8_t(address >> 8);
    Link.CmdFrame[6] = uint8_t(address);
    Link.CmdFrame[7] = FreqClass;
    Link.CmdFrame[8] = count;
    for (int i = 0; i < count; ++i)
        Link.CmdFrame[9 + i] = code[uint16_t(address + i)];
    if (Exchange(1000) && !Acknowledged())
        Link.TargetLost = true;
    // The flags are read after the exchange, so a link failure during it also gives false.
    return !Link.TargetLost && !Link.LinkFailed;
}

bool TMonitorLink::EraseCodeSector(uint16_t address)
{
    if (!Guard())
        return false;
    std::lock_guard lock(Link.LinkLock);
    Head(9, Erase);
    Link.CmdFrame[5] = uint8_t(address >> 8);
    Link.CmdFrame[6] = uint8_t(address);
    Link.CmdFrame[7] = FreqClass;
    if (Exchange(1000) && !Acknowledged())
        Link.TargetLost = true;
    return !Link.TargetLost && !Link.LinkFailed;
}

bool TMonitorLink::Resume(uint8_t code, bool &acknowledged)
{
    acknowledged = false;
    if (!Guard())
        return false;
    std::lock_guard lock(Link.LinkLock);
    Head(10, code);
    // The resume carries the image's DPH, DPL and the data bytes at 00h and 01h (bank 0's R0 and
    // R1) to the monitor.
    Link.CmdFrame[5] = Images.DataImage[sfr::DPH];
    Link.CmdFrame[6] = Images.DataImage[sfr::DPL];
    Link.CmdFrame[7] = Images.DataImage[0x00];
    Link.CmdFrame[8] = Images.DataImage[0x01];
    if (!Exchange(1000))
        return false;
    acknowledged = Acknowledged();
    return true;
}

void TMonitorLink::ResumeAtBreak()
{
    bool acknowledged = false;
    // At a break, a missing acknowledgement marks the target lost. ResumeAtStop, below, ignores
    // it.
    if (Resume(ResumeBreak, acknowledged) && !acknowledged)
        Link.TargetLost = true;
}

void TMonitorLink::ResumeAtStop()
{
    bool acknowledged = false;
    Resume(ResumeStop, acknowledged);
}

void TMonitorLink::StopMonitorP()
{
    // Clearing TargetLost before the LinkGuard test lets this command go out after a loss. If it
    // goes through, later Guard-checked commands pass again.
    Link.TargetLost = false;
    if (!LinkGuard())
        return;
    std::lock_guard lock(Link.LinkLock);
    Head(7, StopP);
    // These fixed bytes take head positions 3 to 5, where StopP, not being below itself, got no
    // entry address from Head.
    Link.CmdFrame[3] = 0x50;
    Link.CmdFrame[4] = 0x05;
    Link.CmdFrame[5] = 0x80;
    Exchange(2000);
}

bool TMonitorLink::ReadHaltState()
{
    if (!Guard())
        return false;
    bool result = false;
    {
        std::lock_guard lock(Link.LinkLock);
        Head(5, HaltRead);
        Link.CmdFrame[3] = 20;
        if (Exchange(2000)) {
            const uint8_t *r = Link.ReplyFrame;
            // A negative ReplyLength is clamped to 0, which gives an empty span for the decoder.
            const auto h = DecodeHaltRecord({r, size_t(std::max(Link.ReplyLength, 0))});
            if (!h) {
                Link.TargetLost = true;
            } else {
                HaltState = *h;
                // A record that decodes but lacks the trailing Ack is still stored and returns
                // true. TargetLost is set, though, so the run-mode command below is skipped.
                if (!Link.ReplyHas(HaltRecordBody, 1) || r[HaltRecordBody] != Ack)
                    Link.TargetLost = true;
                result = true;
            }
        }
    }
    // SetRunMode takes LinkLock itself, so it is called only after the locked block has ended.
    if (!Link.LinkFailed && !Link.TargetLost)
        SetRunMode(0);
    return result;
}

void TMonitorLink::BreakRequest()
{
    if (!LinkGuard())
        return;
    std::lock_guard lock(Link.LinkLock);
    Head(4, Break);
    Exchange(1000);
}

void TMonitorLink::SetRunMode(uint8_t flag)
{
    if (!Guard())
        return;
    std::lock_guard lock(Link.LinkLock);
    Head(5, RunMode);
    Link.CmdFrame[3] = flag;
    Exchange(1000);
}

bool TMonitorLink::StartMonitor(uint8_t a, uint8_t b)
{
    // The simulator has no monitor to start; with the link down the start
    // failed.
    if (Simulator())
        return true;
    if (Link.LinkFailed)
        return false;
    std::lock_guard lock(Link.LinkLock);
    uint16_t timeout = MonitorTimeout();
    // The 16-bit timeout goes to the same pod register in two writes, high byte first.
    Link.WritePodReg(podproto::podreg::StartTimeout, uint8_t(timeout >> 8));
    Link.WritePodReg(podproto::podreg::StartTimeout, uint8_t(timeout));
    uint8_t power = Image.Settings ? Image.Settings->PowerFlags : 0;
    bool podPowersOrResets = power & (PowerFlagOutputPower | PowerFlagOutputReset);
    Head(6, Start);
    Link.CmdFrame[3] = a;
    Link.CmdFrame[4] = b;
    // The pod gets 2000 ms when it powers or resets the chip itself, else 8000 ms.
    if (!Exchange(podPowersOrResets ? 2000 : 8000) || !Acknowledged())
        return false;
    // A start counts only once the halt record has been read after it.
    return ReadHaltState();
}

void TMonitorLink::ReadSfr(uint8_t sfr)
{
    // Bit 0 of SfrAccessMap marks an SFR the monitor can read. Addresses below 80h are not SFRs
    // and are skipped.
    if (sfr < 0x80 || !(Image.SfrAccessMap[sfr - 0x80u] & 1))
        return;
    uint8_t v = 0;
    if (AccessSfr(false, sfr, v))
        Images.DataImage[sfr] = v;
}

void TMonitorLink::WriteSfr(uint8_t sfr)
{
    if (sfr < 0x80)
        return;
    uint8_t v = Images.DataImage[sfr];
    // SP is set through its own monitor command rather than a stub. Any other SFR needs bit 1
    // (writable) in the map.
    if (sfr == sfr::SP)
        SetTargetSP(v);
    else if (Image.SfrAccessMap[sfr - 0x80u] & 2)
        AccessSfr(true, sfr, v);
}

uint16_t TMonitorLink::MonitorTimeout()
{
    TPodFamily pod = Pod();
    // The index comes from the project options when present, else from the link configuration. The
    // clipped value is then written back to both.
    uint8_t index = Image.Settings ? Image.Settings->CrystalIndex : Link.Config.CrystalIndex;
    index = ClipCrystalIndex(pod, index);
    if (Image.Settings)
        Image.Settings->CrystalIndex = index;
    Link.Config.CrystalIndex = index;
    if (IsStc12Family(pod)) {
        static const uint16_t t[] = {6500, 2600, 800, 700, 600};
        // For example, an STC12-family pod with index 0 gets 6500, any pod with index 5 or more
        // gets 300, and another pod with index 2 gets 700.
        return index < 5 ? t[index] : 300;
    }
    static const uint16_t t[] = {800, 800, 700, 700, 600};
    return index < 5 ? t[index] : 300;
}

} // namespace orlo
