/*
 * Builds, once per run, the firmware, logic and algorithm images that the pod link writes, as
 * deterministic filler with fixed header and tail words. It also supplies the helpers that patch a
 * copy of these images before programming. Images() holds the set; the Prepare functions write
 * versions, layout words, lengths and sums of little-endian words into the caller's copy in place,
 * and the connect code programs and verifies that copy.
 */
#include "link/pod/PodImages.h"

#include <string_view>

namespace orlo::podimages {

namespace {

// Deterministic filler bytes, different per image.
Bytes Generated(std::string_view name, size_t size, size_t content)
{
    // The state is seeded from the name one character at a time, so each name gives its own
    // sequence and the same bytes on every run.
    uint64_t s = 0x9E3779B97F4A7C15ull;
    for (char c : name)
        s = (s ^ uint8_t(c)) * 0x100000001B3ull;
    Bytes b(size, 0xFF);
    // Only the first content bytes get filler; the bytes from content up to size stay FF.
    for (size_t i = 0; i < content && i < size; ++i) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        b[i] = uint8_t(s >> 24);
    }
    return b;
}

TPodImageSet Build()
{
    TPodImageSet set;
    for (auto [img, name] : {std::pair{&set.FirmwareKind2, "firmware-2"}, {&set.FirmwareOther, "firmware"}}) {
        *img = Generated(name, FirmwareSize, FirmwareSize - 12);
        StoreWord(*img, 0, FirmwareStartMarker);
        // The last 12 bytes are zeroed as room for the sum, the complement of the version and the
        // version, which PrepareFirmware writes.
        for (size_t i = FirmwareSize - 12; i < FirmwareSize; ++i)
            (*img)[i] = 0;
    }
    set.FirmwareExtraKind3 = Generated("extra-3", Kind3ExtraSize, Kind3ExtraSize);
    set.FirmwareBlock = Generated("block-16k", FirmwareBlockSize, FirmwareBlockSize);
    set.FpgaCapture = Generated("fpga-capture", 160 * 1024, FpgaBlocks * BlockSize);
    set.FpgaGenerator = Generated("fpga-generator", 160 * 1024, FpgaBlocks * BlockSize);
    for (auto [img, name] : {std::pair{&set.Kind3Capture, "kind3-capture"}, {&set.Kind3Generator, "kind3-generator"}}) {
        constexpr uint32_t length = 60000;
        *img = Generated(name, 64 * 1024, 12 + length);
        // The header holds the version at 0, the content length at 4 and the sum at 8;
        // PrepareKind3Images fills words 0 and 8 and reads word 4.
        StoreWord(*img, 0, 0);
        StoreWord(*img, 4, length);
        StoreWord(*img, 8, 0);
    }
    set.AnalyserCapture = Generated("analyser-capture", AnalyserBlocks * BlockSize, AnalyserBlocks * BlockSize);
    set.AnalyserGenerator = Generated("analyser-generator", AnalyserBlocks * BlockSize, AnalyserBlocks * BlockSize);
    set.AlgorithmKind2 = Generated("algorithm-2", AlgorithmSize, AlgorithmSize);
    StoreWord(set.AlgorithmKind2, AlgorithmSize - 4, AlgorithmMarker);
    // Only 9000 bytes get filler, so PrepareKind3Images trims the FF tail and returns 9000.
    set.AlgorithmKind3 = Generated("algorithm-3", AlgorithmSize, 9000);
    StoreWord(set.AlgorithmKind3, 0, AlgorithmMarker);
    set.AlgorithmKind3[8999] = 0x5A; // the last byte other than FFh
    return set;
}

} // namespace

const TPodImageSet &Images()
{
    // Built on the first call; every later call returns the same object.
    static const TPodImageSet set = Build();
    return set;
}

uint32_t LoadWord(const Bytes &b, size_t o)
{
    return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}

void StoreWord(Bytes &b, size_t o, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[o + size_t(i)] = uint8_t(v >> (8 * i));
}

// Adds count little-endian 32-bit words starting at data, wrapping modulo 2^32; for example, bytes
// 01 00 00 00 FF FF FF FF sum to 0.
uint32_t WordSum(const uint8_t *data, size_t count)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += uint32_t(data[4 * i]) | uint32_t(data[4 * i + 1]) << 8 | uint32_t(data[4 * i + 2]) << 16 |
               uint32_t(data[4 * i + 3]) << 24;
    return sum;
}

void PrepareFirmware(Bytes &image, uint32_t version)
{
    size_t n = image.size();
    StoreWord(image, n - 4, version);
    StoreWord(image, n - 8, ~version);
    // The sum covers every word before the 12-byte tail, so writing the version and its complement
    // first does not change it.
    StoreWord(image, n - 12, WordSum(image.data(), (n - 12) / 4));
}

void PrepareFirmwareBlock(Bytes &block)
{
    size_t n = block.size();
    block[n - 4] = 0;
    block[n - 3] = 1;
    block[n - 2] = 0;
    block[n - 1] = 0;
}

void PrepareKind2Images(Bytes &fpga, Bytes &algorithm, uint32_t version, uint32_t layoutWord)
{
    // The version goes into the last word that is programmed (152 blocks),
    // where the connect reads it back.
    StoreWord(fpga, FpgaBlocks * BlockSize - 4, version);
    StoreWord(algorithm, 0x3FE8, layoutWord);
    algorithm[0x3FED] = uint8_t(version >> 8);
}

uint32_t Kind3Length(const Bytes &image) { return LoadWord(image, 4); }

uint32_t PrepareKind3Images(Bytes &image, Bytes &algorithm, uint32_t version, uint32_t layoutWord)
{
    uint32_t length = Kind3Length(image);
    // A stated length longer than the bytes after the header is clamped to them. The sum covers
    // length/4 whole words; for example, 60000 gives 15000 words.
    if (length > image.size() - 12)
        length = uint32_t(image.size() - 12);
    StoreWord(image, 0, version);
    StoreWord(image, 8, WordSum(image.data() + 12, length / 4));
    // Patch first, then cut and sum, so that the sum covers the final bytes.
    algorithm[0x19] = uint8_t(version >> 8);
    StoreWord(algorithm, 0x1C, layoutWord);
    uint32_t w = uint32_t(algorithm.size());
    // Trailing FF bytes are cut, but at least 32 bytes remain, so the header and the patched bytes
    // at 0x19 and 0x1C to 0x1F stay inside the span. w is stored in word 4, and the sum of the
    // words from offset 12 up to w is stored in word 8.
    while (w > 0 && algorithm[w - 1] == 0xFF)
        --w;
    if (w < 32)
        w = 32;
    StoreWord(algorithm, 4, w);
    StoreWord(algorithm, 8, WordSum(algorithm.data() + 12, (w - 12) / 4));
    return w;
}

void PrepareAnalyserImage(Bytes &image, uint32_t version) { StoreWord(image, image.size() - 4, version); }

} // namespace orlo::podimages
