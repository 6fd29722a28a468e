// Pod system commands: version and identification, the buffer write, the
// pod's own flash, restarts, the logic pen and the option block.
#include "common/Bytes.h"
#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/PodHelpers.h"
#include "common/Prompt.h"
#include "link/pod/PodLink.h"
#include "podproto/PodProtocol.h"

#include <algorithm>
#include <cstring>

namespace orlo {

using namespace podproto;


// Row 0 is an empty placeholder, and rows 1 to 4 hold the pods, so a pod index maps to row index +
// 1.
const std::array<TPodModel, 5> &PodModelTable()
{
    static const std::array<TPodModel, 5> table = {{
        {0, 0, 0, 0, "", "", "", 0, 0},
        {1, 0, 0, 1, "HEAD-12", "HEAD12", "HDMON12", 22, 2},
        {1, 0, 0, 1, "HEAD-15", "HEAD15", "HDMON15", 22, 2},
        {1, 0, 0, 1, "HEAD-8A/F", "HEAD8", "HDMON8", 22, 2},
        {1, 0, 0, 1, "HEAD-8C/H/G", "HEAD8CHG", "HDMON8CHG", 22, 2},
    }};
    return table;
}

namespace {
const TPodModel *SelectedModel(int podIndex)
{
    int row = podIndex + 1;
    // For example, PodIndex 0 selects row 1 (HEAD-12), and PodIndex -1 or 4 gives nullptr.
    if (row < 1 || row >= int(PodModelTable().size()))
        return nullptr;
    return &PodModelTable()[size_t(row)];
}
} // namespace

bool TPodLink::IsStc12Pod() const
{
    auto *m = SelectedModel(Config.PodIndex);
    // The pod is recognised by its display name in the table, so renaming a row changes this test.
    return m && std::strcmp(m->DisplayName, "HEAD-12") == 0;
}

TPodLink::TVersion TPodLink::GetVersion(uint8_t mode, uint8_t value)
{
    TVersion v;
    LinkLog("GetVersion");
    if (LinkFailed)
        return v;
    bool showUnsupported = false;
    {
        std::lock_guard lock(LinkLock);
        uint32_t secs = SecondsFrom2000();
        // The seconds count goes little-endian in bytes 5 to 8, after the language flag.
        SetFrame({62, ClassSystem, syscmd::Version, mode, uint8_t(Config.Chinese ? 1 : 0), uint8_t(secs), uint8_t(secs >> 8),
                  uint8_t(secs >> 16), uint8_t(secs >> 24), value});
        for (int i = 0; i < podproto::VersionFillerLength; ++i)
            CmdFrame[10 + i] = podproto::VersionFiller(i);
        SendCommand(true, 1000);
        if (!LinkFailed && !ReplyHas(0, 17))
            LinkFailed = true; // too short to hold the version fields
        if (LinkFailed) {
            PodStatus = 255;
        } else {
            v.MVer = ReplyFrame[3];
            v.SVer = ReplyFrame[4];
            v.Monitor = ReplyFrame[5];
            v.Kind = ReplyFrame[6];
            v.EMU = ReplyFrame[7];
            // A monitor byte of 0 means the pod is running its loader rather than its monitor.
            LoaderRunning = v.Monitor == 0;
            PodStatus = ReplyFrame[16];
            // A pod kind outside the profile's accepted list fails the link, and PodKind keeps its
            // earlier value.
            if (std::find(Profile.AcceptedKinds.begin(), Profile.AcceptedKinds.end(), v.Kind) !=
                Profile.AcceptedKinds.end())
                PodKind = v.Kind;
            else
                LinkFailed = true;
            // Kind 3 with status 0 fails the link too. Only a flag is set here, so the message can
            // be shown after the lock is released.
            if (PodStatus == 0 && !LinkFailed && PodKind == 3) {
                showUnsupported = true;
                LinkFailed = true;
            }
        }
    }
    if (showUnsupported) // never with LinkLock held
        Prompt().Message(PromptKind::Error, "", GetMessageText(MsgEmulatorNotSupport, Config.Chinese), BtnOk);
    LinkLog("  GetVersion RESULT: MVer: " + std::to_string(v.MVer) + ", SVer: " + std::to_string(v.SVer) +
            ", Monitor: " + std::to_string(v.Monitor) + ", Kind: " + std::to_string(v.Kind) +
            ", EMU: " + std::to_string(v.EMU));
    return v;
}

bool TPodLink::ReadID(uint32_t &id, uint32_t &second)
{
    LinkLog("Read ID");
    if (LinkFailed)
        return false;
    std::lock_guard lock(LinkLock);
    SetFrame({4, ClassSystem, syscmd::ReadId});
    SendCommand(true, 1000);
    // The reply must carry the system reply class, at least 11 bytes and the echoed command code.
    // The ID and the second word are read from offsets 3 and 7.
    if (!LinkFailed && ReplyFrame[1] == ReplySystem && ReplyHas(0, 11) && ReplyFrame[2] == syscmd::ReadId) {
        id = ReplyU32(3);
        second = ReplyU32(7);
    } else {
        LinkFailed = true;
        id = 0;
        // On failure, id is 0 and second is FFFFFFFFh.
        second = 0xFFFFFFFFu;
    }
    LinkLog(" ID: " + HexDWord(id));
    return !LinkFailed;
}

namespace {
// The 1024-byte block as it goes to the pod, scrambled with the pod's keys
// when asked.
void BlockCopy(bool scramble, const uint8_t *block, uint8_t (&copy)[1024])
{
    // Scrambling works on a private copy, so the caller's block stays unchanged.
    std::memcpy(copy, block, sizeof copy);
    if (scramble)
        ScrambleWords(std::span<uint8_t>(copy, sizeof copy), PodScrambleKey1, PodScrambleKey2, 1024, 0);
}
} // namespace

void TPodLink::WriteBlock(bool scramble, const uint8_t *block, int length, int &status)
{
    status = 0;
    uint8_t copy[1024];
    BlockCopy(scramble, block, copy);
    // A length outside 0–1024 is clamped, so at most the copy's 1024 bytes are sent.
    length = std::clamp(length, 0, 1024);
    int offset = 0;
    while (offset < length && !LinkFailed) {
        int n = std::min(Profile.BlockFrameData, length - offset);
        // The lock is taken per frame, so other commands may run between the frames of one block.
        std::lock_guard lock(LinkLock);
        CmdFrame[0] = uint8_t(n + 6);
        CmdFrame[1] = ClassBuffer;
        // The offset inside the block goes little-endian in bytes 2 and 3.
        CmdFrame[2] = uint8_t(offset);
        CmdFrame[3] = uint8_t(offset >> 8);
        CmdFrame[4] = uint8_t(n);
        std::memcpy(CmdFrame + 5, copy + offset, size_t(n));
        // Frames are sent one by one; a link failure ends the loop before the next frame.
        SendCommand(false, Config.BlockWriteTimeoutMs);
        offset += n;
    }
}

void TPodLink::KeepAliveTick()
{
    if (!KeepAlive || LinkFailed)
        return;
    // When another command holds the link, this tick is skipped rather than waiting.
    std::unique_lock lock(LinkLock, std::try_to_lock);
    if (!lock.owns_lock() || !PortOpen)
        return;
    uint32_t id = 0, second = 0;
    ReadID(id, second);
}

void TPodLink::SendFramesBatched()
{
    if (LinkFailed)
        return;
    if (!PortOpen) {
        LinkFailed = true;
        return;
    }
    size_t at = 0;
    // A length byte of 0 ends the list of frames.
    while (at < BatchFrames.size() && BatchFrames[at] != 0) {
        size_t l = BatchFrames[at];
        // A length below 2, or one that runs past the buffer, stops the walk, and only the frames
        // before it are written.
        if (l < 2 || at + l > BatchFrames.size())
            break; // a frame that does not fit is not sent
        // The last byte of each frame is the check byte computed over the bytes before it.
        BatchFrames[at + l - 1] = podproto::CheckByte(BatchFrames.data() + at, int(l - 1));
        at += l;
    }
    CommandBusy = true;
    // All frames go out in one port write, and a short write fails the link.
    if (WriteCOM(BatchFrames.data(), int(at)) != int(at))
        LinkFailed = true;
    CommandBusy = false;
}

void TPodLink::WriteBlockBatched(bool scramble, const uint8_t *block, int count, int &status)
{
    status = 0;
    uint8_t copy[1024];
    BlockCopy(scramble, block, copy);
    count = std::clamp(count, 0, 1024);
    std::lock_guard lock(LinkLock);
    size_t at = 0;
    for (int offset = 0; offset < count;) {
        // Each frame carries at most 58 data bytes: a 1024-byte block becomes 17 full frames and
        // one frame of 38 bytes.
        int n = std::min(58, count - offset);
        // The length byte, n + 6, covers the 5 head bytes, the data and the check byte that
        // SendFramesBatched fills in.
        BatchFrames[at] = uint8_t(n + 6);
        BatchFrames[at + 1] = ClassBuffer;
        BatchFrames[at + 2] = uint8_t(offset);
        BatchFrames[at + 3] = uint8_t(offset >> 8);
        BatchFrames[at + 4] = uint8_t(n);
        std::memcpy(BatchFrames.data() + at + 5, copy + offset, size_t(n));
        at += size_t(n) + 6;
        offset += n;
    }
    // This zero byte ends the list for SendFramesBatched.
    BatchFrames[at] = 0;
    SendFramesBatched();
}

bool TPodLink::ProgFlash(uint8_t mode, uint32_t address, uint16_t length)
{
    LinkLog(std::string("ProgFlash: ") + (mode ? "PROGRAM " : "ERASE   ") + "Adr: " + HexDWord(address) +
            ", Length: " + HexDWord(length));
    if (LinkFailed)
        return false;
    std::lock_guard lock(LinkLock);
    SetFrame({11, ClassSystem, syscmd::ProgFlash, mode, uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16),
              uint8_t(address >> 24), uint8_t(length), uint8_t(length >> 8)});
    SendCommand(true, 1000);
    // The reply must carry the system class, the ProgFlashReply code and status 1. Anything else,
    // or a short reply, fails the link.
    if (LinkFailed || !ReplyHas(0, 4) || ReplyFrame[1] != ReplySystem || ReplyFrame[2] != syscmd::ProgFlashReply ||
        ReplyFrame[3] != 1)
        LinkFailed = true;
    return !LinkFailed;
}

bool TPodLink::ReadFlash(uint32_t address, uint8_t count, std::vector<uint8_t> &out)
{
    if (LinkFailed)
        return false;
    std::lock_guard lock(LinkLock);
    SetFrame({9, ClassSystem, syscmd::ReadFlash, uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), uint8_t(address >> 24),
              count});
    SendCommand(true, 1000);
    if (LinkFailed)
        return false;
    // The data starts at reply offset 3, after the reply's head.
    if (!ReplyHas(3, count)) {
        LinkFailed = true; // fewer bytes than asked for
        return false;
    }
    out.assign(ReplyFrame + 3, ReplyFrame + 3 + count);
    return true;
}

bool TPodLink::ReadFlashWord(uint32_t address, uint32_t &word)
{
    std::vector<uint8_t> b;
    if (!ReadFlash(address, 4, b))
        return false;
    // The four bytes form a little-endian word.
    word = GetLe32(b.data());
    return true;
}

void TPodLink::EraseMonitor()
{
    LinkLog("-->COM_PROG_ERASE_MON");
    if (!LinkFailed) {
        std::lock_guard lock(LinkLock);
        SetFrame({4, ClassSystem, syscmd::EraseMonitor});
        SendCommand(false, 1000);
        LoaderRunning = true; // it restarts in its loader
    }
    LinkLog("<--COM_PROG_ERASE_MON");
}

void TPodLink::RunMonitor()
{
    LinkLog("-->COM_RUN_MON");
    if (!LinkFailed) {
        std::lock_guard lock(LinkLock);
        SetFrame({4, ClassSystem, syscmd::RunMonitor});
        SendCommand(false, 1000);
    }
    LinkLog("<--COM_RUN_MON");
}

bool TPodLink::ReadPenValues(std::array<uint16_t, 8> &values)
{
    if (LinkFailed)
        return false;
    std::lock_guard lock(LinkLock);
    SetFrame({5, ClassSystem, syscmd::ReadPens, syscmd::ReadPens}); // the code repeated as parameter
    SendCommand(true, 1000);
    if (LinkFailed)
        return false;
    if (!ReplyHas(3, 16)) {
        LinkFailed = true;
        return false;
    }
    // The values are taken two bytes each from reply offset 3 on.
    for (int i = 0; i < 8; ++i)
        values[size_t(i)] = ReplyU16(3 + 2 * i);
    return true;
}

void TPodLink::WriteOpt()
{
    LinkLog("-->COM_WriteOpt");
    if (!LinkFailed) {
        std::lock_guard lock(LinkLock);
        CmdFrame[0] = 31;
        CmdFrame[1] = ClassSystem;
        CmdFrame[2] = syscmd::WriteOpt;
        // The frame holds 10 option bytes, their check byte and four 32-bit values, each sent low
        // byte first.
        for (int i = 0; i < 10; ++i)
            CmdFrame[3 + i] = PodOptions.Opt[size_t(i)];
        CmdFrame[13] = PodOptions.Check;
        for (int v = 0; v < 4; ++v)
            for (int b = 0; b < 4; ++b)
                CmdFrame[14 + 4 * v + b] = uint8_t(PodOptions.Values[size_t(v)] >> (8 * b));
        SendCommand(true, 1000);
    }
    LinkLog("<--COM_WriteOpt");
}

void TPodLink::ComputePodOptions()
{
    static const uint8_t voltage[4] = {0xFF, 0xAA, 0x6E, 0x90};
    int vi = Config.VoltageIndex;
    if (vi > 252 || vi < 0)
        vi = 0;
    uint8_t code = vi < 4 ? voltage[vi] : 0xFF;
    if (code != 0xFF && code > 0xB2)
        code = 0xB2;
    // A crystal index out of range (8 entries for HEAD-12, 12 for the others) is reset to 3 in the
    // configuration itself.
    if (Config.CrystalIndex >= (IsStc12Pod() ? 8 : 12) || Config.CrystalIndex < 0)
        Config.CrystalIndex = 3;
    if (Config.PowerDownDelayIndex > 248 || Config.PowerDownDelayIndex < 0)
        Config.PowerDownDelayIndex = 3;
    auto *m = SelectedModel(Config.PodIndex);
    PodOptions = {};
    // Option byte 0 is 2 when the voltage code is FFh, else 1.
    PodOptions.Opt[0] = code == 0xFF ? 2 : 1;
    PodOptions.Opt[1] = code;
    PodOptions.Opt[2] = uint8_t(Config.CrystalIndex);
    PodOptions.Opt[6] = Config.PowerFlags;
    PodOptions.Opt[7] = uint8_t(Config.PowerDownDelayIndex);
    // Option byte 8 is 1 only for the HEAD-8C/H/G pod.
    PodOptions.Opt[8] = m && std::strcmp(m->DisplayName, "HEAD-8C/H/G") == 0 ? 1 : 0;
    unsigned sum = 0;
    for (uint8_t b : PodOptions.Opt)
        sum += b;
    // The check byte is the two's complement of the sum, so the option bytes plus Check add up to
    // 0 mod 256. For example, a sum of 105h gives FBh.
    PodOptions.Check = uint8_t(0u - sum);
}

void TPodLink::ReadPodOptions()
{
    // The option block's flash address depends on the pod kind.
    uint32_t address = PodKind == PodKindD ? 0x0800F000u : 0x0800F800u;
    std::vector<uint8_t> block;
    bool read = ReadFlash(address, 48, block);
    ComputePodOptions(); // corrects the project's indexes also when the read failed
    if (!read)
        return;
    bool differs = false;
    // The options start at offset 17 of the block read. Only bytes 1, 0, 6, 8 and 2 are compared,
    // and any difference rewrites the whole option block.
    for (int i : {1, 0, 6, 8, 2})
        if (block[size_t(17 + i)] != PodOptions.Opt[size_t(i)])
            differs = true;
    if (differs)
        WriteOpt();
}

} // namespace orlo
