// The ARM debug commands of the pod link (class 3): one exchange each under
// LinkLock, nothing sent while LinkFailed is latched.
#include "driverarm/VskArmDriver.h"

#include "common/Bytes.h"
#include "common/Prompt.h"
#include "driverarm/ArmMessages.h"
#include "podproto/PodProtocol.h"

#include <chrono>
#include <cstring>

namespace orlo::driver {

using podproto::ClassBulk;
using podproto::ClassTarget;
namespace armcmd = podproto::armcmd;

// Stores the word little-endian at a byte offset of the command frame. Across these commands, the
// frame's first byte is one more than the bytes placed: for a write of n bytes, 8 head and address
// bytes plus n data bytes give n + 9.
void TVskArmDriver::PutWord(int offset, uint32_t value) { SetLe32(Link.CmdFrame + offset, value); }

// The LinkFailed test comes before the lock, so a latched failure sends nothing and returns false
// at once.
bool TVskArmDriver::SendFrame(std::initializer_list<uint8_t> frame, const std::function<void()> &fill)
{
    if (Link.LinkFailed)
        return false;
    std::lock_guard l(Link.LinkLock);
    Link.SetFrame(frame);
    // fill runs under the lock after SetFrame, so its parameters land in the frame just set.
    // Exchange(0) waits for no reply bytes.
    if (fill)
        fill();
    return Exchange(0);
}

// Success needs one reply byte, and that byte must equal armcmd::Done.
bool TVskArmDriver::ZTest(std::initializer_list<uint8_t> frame, int timeoutMs)
{
    if (Link.LinkFailed)
        return false;
    std::lock_guard l(Link.LinkLock);
    Link.SetFrame(frame);
    return Exchange(1, timeoutMs) && Link.ReplyFrame[0] == armcmd::Done;
}

bool TVskArmDriver::ConnectDebugPort()
{
    // PowerOutput is masked into the 8-entry table. PowerOutput 4 picks 100 ms, giving a timeout
    // of 2000 + 200 = 2200 ms.
    int delay = PowerOnDelays[PowerOutput & 7];
    return ZTest({4, ClassTarget, armcmd::ConnectDebugPort}, TargetCommandTimeout + 2 * delay);
}

bool TVskArmDriver::ReadTargetIds()
{
    if (Link.LinkFailed)
        return false;
    std::lock_guard l(Link.LinkLock);
    Link.SetFrame({4, ClassTarget, armcmd::ReadTargetIds});
    // The reply needs 32 bytes: the debug port ID at offset 0, the CPUID at 20 and the status at
    // 24. Each field changes only when the exchange succeeds.
    if (!Exchange(32, 2 * TargetCommandTimeout + 2 * PowerOnDelays[PowerOutput & 7]))
        return false;
    DebugPortId = Link.ReplyU32(0);
    CpuId = Link.ReplyU32(20);
    DebugStatus = Link.ReplyU32(24);
    return true;
}

bool TVskArmDriver::ReadDebugUnits()
{
    if (Link.LinkFailed)
        return false;
    std::lock_guard l(Link.LinkLock);
    Link.SetFrame({4, ClassTarget, armcmd::ReadDebugUnits});
    if (!Exchange(32))
        return false;
    // BreakComparatorCount is later taken from FpbControl bits 4-6.
    FpbControl = Link.ReplyU32(24);
    DwtControl = Link.ReplyU32(28);
    return true;
}

bool TVskArmDriver::SetRunFlag(uint8_t flag) { return ZTest({5, ClassTarget, armcmd::SetRunFlag, flag}); }
bool TVskArmDriver::ResetAndRun() { return ZTest({4, ClassTarget, armcmd::ResetAndRun}); }
bool TVskArmDriver::ResetEventCounters() { return ZTest({4, ClassTarget, armcmd::ResetEventCounters}); }

void TVskArmDriver::ReadResultRegister()
{
    if (Link.LinkFailed)
        return;
    std::lock_guard l(Link.LinkLock);
    Link.SetFrame({4, ClassTarget, armcmd::ReadResultRegister});
    // On a failed exchange, mirror word 0 keeps its old value.
    if (Exchange(4))
        RegisterMirror[0] = Link.ReplyU32(0);
}

void TVskArmDriver::WriteCallRegisters()
{
    SendFrame({48, ClassTarget, armcmd::WriteCallRegisters}, [&] {
        // Word 15 of the mirror itself is ORed with 1 before sending. The eleven words listed go
        // out at offsets 3, 7 and so on up to 43.
        RegisterMirror[15] |= 1;
        static const int order[] = {0, 1, 2, 3, 9, 13, 14, 15, 16, 17, 18};
        for (int i = 0; i < 11; ++i)
            PutWord(3 + 4 * i, RegisterMirror[size_t(order[i])]);
    });
}

uint8_t TVskArmDriver::ResetCore(uint32_t address)
{
    // Nothing is sent while the link is down: a failed reset.
    if (Link.LinkFailed)
        return 0xFF;
    std::lock_guard l(Link.LinkLock);
    Link.SetFrame({8, ClassTarget, armcmd::ResetCore});
    PutWord(3, address);
    // Both a down link and a failed exchange answer FFh. ResetTargetCore treats any nonzero byte
    // as a failed reset.
    if (!Exchange(5))
        return 0xFF;
    return Link.ReplyFrame[4];
}

bool TVskArmDriver::ReadMemoryBlock(uint32_t address, uint8_t *buffer, uint32_t n)
{
    // A block holds 1 to 52 bytes.
    if (Link.LinkFailed || n == 0 || n > 52)
        return false;
    std::lock_guard l(Link.LinkLock);
    // The word count is rounded up (5 bytes ask for 2 words), but only n bytes are required and
    // copied.
    Link.SetFrame({9, ClassTarget, armcmd::ReadMemoryBlock, uint8_t((n + 3) / 4)});
    PutWord(4, address);
    if (!Exchange(int(n)))
        return false;
    std::memcpy(buffer, Link.ReplyFrame, n);
    return true;
}

bool TVskArmDriver::WriteMemoryBlock(uint32_t address, const uint8_t *buffer, uint32_t n)
{
    // LinkFailed is tested by SendFrame, not here.
    if (n == 0 || n > 52)
        return false;
    return SendFrame({uint8_t(n + 9), ClassTarget, armcmd::WriteMemoryBlock, uint8_t((n + 3) / 4)}, [&] {
        PutWord(4, address);
        std::memcpy(Link.CmdFrame + 8, buffer, n);
    });
}

void TVskArmDriver::ReadCoreRegisters(uint8_t flag)
{
    {
        if (Link.LinkFailed)
            return;
        std::lock_guard l(Link.LinkLock);
        Link.SetFrame({6, ClassTarget, armcmd::ReadCoreRegisters, flag, 0});
        if (!Exchange(52))
            return;
        for (int k = 0; k <= 12; ++k)
            RegisterMirror[size_t(k)] = Link.ReplyU32(4 * k);
    }
    if (Link.LinkFailed)
        return;
    std::lock_guard l(Link.LinkLock);
    Link.SetFrame({6, ClassTarget, armcmd::ReadCoreRegisters, 0, 1});
    if (!Exchange(36))
        return;
    for (int k = 0; k < 8; ++k)
        RegisterMirror[size_t(13 + k)] = Link.ReplyU32(4 * k);
    DebugStatus = Link.ReplyU32(32);
}

void TVskArmDriver::WriteCoreRegisters(uint8_t flag)
{
    // Sent in the same two halves, with the flag only in the second. The first result is not
    // checked, but a failure latched by it stops the second.
    SendFrame({58, ClassTarget, armcmd::WriteCoreRegisters, 0, 0}, [&] {
        for (int k = 0; k <= 12; ++k)
            PutWord(5 + 4 * k, RegisterMirror[size_t(k)]);
    });
    SendFrame({38, ClassTarget, armcmd::WriteCoreRegisters, flag, 1}, [&] {
        RegisterMirror[15] |= 1;
        for (int k = 0; k < 8; ++k)
            PutWord(5 + 4 * k, RegisterMirror[size_t(13 + k)]);
    });
}

void TVskArmDriver::RunCore(uint8_t flag) { SendFrame({5, ClassTarget, armcmd::RunCore, flag}); }

void TVskArmDriver::StepCore() { SendFrame({4, ClassTarget, armcmd::StepCore}); }

uint32_t TVskArmDriver::ReadDebugStatus()
{
    // With the link down, the last known status is answered.
    if (Link.LinkFailed)
        return DebugStatus;
    std::lock_guard l(Link.LinkLock);
    Link.SetFrame({4, ClassTarget, armcmd::ReadDebugStatus});
    if (Exchange(8))
        DebugStatus = Link.ReplyU32(0);
    return DebugStatus;
}

void TVskArmDriver::HaltCore() { SendFrame({4, ClassTarget, armcmd::HaltCore}); }

void TVskArmDriver::WriteBreakComparators(uint8_t flag)
{
    // Only BreakComparatorCount words follow the flag and count bytes, one per comparator from
    // offset 5.
    int c = BreakComparatorCount;
    SendFrame({uint8_t(4 * c + 6), ClassTarget, armcmd::BreakComparators, flag, uint8_t(c)}, [&] {
        for (int i = 0; i < c; ++i)
            PutWord(5 + 4 * i, BreakComparators[size_t(i)]);
    });
}

void TVskArmDriver::ClearBreakComparators()
{
    int c = BreakComparatorCount;
    // This frame has no flag byte, so the zero words start at offset 4.
    SendFrame({uint8_t(4 * c + 5), ClassTarget, armcmd::BreakComparators, uint8_t(c)}, [&] {
        for (int i = 0; i < c; ++i)
            PutWord(4 + 4 * i, 0);
    });
}

// SaveTargetRam (89) and RestoreTargetRam (90): address and 16-bit length.
static void RamCommand(TVskArmDriver &d, uint8_t code, uint32_t address, uint16_t length)
{
    if (d.Link.LinkFailed)
        return;
    std::lock_guard l(d.Link.LinkLock);
    // Address and length are placed low byte first.
    d.Link.SetFrame({10, ClassTarget, code, uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16),
                     uint8_t(address >> 24), uint8_t(length), uint8_t(length >> 8)});
    // This goes through SendTargetCommand rather than Exchange, and its result is not used.
    d.Link.SendTargetCommand(TVskArmDriver::TargetCommandTimeout);
}

void TVskArmDriver::SaveTargetRam(uint32_t address, uint16_t length)
{
    RamCommand(*this, armcmd::SaveTargetRam, address, length);
}
void TVskArmDriver::RestoreTargetRam(uint32_t address, uint16_t length)
{
    RamCommand(*this, armcmd::RestoreTargetRam, address, length);
}

void TVskArmDriver::ReadFpuRegisters(uint8_t flag)
{
    if (!HasFpu())
        return;
    // Three parts of 10, 10 and 13 words fill mirror words 23-32, 33-42 and 43-55. Each part uses
    // its own lock, and a failure stops the later parts.
    static const int counts[] = {10, 10, 13};
    int word = 23;
    for (int part = 0; part < 3; ++part) {
        if (Link.LinkFailed)
            return;
        std::lock_guard l(Link.LinkLock);
        // The flag goes only with part 0.
        Link.SetFrame({6, ClassTarget, armcmd::ReadFpuRegisters, uint8_t(part == 0 ? flag : 0), uint8_t(part)});
        if (!Exchange(4 * counts[part]))
            return;
        for (int k = 0; k < counts[part]; ++k)
            RegisterMirror[size_t(word + k)] = Link.ReplyU32(4 * k);
        word += counts[part];
    }
}

void TVskArmDriver::WriteFpuRegister(uint8_t index, uint32_t value)
{
    if (HasFpu())
        SendFrame({9, ClassTarget, armcmd::WriteFpuRegister, index}, [&] { PutWord(4, value); });
}

void TVskArmDriver::SendIdentifyWord(uint32_t value)
{
    SendFrame({8, ClassTarget, armcmd::IdentifyWord}, [&] { PutWord(3, value); });
}

int TVskArmDriver::ConnectTarget()
{
    TBringUpConfig config;
    config.TargetVersion = VskArmPodVersion;
    config.StartValue = 0;
    config.RefreshPodFlash = false;
    config.FirmwareSize = VskArmFirmwareSize;
    config.Images = &VskArmImagePair();
    // KeepAlive stays off during the pod bring-up and is turned back on below only if the link
    // survived.
    Link.KeepAlive = false;
    EnsureForms(); // the progress window and the port chooser, once the host has a QApplication
    TPodBringUp bringUp(Link, config);
    if (!bringUp.ConnectPod())
        return 0;
    // Major and minor go into one word as major*256 + minor, so 2.5 shows as 517.
    Options.ShownFirmwareVersion = uint32_t(bringUp.MajorVersion) * 256 + bringUp.MinorVersion;
    Options.ShownSoftwareVersion = 256;
    SendIdentifyWord(bringUp.FourthVersion);
    Link.KeepAlive = !Link.LinkFailed;
    Link.PodConnected = !Link.LinkFailed; // the analyser window polls while it is set
    // Each step's result is ignored, and a latched LinkFailed makes the later ones send nothing.
    // The order matters: ReadFpuRegisters depends on the CpuId that ReadTargetIds sets.
    ConnectDebugPort();
    ReadTargetIds();
    ReadDebugUnits();
    ReadCoreRegisters(0);
    ReadFpuRegisters(1);
    // Bits 4-6 give 0 to 7 comparators, which fits the 8-slot BreakComparators.
    BreakComparatorCount = int((FpbControl >> 4) & 7);
    // Answers 0 when the pod does not connect, and -1 when the debug port ID is 0.
    return DebugPortId != 0 ? int(DebugPortId) : -1;
}

int TVskArmDriver::ConnectAndStoreIdcode()
{
    int result = ConnectTarget();
    // The same value goes to both Idcode fields, so 0 and -1 also mark the failed cases there.
    Idcode = result;
    Options.Idcode = result;
    return result;
}

uint8_t TVskArmDriver::ResetTargetCore(uint32_t address)
{
    uint8_t status = ResetCore(address);
    // RegistersValid is cleared so that ReadRegistersIfNeeded reads the core again after the
    // reset.
    RegistersValid = false;
    ReadRegistersIfNeeded();
    SavedPC = RegisterMirror[15];
    // Only the mirror's 59 words are copied, into the front of the 99-word ViewCopy.
    std::copy(RegisterMirror.begin(), RegisterMirror.end(), ViewCopy.begin());
    if (HostPCCell)
        *HostPCCell = RegisterMirror[15];
    CheckSessionEnd();
    // The error box appears for every nonzero status, including FFh from a down link.
    if (status != 0)
        DriverMessageBox(arm::MsgChipResetError, Text(arm::MsgChipResetError), int(PromptKind::Error), BtnYes);
    return status;
}

bool TVskArmDriver::TestLinkTransfer(uint8_t mode, uint16_t count)
{
    if (Link.LinkFailed)
        return false;
    std::lock_guard l(Link.LinkLock);
    // BulkReply is filled with 5Ah first so that bytes that never come back stay recognisable. The
    // count is sent low byte first.
    std::memset(Link.BulkReply, 0x5A, sizeof Link.BulkReply);
    Link.BulkCount = 0;
    Link.SetFrame({7, ClassBulk, armcmd::TestLinkTransfer, mode, uint8_t(count), uint8_t(count >> 8)});
    return Exchange(0);
}

bool TVskArmDriver::LinkTest(int &differing, int &milliseconds)
{
    constexpr int Count = 1024;
    // Preset so that a failed test reports every byte as differing.
    differing = Count;
    milliseconds = 0;
    if (Link.LinkFailed || !Link.PodConnected)
        return false;
    // A pattern whose bytes differ from their neighbours and from the 5Ah
    // that marks what did not come back.
    uint8_t block[Count];
    for (int i = 0; i < Count; ++i) {
        // Byte i is (7i + i/256 + 1) mod 256: 1 for i = 0, 8 for i = 1, and 2 for i = 256.
        block[i] = uint8_t(i * 7 + (i >> 8) + 1);
        if (block[i] == 0x5A)
            block[i] = 0xA5;
    }
    auto start = std::chrono::steady_clock::now();
    int status = 0;
    // The batched write's status is not checked. The measured time covers both the write and the
    // read-back.
    Link.WriteBlockBatched(false, block, Count, status);
    bool ok = TestLinkTransfer(0, Count) && !Link.LinkFailed;
    milliseconds = int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                           .count());
    if (!ok)
        return false;
    differing = 0;
    // Bytes that did not come back still hold 5Ah, which the pattern never contains, so they are
    // counted as differing.
    for (int i = 0; i < Count; ++i)
        differing += Link.BulkReply[i] != block[i];
    return true;
}

} // namespace orlo::driver
