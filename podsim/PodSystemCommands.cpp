// The simulated pod's own commands (class 1): version, identity, flash
// read and program, the loader and firmware restarts, the logic pen, the
// option block and the Vasko pod's bring-up (versions, firmware blocks,
// start, FPGA).
#include "podsim/PodEngine.h"
#include "podsim/PodKinds.h"

#include "common/Bytes.h"
#include "common/Helpers.h"
#include "podproto/PodImages.h"
#include "podproto/PodProtocol.h"

namespace orlo::podsim {

using namespace podproto;

namespace pi = orlo::podimages;

std::optional<Bytes> TPodEngine::HandleSystem(const Bytes &f, std::vector<TAction> &out)
{
    switch (f[2]) {
    case syscmd::Version: return Version(f);
    case syscmd::ReadId: return ReadId(f);
    case syscmd::ProgFlash: return ProgFlashCommand(f);
    case syscmd::ReadFlash: return ReadFlash(f);
    case syscmd::EraseMonitor: EraseMonitor(out); return std::nullopt;
    case syscmd::RunMonitor: RunMonitor(out); return std::nullopt;
    case syscmd::ReadPens: return opt_.kind == KindL ? FpgaCommand(f) : ReadPens();
    case syscmd::WriteOpt: return opt_.kind == KindL ? WriteVaskoVersions(f) : WriteOptionBlock(f);
    case syscmd::FirmwareBlock: return FirmwareBlock(f);
    case syscmd::StartPod: return StartPod(f);
    default:
        Say("host error: unknown pod command 1." + std::to_string(f[2]));
        return std::nullopt;
    }
}

std::optional<Bytes> TPodEngine::Version(const Bytes &f)
{
    if (!ExpectLength(f, 62))
        return std::nullopt;
    for (int i = 0; i < podproto::VersionFillerLength; ++i)
        if (f[size_t(10 + i)] != podproto::VersionFiller(i)) {
            Say("host error: version command handshake byte " + std::to_string(i) + " differs");
            break;
        }
    if (f[3] != 1 || f[9] != 0)
        Say("host error: version command with Mode " + std::to_string(f[3]) + " and Value " + std::to_string(f[9]));
    if (opt_.kind == KindL) {
        // The Vasko pod answers its four version words in bytes 6-21.
        Bytes p(22, 0);
        p[0] = 1, p[1] = 1, p[2] = 0, p[3] = 1, p[4] = KindL, p[5] = 1;
        for (int w = 0; w < 4; ++w)
            SetLe32(p.data() + 6 + 4 * w, VaskoVersions[size_t(w)]);
        return p;
    }
    uint32_t version = FirmwareRunning ? FlashWord(0x0800EFFC) : 0;
    Bytes p(15, 0);
    p[0] = syscmd::Version;
    p[1] = uint8_t(version >> 8);
    p[2] = uint8_t(version);
    p[3] = FirmwareRunning ? 1 : 0;
    p[4] = opt_.kind;
    p[5] = 1;
    p[14] = opt_.status;
    return p;
}

std::optional<Bytes> TPodEngine::ReadId(const Bytes &f)
{
    if (!ExpectLength(f, 4))
        return std::nullopt;
    Bytes p = {syscmd::ReadId};
    AppendLe32(p, opt_.serial);
    AppendLe32(p, opt_.second);
    return p;
}

std::optional<Bytes> TPodEngine::ProgFlashCommand(const Bytes &f)
{
    if (!ExpectLength(f, 11))
        return std::nullopt;
    uint32_t address = GetLe32(f.data() + 4);
    uint32_t length = GetLe16(f.data() + 8);
    bool ok = f[3] == 0 ? EraseFlash(address, length) : f[3] == 1 ? ProgramFlash(address, length) : false;
    return Bytes{syscmd::ProgFlashReply, uint8_t(ok ? 1 : 0)};
}

std::optional<Bytes> TPodEngine::ReadFlash(const Bytes &f)
{
    if (!ExpectLength(f, 9))
        return std::nullopt;
    uint32_t address = GetLe32(f.data() + 3);
    uint32_t count = f[7];
    Bytes p = {syscmd::ReadFlash};
    uint32_t o = address - FlashBase;
    if (address < FlashBase || o + count > FlashSize) {
        Say("host error: flash read of " + std::to_string(count) + " bytes at " + HexDWord(address) +
            " outside the flash");
        return p;
    }
    p.insert(p.end(), Flash.begin() + o, Flash.begin() + o + count);
    return p;
}

void TPodEngine::EraseMonitor(std::vector<TAction> &out)
{
    // Erase the firmware's start marker and restart in the loader.
    for (int i = 0; i < 4; ++i)
        Flash[pi::FirmwareAddress - FlashBase + uint32_t(i)] = 0;
    FirmwareRunning = false;
    out.push_back({TAction::Restart, {}, 0});
}

void TPodEngine::RunMonitor(std::vector<TAction> &out)
{
    // Leave the loader.
    FirmwareRunning = FirmwareValid() || opt_.kind == KindD;
    if (!FirmwareRunning)
        Say("the firmware in flash is not valid; the pod stays in its loader");
    out.push_back({TAction::Restart, {}, 0});
}

std::optional<Bytes> TPodEngine::ReadPens()
{
    // The pen's readings; the third is the voltage of input 0: about 3.3 V
    // when it is high, the pen's 0.08 V offset when low (the host takes
    // reading x 3.3 / 1350 - 0.08).
    Bytes p = {syscmd::ReadPens};
    for (int i = 0; i < 8; ++i) {
        uint16_t v = uint16_t(i != 2 ? 0 : (PenInput() & 1) ? 1383 : 33);
        p.push_back(uint8_t(v));
        p.push_back(uint8_t(v >> 8));
    }
    return p;
}

std::optional<Bytes> TPodEngine::WriteVaskoVersions(const Bytes &f)
{
    if (!ExpectLength(f, 16))
        return std::nullopt;
    uint32_t key = GetLe32(f.data() + 3), word = GetLe32(f.data() + 7);
    VaskoVersions = {key, key, word, VaskoVersions[3]};
    return Bytes{syscmd::WriteOpt};
}

std::optional<Bytes> TPodEngine::WriteOptionBlock(const Bytes &f)
{
    if (!ExpectLength(f, 31))
        return std::nullopt;
    unsigned sum = 0;
    for (int i = 3; i <= 13; ++i)
        sum += f[size_t(i)];
    if (sum & 0xFF)
        Say("host error: option block check byte is wrong");
    uint32_t block = (opt_.kind == KindD ? 0x0800F000u : 0x0800F800u) - FlashBase;
    for (int i = 0; i < 11; ++i)
        Flash[block + 17 + uint32_t(i)] = f[size_t(3 + i)];
    for (int i = 0; i < 16; ++i)
        Flash[block + 32 + uint32_t(i)] = f[size_t(14 + i)];
    return Bytes{syscmd::WriteOpt};
}

std::optional<uint8_t> TPodEngine::OptionCrystalIndex() const
{
    // The block as WriteOptionBlock keeps it: the ten option bytes and their
    // check byte from offset 17. Opt[0] is 1 or 2 in a block a host wrote.
    const uint32_t at = (opt_.kind == KindD ? 0x0800F000u : 0x0800F800u) - FlashBase + 17;
    unsigned sum = 0;
    for (uint32_t i = 0; i < 11; ++i)
        sum += Flash[at + i];
    if ((sum & 0xFF) != 0 || (Flash[at] != 1 && Flash[at] != 2))
        return std::nullopt;
    return Flash[at + 2];
}

std::optional<Bytes> TPodEngine::FirmwareBlock(const Bytes &f)
{
    // A firmware block from the buffer into the pod's RAM.
    if (opt_.kind != KindL || !ExpectLength(f, 12))
        return std::nullopt;
    uint32_t length = GetLe32(f.data() + 7);
    if (length == 0 || length > 1024)
        Say("host error: firmware block of " + std::to_string(length) + " bytes");
    ++VaskoFirmwareBlocks;
    return Bytes{syscmd::FirmwareBlock};
}

std::optional<Bytes> TPodEngine::StartPod(const Bytes &f)
{
    if (opt_.kind != KindL || !ExpectLength(f, 8))
        return std::nullopt;
    ++VaskoStarts;
    return Bytes{syscmd::StartPod};
}

std::optional<Bytes> TPodEngine::FpgaCommand(const Bytes &f)
{
    uint8_t sub = f.size() > 4 ? f[3] : 0;
    // The pen values share the command: its code repeated as sub-command.
    if (sub == syscmd::ReadPens && f.size() == 5)
        return ReadPens();
    bool known = sub >= fpgacmd::Instruction && sub <= fpgacmd::Clocks;
    if (!known || f.size() != (sub == fpgacmd::Instruction ? 6u : 7u)) {
        Say("host error: FPGA command " + std::to_string(sub) + " of length " + std::to_string(f.size()));
        return std::nullopt;
    }
    Bytes p = {syscmd::ReadPens, 0, 0, 0, 0};
    if (sub == fpgacmd::Instruction) {
        vaskoInstruction_ = f[4];
    } else if (sub == fpgacmd::ShiftCapture || sub == fpgacmd::ShiftData) {
        int bits = f[4] | f[5] << 8;
        if (sub == fpgacmd::ShiftData) {
            if (bits != 638)
                Say("host error: FPGA data shift of " + std::to_string(bits) + " bits");
            ++VaskoDataShifts;
        }
        // The identity capture answers the FPGA's identification value;
        // other shifts answer the first bits shifted in.
        uint32_t out =
            vaskoInstruction_ == fpgacmd::IdentifyInstruction ? fpgacmd::Identity : GetLe32(buffer_.data());
        SetLe32(p.data() + 1, out);
    }
    return p;
}

bool TPodEngine::GeneratorImage() const
{
    // The Vasko pod's logic carries both engines: register 4 belongs to the
    // one that was configured last.
    if (opt_.kind == KindL)
        return vaskoGenerator_;
    uint32_t v = 0xFFFFFFFF;
    if (opt_.kind == 2)
        v = FlashWord(pi::FpgaVersionAddress);
    else if (opt_.kind == 3 || opt_.kind == KindS)
        v = FlashWord(pi::Kind3Address);
    else if (opt_.kind == KindD)
        v = FlashWord(pi::AnalyserVersionAddress);
    return v != 0xFFFFFFFF && ((v >> 8) & 0xFF) == 0x02;
}

} // namespace orlo::podsim
