// The 8051 driver's class 3 target commands: one request frame and one
// reply each, through the pod link, updating the driver's target images.
#include "driver51/Vsk51Driver.h"
#include "mcs51/Sfr.h"
#include "podproto/PodProtocol.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace orlo::driver {

using podproto::ClassTarget;
namespace vskcmd = podproto::vskcmd;

// Every command holds RunLock (first) and LinkLock for its exchange.
#define COMMAND_LOCKS                                                                                      \
    std::lock_guard runLock(RunLock);                                                                      \
    std::lock_guard linkLock(Link.LinkLock)

// The reply's content is ignored: the exchange asks for 0 bytes. Blocked(false) drops the command
// when either LinkFailed or TargetLost is set.
void TVsk51Driver::TargetCommand(std::initializer_list<uint8_t> frame, int timeoutMs)
{
    if (Blocked(false))
        return;
    COMMAND_LOCKS;
    Link.SetFrame(frame);
    Exchange(0, timeoutMs);
}

// Blocked(true) checks only LinkFailed, so the control words still reach the pod after the target
// is lost. The four PodControl words are packed low byte first into frame bytes 3 to 10.
void TVsk51Driver::WriteControl()
{
    if (Blocked(true))
        return;
    COMMAND_LOCKS;
    uint8_t *f = Link.CmdFrame;
    f[0] = 12, f[1] = ClassTarget, f[2] = vskcmd::WriteControl;
    for (int i = 0; i < 4; ++i) {
        f[3 + 2 * i] = uint8_t(PodControl[size_t(i)]);
        f[4 + 2 * i] = uint8_t(PodControl[size_t(i)] >> 8);
    }
    Exchange(0);
}

void TVsk51Driver::ReadStatus()
{
    if (Blocked(true))
        return;
    COMMAND_LOCKS;
    Link.SetFrame({4, ClassTarget, vskcmd::ReadStatus});
    // On a short or failed reply PodStatus, PodStatus2 and PodControl keep their previous values.
    if (!Exchange(12))
        return;
    PodStatus = Link.ReplyU16(0);
    PodStatus2 = Link.ReplyU16(2);
    for (int i = 0; i < 4; ++i)
        PodControl[size_t(i)] = Link.ReplyU16(4 + 2 * i);
}

void TVsk51Driver::SetCodeAddress(uint16_t a)
{
    TargetCommand({6, ClassTarget, vskcmd::SetCodeAddress, uint8_t(a), uint8_t(a >> 8)});
}

// A count outside 1..most is dropped without a frame. The image index wraps at 64 KB: a = 0xFFF0
// with n = 28 sends bytes 0xFFF0-0xFFFF, then 0x0000-0x000B.
void TVsk51Driver::WriteImageChunk(uint8_t code, const std::vector<uint8_t> &image, uint16_t a, int n, int most,
                                   int timeoutMs)
{
    if (Blocked(false) || n <= 0 || n > most)
        return;
    COMMAND_LOCKS;
    Link.SetFrame({uint8_t(n + 7), ClassTarget, code, uint8_t(n), uint8_t(a), uint8_t(a >> 8)});
    for (int i = 0; i < n; ++i)
        Link.CmdFrame[6 + i] = image[uint16_t(a + i)];
    Exchange(0, timeoutMs);
}

void TVsk51Driver::WriteCodeChunk(uint16_t a, int n)
{
    WriteImageChunk(vskcmd::WriteCodeChunk, CodeImage, a, n, 28, 1000);
}

void TVsk51Driver::WriteXDataChunk(uint16_t a, int n)
{
    WriteImageChunk(vskcmd::WriteXDataChunk, XDataImage, a, n, 32, 2000);
}

// DataMirror keeps the direct space at 0x00-0xFF and indirect RAM 80h-FFh at 0x100 plus its
// address. For position 0x7E and n = 4, the bytes come from mirror indexes 0x7E, 0x7F, 0x180 and
// 0x181. A range past 255 is rejected, not wrapped.
void TVsk51Driver::WriteIRam(uint8_t position, int n)
{
    if (Blocked(false) || n <= 0 || position + n > 256)
        return;
    COMMAND_LOCKS;
    Link.SetFrame({uint8_t(n + 6), ClassTarget, vskcmd::WriteIRam, uint8_t(n), position});
    for (int i = 0; i < n; ++i) {
        int p = position + i;
        Link.CmdFrame[5 + i] = p < 0x80 ? DataMirror[size_t(p)] : DataMirror[size_t(0x100 + p)];
    }
    Exchange(0, 2000);
}

// SFR bytes sit in the mirror at their own address, so the frame copies straight from
// DataMirror[position].
void TVsk51Driver::WriteSFR(uint8_t position, int n)
{
    if (Blocked(false) || n <= 0 || position + n > 256)
        return;
    COMMAND_LOCKS;
    Link.SetFrame({uint8_t(n + 6), ClassTarget, vskcmd::WriteSFR, uint8_t(n), position});
    std::memcpy(Link.CmdFrame + 5, DataMirror.data() + position, size_t(n));
    Exchange(0, 2000);
}

void TVsk51Driver::SetBreakpoint(uint16_t a, uint8_t value)
{
    TargetCommand({8, ClassTarget, vskcmd::SetBreakpoint, 1, uint8_t(a), uint8_t(a >> 8), value}, 2000);
}

void TVsk51Driver::ReadXDataChunk(uint16_t a, int n)
{
    if (Blocked(false) || n <= 0 || n > 32)
        return;
    COMMAND_LOCKS;
    Link.SetFrame({7, ClassTarget, vskcmd::ReadXDataChunk, uint8_t(n), uint8_t(a), uint8_t(a >> 8)});
    if (!Exchange(n))
        return;
    // XDATA bytes land in the 64 KB image at wrapped addresses, in the same way the chunk writes
    // read them.
    for (int i = 0; i < n; ++i)
        XDataImage[uint16_t(a + i)] = Link.ReplyFrame[i];
}

void TVsk51Driver::ReadIRam(uint8_t position, int n)
{
    if (Blocked(false) || n <= 0 || position + n > 256)
        return;
    COMMAND_LOCKS;
    Link.SetFrame({6, ClassTarget, vskcmd::ReadIRam, uint8_t(n), position});
    if (!Exchange(n))
        return;
    for (int i = 0; i < n; ++i) {
        int p = position + i;
        DataMirror[size_t(p < 0x80 ? p : 0x100 + p)] = Link.ReplyFrame[i];
    }
}

void TVsk51Driver::ReadSFR(uint8_t position, int n)
{
    if (Blocked(false) || n <= 0 || position + n > 256)
        return;
    COMMAND_LOCKS;
    Link.SetFrame({6, ClassTarget, vskcmd::ReadSFR, uint8_t(n), position});
    if (!Exchange(n))
        return;
    std::memcpy(DataMirror.data() + position, Link.ReplyFrame, size_t(n));
}

void TVsk51Driver::ClearCodeRange(uint16_t s, uint16_t e, uint8_t v)
{
    TargetCommand(
        {9, ClassTarget, vskcmd::ClearCodeRange, uint8_t(s), uint8_t(s >> 8), uint8_t(e), uint8_t(e >> 8), v});
}

void TVsk51Driver::StepCommand() { TargetCommand({4, ClassTarget, vskcmd::Step}); }

void TVsk51Driver::GoCommand() { TargetCommand({4, ClassTarget, vskcmd::Go}); }

// RunLock is held for the whole read, and each nested ReadSFR or ReadIRam takes it again. So
// RunLock must allow the same thread to lock it again. LinkLock lives only in the inner scope and
// is released before those calls take it themselves.
void TVsk51Driver::ReadStoppedState()
{
    if (Blocked(false))
        return;
    std::lock_guard runLock(RunLock);
    uint8_t psw = 0; // as the target holds it
    {
        std::lock_guard linkLock(Link.LinkLock);
        Link.SetFrame({4, ClassTarget, vskcmd::ReadStoppedState});
        // Reply order: ACC, PSW, DPH, DPL, PC low, PC high, then internal RAM byte 0.
        if (!Exchange(7))
            return;
        const uint8_t *r = Link.ReplyFrame;
        Stopped.ACC = r[0];
        Stopped.PSW = r[1];
        Stopped.DPH = r[2];
        Stopped.DPL = r[3];
        SavedPC = uint32_t(r[4] | r[5] << 8);
        Stopped.IRam0 = r[6];
        psw = Stopped.PSW;
        DataMirror[sfr::ACC] = Stopped.ACC;
        DataMirror[sfr::PSW] = Stopped.PSW;
        DataMirror[sfr::DPH] = Stopped.DPH;
        DataMirror[sfr::DPL] = Stopped.DPL;
        DataMirror[0x00] = Stopped.IRam0;
    }
    // PSW bit 0 is set to the parity of ACC. For ACC = 0x07 (three set bits) it becomes 1. The
    // mirror later gets the unmodified psw instead.
    Stopped.PSW = uint8_t((Stopped.PSW & ~1) | (std::popcount(unsigned(Stopped.ACC)) & 1));
    ReadSFR(sfr::SP, 1);
    Stopped.SP = DataMirror[sfr::SP];
    ReadSFR(sfr::B, 1);
    Stopped.B = DataMirror[sfr::B];
    // These four reads cover 01h-7Fh (31 + 3 x 32 = 127 bytes), because byte 00h came in the
    // stopped-state reply.
    ReadIRam(0x01, 31);
    ReadIRam(0x20, 32);
    ReadIRam(0x40, 32);
    ReadIRam(0x60, 32);
    // The whole SFR block as the target stopped with it: the host's DATA
    // reads of 80h-FFh are answered from the mirror. ACC, PSW and DPTR are
    // those of the stopped state (the monitor uses them while it serves).
    for (int position = 0x80; position < 0x100; position += 32)
        ReadSFR(uint8_t(position), 32);
    // If any of the reads above latched a failure, the mirror keeps whatever SFR values did
    // arrive, and the stopped registers are not restored into it.
    if (Blocked(false))
        return;
    // The 80h-FFh block read also returned SP and B, so the record takes those latest values.
    Stopped.SP = DataMirror[sfr::SP];
    Stopped.B = DataMirror[sfr::B];
    DataMirror[sfr::ACC] = Stopped.ACC;
    DataMirror[sfr::PSW] = psw;
    DataMirror[sfr::DPH] = Stopped.DPH;
    DataMirror[sfr::DPL] = Stopped.DPL;
}

// SP and B go out first as single SFR writes. ACC, PSW, DPTR, the low 16 bits of SavedPC and RAM
// byte 0 then go in one frame. That frame is skipped if the SFR writes latched a failure.
void TVsk51Driver::WriteStoppedState()
{
    if (Blocked(false))
        return;
    std::lock_guard runLock(RunLock);
    DataMirror[sfr::SP] = Stopped.SP;
    WriteSFR(sfr::SP, 1);
    DataMirror[sfr::B] = Stopped.B;
    WriteSFR(sfr::B, 1);
    if (Blocked(false))
        return;
    std::lock_guard linkLock(Link.LinkLock);
    Link.SetFrame({11, ClassTarget, vskcmd::WriteStoppedState, Stopped.ACC, Stopped.PSW, Stopped.DPH, Stopped.DPL,
                   uint8_t(SavedPC), uint8_t(SavedPC >> 8), Stopped.IRam0});
    Exchange(0);
}

// Only LinkFailed is checked, and TargetLost is cleared before the exchange, so a reset is tried
// even on a lost target. The result is true only when reply byte 0 is ResetDone. HistorySupported
// is only ever set here, never cleared.
bool TVsk51Driver::ResetTargetCommand()
{
    if (Link.LinkFailed)
        return false;
    COMMAND_LOCKS;
    Link.TargetLost = false;
    // The two bytes after the parameters are sent as zeros.
    Link.SetFrame({8, ClassTarget, vskcmd::ResetTarget, 200, 2, 0, 0});
    if (!Exchange(1))
        return false;
    if (Link.ReplyHas(1, 1) && Link.ReplyFrame[1] == vskcmd::HistoryAvailable)
        HistorySupported = true;
    return Link.ReplyFrame[0] == vskcmd::ResetDone;
}

void TVsk51Driver::StartHistory()
{
    if (Link.LinkFailed || !HistorySupported)
        return;
    COMMAND_LOCKS;
    Link.SetFrame({4, ClassTarget, vskcmd::StartHistory});
    Exchange(0);
}

void TVsk51Driver::ReadHistoryCount()
{
    // HistoryCount reads 0 when history is unsupported, even while the link has failed.
    if (!HistorySupported) {
        HistoryCount = 0;
        return;
    }
    if (Link.LinkFailed)
        return;
    COMMAND_LOCKS;
    Link.SetFrame({4, ClassTarget, vskcmd::ReadHistoryCount});
    if (Exchange(2))
        HistoryCount = uint16_t(Link.ReplyFrame[0] << 8 | Link.ReplyFrame[1]);
}

void TVsk51Driver::ReadHistory(int count)
{
    // Entries are appended to HistoryTable. Nothing here empties it.
    if (Link.LinkFailed || !HistorySupported || count <= 0 || count > 28)
        return;
    COMMAND_LOCKS;
    Link.SetFrame({5, ClassTarget, vskcmd::ReadHistory, uint8_t(count)});
    // Our pod answers each entry as a 16-bit program counter, low byte first.
    if (Exchange(2 * count))
        for (int i = 0; i < count; ++i)
            HistoryTable.push_back(Link.ReplyU16(2 * i));
}

// ReadStatus refreshes PodControl before bit 0x10 of word 1 is set, so the other bits written back
// are the pod's current ones. RunLock keeps any other command of this file from running between
// the read and the write.
void TVsk51Driver::SetBreakRequest()
{
    if (Link.LinkFailed)
        return;
    std::lock_guard runLock(RunLock);
    ReadStatus();
    PodControl[1] |= 0x10;
    WriteControl();
}

void TVsk51Driver::ResetControl()
{
    std::lock_guard runLock(RunLock);
    // All four control words are zeroed, then the status read takes back what the pod holds.
    PodControl = {};
    WriteControl();
    ReadStatus();
}

// After the reset and a full read, ACC, PSW, B and DPTR are set to 0 and SP to 7, both in the
// stopped record and in the mirror. PC is set to 0, while internal RAM keeps the values just read.
void TVsk51Driver::InitTarget()
{
    std::lock_guard runLock(RunLock);
    ResetTargetCommand();
    ReadStoppedState();
    Stopped.ACC = Stopped.PSW = Stopped.B = Stopped.DPH = Stopped.DPL = 0;
    DataMirror[sfr::ACC] = DataMirror[sfr::PSW] = DataMirror[sfr::B] = DataMirror[sfr::DPH] = DataMirror[sfr::DPL] = 0;
    DataMirror[sfr::SP] = 7;
    SavedPC = 0;
}

void TVsk51Driver::CheckTarget()
{
    if (Link.LinkFailed)
        return;
    ResetControl();
    ResetTargetCommand();
    // If the reset still leaves TargetLost set, it is raised to LinkFailed, which then blocks
    // every command, including WriteControl.
    if (Link.TargetLost)
        Link.LinkFailed = true;
}

} // namespace orlo::driver
