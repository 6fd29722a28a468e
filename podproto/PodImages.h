#pragma once
// The images this program carries for the pod: firmware, the logic images of
// each pod family (capture and generator), the algorithm images and the
// firmware update's extra blocks. They are our own deterministic placeholder
// bytes of the sizes the pod expects, with the words the pod and the update
// check in their places, generated at build time (link/pod/imagegen) and
// embedded in the program. The Prepare functions make an image ready for
// programming exactly as the update writes it; the simulated pod uses them to
// start with current images.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlo::podimages {

using Bytes = std::vector<uint8_t>;

// Flash layout of the pod (addresses of the pod's 256 KB flash).
constexpr uint32_t FlashBase = 0x08000000, FlashSize = 0x40000, PageSize = 0x800, BlockSize = 1024;
constexpr uint32_t FirmwareAddress = 0x08003000, FirmwareSize = 48 * 1024;
constexpr uint32_t FirmwareVersionAddress = 0x0800EFFC;
constexpr uint32_t FpgaAddress = 0x08012000, FpgaBlocks = 152;
constexpr uint32_t FpgaVersionAddress = 0x08037FFC;
constexpr uint32_t Kind3Address = 0x08018000;
constexpr uint32_t Kind3ExtraAddress = 0x08028800, Kind3ExtraSize = 4 * 1024;
constexpr uint32_t FirmwareBlockAddress = 0x08038000, FirmwareBlockSize = 16 * 1024;
constexpr uint32_t AlgorithmAddress = 0x0803C000, AlgorithmSize = 16 * 1024;
constexpr uint32_t AlgorithmMarker = 0xA55A55AA;
constexpr uint32_t Kind2MarkerAddress = 0x0803FFFC, Kind2LayoutAddress = 0x0803FFE8;
constexpr uint32_t Kind3MarkerAddress = 0x0803C000, Kind3LayoutAddress = 0x0803C01C;
constexpr uint32_t AnalyserAddress = 0x0800F800, AnalyserBlocks = 66;
// The word that the analyser update writes last (the image's last four bytes).
constexpr uint32_t AnalyserVersionAddress = AnalyserAddress + AnalyserBlocks * BlockSize - 4;
constexpr uint32_t FirmwareStartMarker = 0x464C524F; // first word of a runnable firmware
constexpr uint32_t FirmwareVersionKind2 = 664, FirmwareVersionOther = 592;

struct TPodImageSet {
    Bytes FirmwareKind2, FirmwareOther;         // 48 KB each
    Bytes FirmwareExtraKind3;                   // 4 KB
    Bytes FirmwareBlock;                        // 16 KB
    Bytes FpgaCapture, FpgaGenerator;           // 160 KB each (152 blocks programmed)
    Bytes Kind3Capture, Kind3Generator;         // 64 KB each, 12-byte header first
    Bytes AnalyserCapture, AnalyserGenerator;   // 66 KB each
    Bytes AlgorithmKind2, AlgorithmKind3;       // 16 KB each
};

// The carried images.
const TPodImageSet &Images();

uint32_t LoadWord(const Bytes &b, size_t offset);
void StoreWord(Bytes &b, size_t offset, uint32_t value);

// Last 12 bytes: the sum of every word before them, ~version, version.
void PrepareFirmware(Bytes &image, uint32_t version);
// The firmware update's 16 KB block: last four bytes 0, 1, 0, 0.
void PrepareFirmwareBlock(Bytes &block);
// The FPGA image's last programmed word := version; the algorithm image's
// layout word and version byte.
void PrepareKind2Images(Bytes &fpga, Bytes &algorithm, uint32_t version, uint32_t layoutWord);
// The kind-3 header (version, length L, sum of the L / 4 words after it);
// the algorithm image patched, then cut after its last byte other than FFh
// (length W) and summed. Returns W.
uint32_t PrepareKind3Images(Bytes &image, Bytes &algorithm, uint32_t version, uint32_t layoutWord);
// The analyser image's last four bytes := version.
void PrepareAnalyserImage(Bytes &image, uint32_t version);
// The length L in a kind-3 image's header.
uint32_t Kind3Length(const Bytes &image);
// 32-bit sum of count little-endian words from offset.
uint32_t WordSum(const uint8_t *data, size_t count);

} // namespace orlo::podimages
