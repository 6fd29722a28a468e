/*
 * Builds the pods' image bytes and brings a pod up over the link. The pod's port is found and
 * opened, and the pod is identified. FPGA and firmware are loaded only when their versions differ
 * from the target version, the flash is refreshed when configured, and then the pod is started.
 * Each image is an xorshift byte sequence whose last eight bytes hold a length word and a version
 * word, and FirmwareTrailer reads them back. Every pod command goes through SystemCommand, which
 * sends nothing once LinkFailed is set, so after any failure the later steps fall through without
 * traffic. The FPGA steps share BitBuffer: callers fill it, and Shift writes it to the pod before
 * issuing the shift command.
 */
#include "driver51/PodBringUp.h"

#include "common/Bytes.h"
#include "common/PodHelpers.h"
#include "podproto/PodProtocol.h"

#include <cstring>
#include <map>
#include <mutex>

namespace orlo::driver {

namespace {

using podproto::ClassSystem;
namespace syscmd = podproto::syscmd;
namespace fpgacmd = podproto::fpgacmd;

// Our own image bytes: a fixed pseudo-random sequence per image.
TImageBytes MakeBytes(size_t size, uint32_t seed)
{
    TImageBytes b(size);
    // An xorshift sequence started from 0 stays 0, so a zero seed is replaced by 1.
    uint32_t x = seed ? seed : 1;
    for (auto &v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = uint8_t(x);
    }
    return b;
}

void PutU32(TImageBytes &b, size_t at, uint32_t v) { SetLe32(b.data() + at, v); }

} // namespace

const TPodImagePair &Vsk51ImagePair(uint32_t key)
{
    static std::mutex lock;
    static std::map<int, TPodImagePair> pairs;
    // Any key other than the three listed shares index 1.
    int index = key == 0x03880100 ? 2 : key == 0x03960100 ? 3 : key == 0x03500100 ? 4 : 1;
    std::lock_guard l(lock);
    auto it = pairs.find(index);
    // Each pair is built once under the lock. The returned reference stays valid because std::map
    // nodes never move.
    if (it == pairs.end()) {
        TPodImagePair p;
        p.Fpga = MakeBytes(FpgaImageSize, 0x51F00000u + uint32_t(index));
        p.Firmware = MakeBytes(8192, 0x51E00000u + uint32_t(index));
        // The length word 8184 fits the 16 bits FirmwareTrailer reads, so LoadFirmware sends 8184
        // of the 8192 bytes.
        PutU32(p.Firmware, 8192 - 8, 8192 - 8);
        PutU32(p.Firmware, 8192 - 4, index == 1 ? 0x03510100u : index == 2 ? 0x03880100u
                                                  : index == 3 ? 0x03960100u : 0x03500100u);
        it = pairs.emplace(index, std::move(p)).first;
    }
    return it->second;
}

const TPodImagePair &VskArmImagePair()
{
    static const TPodImagePair pair = [] {
        TPodImagePair p;
        p.Fpga = MakeBytes(FpgaImageSize, 0xA7F00001u);
        p.Firmware = MakeBytes(VskArmFirmwareSize, 0xA7E00001u);
        PutU32(p.Firmware, VskArmFirmwareSize - 8, uint32_t(VskArmFirmwareSize - 8));
        PutU32(p.Firmware, VskArmFirmwareSize - 4, VskArmPodVersion);
        return p;
    }();
    return pair;
}

const TImageBytes &Vsk51FlashBlock(int index)
{
    static const TImageBytes blocks[2] = {MakeBytes(1024, 0x51B10000u), [] {
        TImageBytes b = MakeBytes(1024, 0x51B20000u);
        // The pod reads the version word at 0x080037F8: bytes 0x3F8-0x3FB of the second block.
        PutU32(b, 0x3F8, 0x03510100u);
        return b;
    }()};
    // Any non-zero index selects the second block.
    return blocks[index ? 1 : 0];
}

void FirmwareTrailer(const TImageBytes &image, uint32_t &length, uint32_t &version)
{
    length = version = 0;
    if (image.size() < 8)
        return;
    size_t n = image.size();
    // Only 16 bits are taken: a length of 0x12345678 reads as 0x5678. A length larger than the
    // image becomes 0, so nothing is loaded.
    length = GetLe16(image.data() + n - 8); // the low 16 bits
    version = GetLe32(image.data() + n - 4);
    if (length > n)
        length = 0;
}

bool TPodBringUp::ConnectPod()
{
    int port = link_.FindPodPort();
    // A missing port is a link failure but not a lost target.
    if (port < 0) {
        link_.LinkFailed = true;
        link_.TargetLost = false;
        return false;
    }
    link_.CloseCOM();
    link_.OpenCOM(port);
    if (link_.LinkFailed) {
        link_.CloseCOM();
    } else {
        IdentifyPod();
        uint32_t id = 0, second = 0;
        // PodID and PodSecond are kept from before when ReadID fails.
        if (link_.ReadID(id, second)) {
            link_.PodID = id;
            link_.PodSecond = second;
        }
    }
    if (link_.LinkFailed)
        return false;
    // BringUpPod and StartPod run even if one of their commands fails. Their outcome is judged
    // only by LinkFailed afterwards.
    BringUpPod();
    StartPod(cfg_.StartValue);
    return !link_.LinkFailed;
}

void TPodBringUp::IdentifyPod()
{
    if (link_.LinkFailed)
        return;
    std::lock_guard lock(link_.LinkLock);
    uint32_t secs = SecondsFrom2000();
    // The version request carries the language flag and the seconds count as four bytes, low byte
    // first.
    link_.SetFrame({62, ClassSystem, syscmd::Version, 1, uint8_t(link_.Config.Chinese ? 1 : 0), uint8_t(secs),
                    uint8_t(secs >> 8), uint8_t(secs >> 16), uint8_t(secs >> 24), 0});
    for (int i = 0; i < podproto::VersionFillerLength; ++i)
        link_.CmdFrame[10 + i] = podproto::VersionFiller(i);
    link_.SendCommand(true, 1000);
    if (link_.LinkFailed)
        return;
    // Payload byte k is reply byte 2 + k.
    if (link_.ReplyFrame[1] != podproto::ReplySystem || !link_.ReplyHas(0, 2 + 22) ||
        link_.ReplyFrame[2 + 4] != PodKindL) {
        link_.LinkFailed = true;
        return;
    }
    link_.PodKind = PodKindL;
    MajorVersion = link_.ReplyFrame[3];
    MinorVersion = link_.ReplyFrame[4];
    FpgaVersion = link_.ReplyU32(2 + 6);
    FirmwareVersion = link_.ReplyU32(2 + 10);
    ThirdVersion = link_.ReplyU32(2 + 14);
    FourthVersion = link_.ReplyU32(2 + 18);
}

void TPodBringUp::Progress(int maximum, bool show)
{
    if (!link_.InitForm)
        return;
    if (show) {
        link_.InitForm->SetCaption("Init Vasko");
        link_.InitForm->BringToFront();
        link_.InitForm->SetRange(maximum, 0);
        link_.InitForm->ShowWindow();
    } else {
        link_.InitForm->HideWindow();
    }
}

void TPodBringUp::BringUpPod()
{
    FpgaShifts = FirmwareBlocks = 0;
    Progress(2000, true);
    const TPodImagePair &pair = cfg_.Images ? *cfg_.Images : Vsk51ImagePair(cfg_.TargetVersion);
    uint32_t length = 0, version = 0;
    FirmwareTrailer(pair.Firmware, length, version);
    // A pod whose FPGA or firmware version already equals the target skips that load. Afterwards
    // both versions are recorded as the target even if a load stopped on a link failure.
    if (FpgaVersion != cfg_.TargetVersion)
        LoadFPGA(pair.Fpga);
    if (FirmwareVersion != cfg_.TargetVersion)
        LoadFirmware(pair.Firmware);
    SetPodVersions(cfg_.TargetVersion, version);
    FpgaVersion = FirmwareVersion = cfg_.TargetVersion;
    if (cfg_.RefreshPodFlash && !link_.LinkFailed) {
        uint32_t word = 0;
        link_.ReadFlashWord(0x080037F8, word);
        // Each 1 KiB block is written to the pod first. The ProgFlash call after it names the
        // flash address for that block: 0x08003000, then 0x08003400.
        if (!link_.LinkFailed && word != cfg_.TargetVersion) {
            int status = 0;
            link_.ProgFlash(0, 0x08003000, 1);
            link_.WriteBlock(true, Vsk51FlashBlock(0).data(), 1024, status);
            link_.ProgFlash(1, 0x08003000, 1024);
            link_.WriteBlock(true, Vsk51FlashBlock(1).data(), 1024, status);
            link_.ProgFlash(1, 0x08003400, 1024);
        }
    }
    Progress(0, false);
}

void TPodBringUp::FillBits(uint8_t v) { std::memset(BitBuffer, v, sizeof BitBuffer); }

void TPodBringUp::LoadFPGA(const TImageBytes &image)
{
    FpgaInstruction(fpgacmd::IdentifyInstruction);
    FillBits(0xFF);
    // Ones are shifted through and the 32 bits captured. Any identity other than FpgaIdentity
    // leaves the FPGA unloaded without setting LinkFailed.
    if (FpgaShiftCapture(32) != FpgaIdentity)
        return;
    FpgaInstruction(28), FillBits(0xFF), FpgaShiftCapture(160);
    FpgaInstruction(85), FpgaClocks(20);
    FpgaInstruction(3), FpgaClocks(1);
    FpgaInstruction(33), FpgaClocks(1);
    // Each shift carries 80 bytes of the image. A chunk that would pass the image's end is sent as
    // zeros. 638 bits are shifted, and (638 + 7) / 8 = 80 bytes are written.
    for (int i = 0; i < FpgaDataShifts && !link_.LinkFailed; ++i) {
        if (link_.InitForm)
            link_.InitForm->Step();
        std::memset(BitBuffer, 0, sizeof BitBuffer);
        size_t at = size_t(i) * 80;
        if (at + 80 <= image.size())
            std::memcpy(BitBuffer, image.data() + at, 80);
        FpgaShiftData(638);
        ++FpgaShifts;
    }
    FpgaInstruction(26);
    FillBits(0);
    BitBuffer[0] = 0x78, BitBuffer[1] = 0x56, BitBuffer[2] = 0x34, BitBuffer[3] = 0x12;
    FpgaShiftCapture(32);
    FpgaInstruction(26), FpgaClocks(10);
    FpgaInstruction(23), FillBits(0xFF), FpgaShiftCapture(32);
    FpgaInstruction(69), FillBits(0xFF), FpgaShiftCapture(32), FpgaClocks(20);
    FpgaInstruction(68), FpgaClocks(1), FillBits(0), FpgaShiftCapture(32);
    FpgaInstruction(178), FpgaClocks(1), FillBits(0), FpgaShiftCapture(8);
    FpgaInstruction(47), FpgaClocks(50);
    FpgaInstruction(178), FpgaClocks(1), FillBits(0), FpgaShiftCapture(8);
    FpgaInstruction(255);
    FpgaInstruction(30), FpgaClocks(200);
    FpgaInstruction(255), FpgaClocks(1);
    FpgaInstruction(23), FpgaClocks(1), FillBits(0xFF), FpgaShiftCapture(32);
    FpgaInstruction(fpgacmd::IdentifyInstruction), FillBits(0xFF), FpgaShiftCapture(32);
}

void TPodBringUp::LoadFirmware(const TImageBytes &image)
{
    uint32_t length = 0, version = 0;
    FirmwareTrailer(image, length, version);
    uint32_t address = 0x20003000, done = 0;
    // An 8184-byte length gives seven 1024-byte blocks and one of 1016. They are stored at
    // 0x20003000, 0x20003400 and so on.
    while (done < length && !link_.LinkFailed) {
        uint32_t n = std::min<uint32_t>(1024, length - done);
        uint8_t chunk[1024] = {};
        std::memcpy(chunk, image.data() + done, n);
        int status = 0;
        link_.WriteBlock(false, chunk, int(n), status);
        StoreFirmwareBlock(address, n);
        ++FirmwareBlocks;
        address += n;
        done += n;
    }
}

void TPodBringUp::SystemCommand(std::initializer_list<uint8_t> frame)
{
    if (link_.LinkFailed)
        return;
    std::lock_guard lock(link_.LinkLock);
    link_.SetFrame(frame);
    link_.SendCommand(true, 1000);
}

void TPodBringUp::FpgaInstruction(uint8_t code)
{
    SystemCommand({6, ClassSystem, syscmd::ReadPens, fpgacmd::Instruction, code});
}

uint32_t TPodBringUp::Shift(uint8_t sub, int bits)
{
    if (link_.LinkFailed)
        return 0;
    int status = 0;
    // Writes (bits + 7) / 8 bytes of BitBuffer: 4 for 32 bits, 1 for 8 bits.
    link_.WriteBlock(true, BitBuffer, (bits + 7) / 8, status);
    // The link lock is held through the command and the reading of its reply, so no other command
    // can replace the reply in between.
    std::lock_guard lock(link_.LinkLock);
    SystemCommand({7, ClassSystem, syscmd::ReadPens, sub, uint8_t(bits), uint8_t(bits >> 8)});
    // A reply too short for the captured word gives 0, the same as a failed link.
    if (link_.LinkFailed || !link_.ReplyHas(0, 2 + 5))
        return 0;
    return link_.ReplyU32(2 + 1);
}

uint32_t TPodBringUp::FpgaShiftCapture(int bits) { return Shift(fpgacmd::ShiftCapture, bits); }
void TPodBringUp::FpgaShiftData(int bits) { Shift(fpgacmd::ShiftData, bits); }

void TPodBringUp::FpgaClocks(uint16_t count)
{
    SystemCommand({7, ClassSystem, syscmd::ReadPens, fpgacmd::Clocks, uint8_t(count), uint8_t(count >> 8)});
}

// Expands a value to four frame bytes, low byte first.
#define LE32(v) uint8_t(v), uint8_t((v) >> 8), uint8_t((v) >> 16), uint8_t((v) >> 24)

void TPodBringUp::SetPodVersions(uint32_t key, uint32_t word)
{
    // The key and the word go out low byte first, followed by four zero bytes.
    SystemCommand({16, ClassSystem, syscmd::WriteOpt, LE32(key), LE32(word), 0, 0, 0, 0});
}

void TPodBringUp::StoreFirmwareBlock(uint32_t a, uint32_t n)
{
    // Tells the pod to store the block just written by WriteBlock: n bytes at address a.
    SystemCommand({12, ClassSystem, syscmd::FirmwareBlock, LE32(a), LE32(n)});
}

void TPodBringUp::StartPod(uint32_t v) { SystemCommand({8, ClassSystem, syscmd::StartPod, LE32(v)}); }

#undef LE32

} // namespace orlo::driver
