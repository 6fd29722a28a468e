/*
 * Builds the pod images once from embedded data and patches copies of them in the layouts the
 * update writes. Images() gives each buffer its fixed size, using FFh bytes when no image of that
 * name is embedded. The Prepare functions write versions, headers and 32-bit little-endian word
 * sums into the buffers the caller passes. PrepareKind3Images returns the algorithm image's cut
 * length.
 */
#include "podproto/PodImages.h"

#include "common/Bytes.h"
#include "podproto/PodImageData.h"

namespace orlo::podimages {

namespace {

// The embedded image of that name, size bytes of it.
Bytes Embedded(const char *name, size_t size)
{
    const uint8_t *p = EmbeddedImage(name);
    // Exactly size bytes are copied from p, and a missing image becomes size bytes of FFh, so
    // every buffer has its full size.
    return p ? Bytes(p, p + size) : Bytes(size, 0xFF);
}

TPodImageSet Build()
{
    TPodImageSet set;
    set.FirmwareKind2 = Embedded("firmware_kind2", FirmwareSize);
    set.FirmwareOther = Embedded("firmware_other", FirmwareSize);
    set.FirmwareExtraKind3 = Embedded("firmware_extra_kind3", Kind3ExtraSize);
    set.FirmwareBlock = Embedded("firmware_block", FirmwareBlockSize);
    set.FpgaCapture = Embedded("fpga_capture", 160 * 1024);
    set.FpgaGenerator = Embedded("fpga_generator", 160 * 1024);
    set.Kind3Capture = Embedded("kind3_capture", 64 * 1024);
    set.Kind3Generator = Embedded("kind3_generator", 64 * 1024);
    set.AnalyserCapture = Embedded("analyser_capture", AnalyserBlocks * BlockSize);
    set.AnalyserGenerator = Embedded("analyser_generator", AnalyserBlocks * BlockSize);
    set.AlgorithmKind2 = Embedded("algorithm_kind2", AlgorithmSize);
    set.AlgorithmKind3 = Embedded("algorithm_kind3", AlgorithmSize);
    return set;
}

} // namespace

const TPodImageSet &Images()
{
    // A static local: it is built on the first call and shared by every later call.
    static const TPodImageSet set = Build();
    return set;
}

uint32_t LoadWord(const Bytes &b, size_t o) { return GetLe32(b.data() + o); }

void StoreWord(Bytes &b, size_t o, uint32_t v) { SetLe32(b.data() + o, v); }

uint32_t WordSum(const uint8_t *data, size_t count)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += GetLe32(data + 4 * i);
    return sum;
}

void PrepareFirmware(Bytes &image, uint32_t version)
{
    size_t n = image.size();
    // With n = 49152 the version lands at 49148, ~version at 49144, and the sum of the 12285 words
    // at bytes 0..49139 at 49140.
    StoreWord(image, n - 4, version);
    StoreWord(image, n - 8, ~version);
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
    // The header's length is clipped to the bytes after the 12-byte header, so on a 64 KB image a
    // length above 65524 sums only the bytes that exist.
    if (length > image.size() - 12)
        length = uint32_t(image.size() - 12);
    StoreWord(image, 0, version);
    StoreWord(image, 8, WordSum(image.data() + 12, length / 4));
    // Patch first, then cut and sum, so that the sum covers the final bytes.
    algorithm[0x19] = uint8_t(version >> 8);
    StoreWord(algorithm, 0x1C, layoutWord);
    uint32_t w = uint32_t(algorithm.size());
    // Trailing FFh bytes are trimmed, but W never drops below 32; a 16 KB image whose last byte
    // other than FFh sits at 1FFFh gives W = 2000h.
    while (w > 0 && algorithm[w - 1] == 0xFF)
        --w;
    if (w < 32)
        w = 32;
    StoreWord(algorithm, 4, w);
    // The sum covers the (W - 12) / 4 whole words after the 12-byte header, so any bytes past the
    // last multiple of four are left out.
    StoreWord(algorithm, 8, WordSum(algorithm.data() + 12, (w - 12) / 4));
    return w;
}

void PrepareAnalyserImage(Bytes &image, uint32_t version) { StoreWord(image, image.size() - 4, version); }

} // namespace orlo::podimages
