// The simulated pod's flash: its words, the firmware check, images
// preloaded as a driver would have written them, and erase and program as
// the pod's own programming does them.
#include "podsim/PodEngine.h"
#include "podsim/PodKinds.h"

#include "common/Bytes.h"
#include "common/Helpers.h"
#include "common/PodHelpers.h"
#include "podproto/PodImages.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace orlo::podsim {

namespace pi = orlo::podimages;

// Reads a little-endian word. Any address whose four bytes are not all inside the flash reads as
// erased (all ones), and that includes addresses below FlashBase, where o wraps around.
uint32_t TPodEngine::FlashWord(uint32_t address) const
{
    uint32_t o = address - FlashBase;
    if (address < FlashBase || o + 4 > FlashSize)
        return 0xFFFFFFFF;
    return GetLe32(Flash.data() + o);
}

// The firmware passes only if all of these hold: the start marker is at FirmwareAddress; the
// version word has its complement beside it and its top bit clear; the stored sum equals WordSum
// over the image's first (FirmwareSize - 12) / 4 words; and the firmware block ends in the bytes
// 0, 1, 0, 0.
bool TPodEngine::FirmwareValid() const
{
    uint32_t base = pi::FirmwareAddress - FlashBase;
    if (FlashWord(pi::FirmwareAddress) != pi::FirmwareStartMarker)
        return false;
    uint32_t version = FlashWord(0x0800EFFC);
    // For example, version 0x00000102 needs 0xFFFFFEFD in the word before it.
    if (FlashWord(0x0800EFF8) != ~version || (version & 0x80000000u))
        return false;
    if (FlashWord(0x0800EFF4) != pi::WordSum(Flash.data() + base, (pi::FirmwareSize - 12) / 4))
        return false;
    uint32_t blockEnd = pi::FirmwareBlockAddress + pi::FirmwareBlockSize - 4 - FlashBase;
    return Flash[blockEnd] == 0 && Flash[blockEnd + 1] == 1 && Flash[blockEnd + 2] == 0 && Flash[blockEnd + 3] == 0;
}

// An area that would not fit entirely is ignored as a whole; nothing is partly copied.
void TPodEngine::PreloadArea(uint32_t address, const Bytes &data)
{
    uint32_t o = address - FlashBase;
    if (address < FlashBase || o + data.size() > FlashSize)
        return;
    std::copy(data.begin(), data.end(), Flash.begin() + o);
}

// laKind 3 picks the generator images over the capture images. Kind L only sets its versions and
// one flash word and runs at once. Kind D gets no firmware image, and its firmware counts as
// running in any case.
void TPodEngine::PreloadCurrentImages(int laKind, uint32_t version)
{
    if (opt_.kind == KindL) {
        // A Vasko pod that a driver has brought up before: its versions and
        // the version word of its flash block are current.
        VaskoVersions = {version, version, version, 0};
        PreloadArea(0x080037F8, {0x00, 0x01, 0x51, 0x03});
        FirmwareRunning = true;
        return;
    }
    const auto &img = pi::Images();
    bool gen = laKind == 3;
    pi::Bytes fw = opt_.kind == 2 ? img.FirmwareKind2 : img.FirmwareOther;
    pi::PrepareFirmware(fw, opt_.kind == 2 ? pi::FirmwareVersionKind2 : pi::FirmwareVersionOther);
    if (opt_.kind != KindD)
        PreloadArea(pi::FirmwareAddress, fw);
    pi::Bytes block = img.FirmwareBlock;
    pi::PrepareFirmwareBlock(block);
    PreloadArea(pi::FirmwareBlockAddress, block);
    if (opt_.kind == 2) {
        pi::Bytes fpga = gen ? img.FpgaGenerator : img.FpgaCapture;
        pi::Bytes alg = img.AlgorithmKind2;
        pi::PrepareKind2Images(fpga, alg, gen ? 0x10010200 : 0x10010100, 0x10010120);
        // Padded or cut to FpgaBlocks * BlockSize, so the whole FPGA area is written.
        fpga.resize(pi::FpgaBlocks * pi::BlockSize);
        PreloadArea(pi::FpgaAddress, fpga);
        PreloadArea(pi::AlgorithmAddress, alg);
    } else if (opt_.kind == 3 || opt_.kind == KindS) {
        pi::Bytes image = gen ? img.Kind3Generator : img.Kind3Capture;
        pi::Bytes alg = img.AlgorithmKind3;
        pi::PrepareKind3Images(image, alg, gen ? 0x10010200 : 0x10010100, 0x10010209);
        PreloadArea(pi::Kind3Address, image);
        PreloadArea(pi::AlgorithmAddress, alg);
        if (opt_.kind == 3)
            PreloadArea(pi::Kind3ExtraAddress, img.FirmwareExtraKind3);
    } else if (opt_.kind == KindD) {
        pi::Bytes image = gen ? img.AnalyserGenerator : img.AnalyserCapture;
        pi::PrepareAnalyserImage(image, gen ? 0xD0010200 : 0xD0010100);
        PreloadArea(pi::AnalyserAddress, image);
    }
    // Decided from the flash just written, so an image that fails FirmwareValid leaves the pod in
    // its loader.
    FirmwareRunning = opt_.kind == KindD || FirmwareValid();
}

// The start must lie on a page boundary counted from FlashBase, pages must be nonzero, and the
// whole range must lie inside the flash. Erased bytes read 0xFF, and EraseCount counts only erases
// that passed these checks.
bool TPodEngine::EraseFlash(uint32_t address, uint32_t pages)
{
    uint32_t o = address - FlashBase;
    if (address < FlashBase || o % PageSize || pages == 0 || o + pages * PageSize > FlashSize) {
        Say("host error: erase of " + std::to_string(pages) + " pages at " + HexDWord(address) +
            " is not on page boundaries inside the flash");
        return false;
    }
    std::fill(Flash.begin() + o, Flash.begin() + o + pages * PageSize, 0xFF);
    ++EraseCount;
    return true;
}

bool TPodEngine::ProgramFlash(uint32_t address, uint32_t length)
{
    uint32_t o = address - FlashBase;
    if (address < FlashBase || length > 1024 || o + length > FlashSize) {
        Say("host error: program of " + std::to_string(length) + " bytes at " + HexDWord(address) +
            " outside the flash");
        return false;
    }
    // The full 1024-byte buffer is copied and unscrambled whatever length asks for; only the first
    // length bytes are then used.
    uint8_t data[1024];
    std::memcpy(data, buffer_.data(), sizeof data);
    UnscrambleWords(std::span<uint8_t>(data, sizeof data), PodScrambleKey1, PodScrambleKey2, 1024, 0);
    bool ok = true;
    for (uint32_t i = 0; i < length; ++i) {
        // Programming can only clear bits, so the flash byte is ANDed with the data. Flash 0xF0
        // programmed with 0x3C becomes 0x30, which differs from 0x3C, so the call reports failure.
        Flash[o + i] &= data[i];
        if (Flash[o + i] != data[i])
            ok = false;
    }
    if (!ok)
        Say("host error: programmed " + HexDWord(address) + " without erasing it first");
    // BadCells hold absolute addresses. Any of them in the range reads 0 afterwards whatever was
    // written, and this does not change ok.
    for (uint32_t cell : BadCells)
        if (cell >= address && cell < address + length)
            Flash[cell - FlashBase] = 0;
    // Counts every call that passed the range check, including one that reported a missing erase.
    ++ProgramCount;
    return ok;
}

} // namespace orlo::podsim
