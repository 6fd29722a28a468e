/*
 * Reads and writes of the target's memories pass through here, each touching a host image and its
 * per-byte maps: valid (current for this stop) and prevValid with prev (the byte's previous
 * value). Readers go through Common, which reports whether the byte differs from prev and leaves
 * the old value in LastPrevValue. Writers go through Written, which makes the old byte the
 * previous value before storing the new one. With a pod access installed, a read of a byte not yet
 * valid first fetches it, and writes are sent on. While the pod runs, reads return the image
 * alone.
 */
#include "sim51/TargetModel.h"

#include "mcs51/MemoryImages.h"
#include "sim51/Sim8051.h"

#include <algorithm>

namespace orlo {

TTargetModel::TTargetModel(TMemoryImages &images, ITargetAccess *access) : images_(images), access_(access) {}

// Common only sets ValueChanged and never clears it, so a caller that clears it sees whether any
// read since then found a change.
uint8_t TTargetModel::Common(uint8_t *image, uint8_t *valid, uint8_t *prevValid, uint8_t *prev, uint32_t a)
{
    valid[a] = 1;
    // Without a previous value the current byte becomes it, so this first read reports no change.
    if (!prevValid[a]) {
        prev[a] = image[a];
        prevValid[a] = 1;
    }
    if (prev[a] != image[a])
        ValueChanged = 1;
    LastPrevValue = prev[a];
    return image[a];
}

void TTargetModel::Written(uint8_t *image, uint8_t *valid, uint8_t *prevValid, uint8_t *prev, uint32_t a,
                           uint8_t value)
{
    // Writing 5 over 3 leaves prev at 3, so the next read reports a change with LastPrevValue 3.
    prev[a] = image[a];
    image[a] = value;
    valid[a] = 1;
    prevValid[a] = 1;
}

uint8_t TTargetModel::ReadData(uint8_t a)
{
    auto &m = images_;
    if (RunningOnPod())
        return m.DataImage[a];
    // Only SFRs (80h and up) are fetched on a miss; Common then marks the byte valid, so it is
    // fetched once until the valid map is cleared.
    if (!m.DataValid[a] && a >= 0x80 && access_)
        access_->ReadSfr(a);
    return Common(m.DataImage.data(), m.DataValid.data(), m.DataPrevValid.data(), m.PrevData.data(), a);
}

uint8_t TTargetModel::ReadUpperIData(uint8_t a)
{
    auto &m = images_;
    if (RunningOnPod())
        return m.UpperIData[a];
    return Common(m.UpperIData.data(), m.UpperIDataValid.data(), m.UpperIDataPrevValid.data(),
                  m.PrevUpperIData.data(), a);
}

uint8_t TTargetModel::ReadIData(uint8_t a) { return a >= 0x80 ? ReadUpperIData(a) : ReadData(a); }

uint8_t TTargetModel::ReadXData(uint16_t a)
{
    auto &m = images_;
    // Nothing reaches a running target. Marking the byte valid now would
    // keep it from being fetched after the stop, so no map is touched.
    if (RunningOnPod())
        return m.XDataImage[a];
    // A single byte is fetched here, whereas the memory views fetch whole blocks through
    // PrefetchXData.
    if (!m.XDataValid[a] && access_)
        access_->UploadXData(a, 1);
    return Common(m.XDataImage.data(), m.XDataValid.data(), m.XDataPrevValid.data(), m.PrevXData.data(), a);
}

uint8_t TTargetModel::ReadCode(uint16_t a)
{
    auto &m = images_;
    return Common(m.CodeImage.data(), m.CodeValid.data(), m.CodePrevValid.data(), m.PrevCode.data(), a);
}

uint8_t TTargetModel::ReadBit(uint8_t bit)
{
    const uint8_t byte = BitByteAddress(bit);
    const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
    // ReadData tests the whole byte; restoring the flag and testing only the mask keeps a change
    // in another bit from being reported. With the byte going from 01h to 03h, a read of bit 0
    // reports no change.
    const uint8_t before = ValueChanged;
    const uint8_t value = ReadData(byte);
    ValueChanged = before;
    if ((images_.DataImage[byte] ^ images_.PrevData[byte]) & mask)
        ValueChanged = 1;
    return (value & mask) ? 1 : 0;
}

uint8_t TTargetModel::ReadSfrBit(uint8_t bit) { return ReadBit(bit); }

void TTargetModel::StoreData(uint8_t a, uint8_t value)
{
    images_.DataImage[a] = value;
    // No map is touched, so readers see no change, but an SFR store still reaches the pod.
    if (a >= 0x80 && access_)
        access_->WriteSfr(a, value);
}

void TTargetModel::StoreIData(uint8_t a, uint8_t value)
{
    if (a >= 0x80)
        images_.UpperIData[a] = value;
    else
        images_.DataImage[a] = value;
}

void TTargetModel::WriteData(uint8_t a, uint8_t value)
{
    auto &m = images_;
    Written(m.DataImage.data(), m.DataValid.data(), m.DataPrevValid.data(), m.PrevData.data(), a, value);
    // Written has already stored the value; StoreData repeats the store and adds the SFR send.
    StoreData(a, value);
}

void TTargetModel::WriteUpperIData(uint8_t a, uint8_t value)
{
    auto &m = images_;
    Written(m.UpperIData.data(), m.UpperIDataValid.data(), m.UpperIDataPrevValid.data(), m.PrevUpperIData.data(),
            a, value);
    StoreIData(a, value);
}

void TTargetModel::WriteIData(uint8_t a, uint8_t value)
{
    if (a >= 0x80)
        WriteUpperIData(a, value);
    else
        WriteData(a, value);
}

void TTargetModel::WriteXData(uint16_t a, uint8_t value)
{
    auto &m = images_;
    Written(m.XDataImage.data(), m.XDataValid.data(), m.XDataPrevValid.data(), m.PrevXData.data(), a, value);
    if (access_ && !RunningOnPod())
        access_->DownloadXData(a, 1);
}

void TTargetModel::WriteXDataBlock(uint16_t start, const uint8_t *bytes, uint32_t count)
{
    auto &m = images_;
    // The count stops at the end of XDATA: start FFF0h with 100h bytes writes only 10h.
    count = std::min<uint32_t>(count, 0x10000u - start);
    for (uint32_t i = 0; i < count; ++i)
        Written(m.XDataImage.data(), m.XDataValid.data(), m.XDataPrevValid.data(), m.PrevXData.data(), start + i,
                bytes[i]);
    if (count && access_ && !RunningOnPod())
        access_->DownloadXData(start, count);
}

void TTargetModel::WriteCode(uint16_t a, uint8_t value)
{
    auto &m = images_;
    Written(m.CodeImage.data(), m.CodeValid.data(), m.CodePrevValid.data(), m.PrevCode.data(), a, value);
}

void TTargetModel::WriteBit(uint8_t bit, bool value)
{
    const uint8_t byte = BitByteAddress(bit);
    const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
    // The whole byte is read and rewritten, so an SFR may be fetched first and is then sent in
    // full.
    const uint8_t old = ReadData(byte);
    WriteData(byte, value ? (old | mask) : (old & ~mask));
}

void TTargetModel::WriteSfrBit(uint8_t bit, bool value) { WriteBit(bit, value); }

void TTargetModel::WriteBitByte(uint8_t a, uint8_t value) { WriteData(a, value); }

void TTargetModel::Prefetch(uint8_t *image, uint8_t *valid, uint8_t *prev, uint16_t a, bool upload)
{
    if (RunningOnPod() || valid[a])
        return;
    // With a = FFC0h, n is 40h rather than PrefetchSize.
    const uint32_t n = std::min<uint32_t>(PrefetchSize, 0x10000u - a);
    // The image is copied into prev before the upload, so the fetched bytes are compared with what
    // the image held; prevValid is left as it is.
    std::copy(image + a, image + a + n, prev + a);
    if (upload && access_)
        access_->UploadXData(a, n);
    std::fill(valid + a, valid + a + n, 1);
}

void TTargetModel::PrefetchXData(uint16_t a)
{
    auto &m = images_;
    Prefetch(m.XDataImage.data(), m.XDataValid.data(), m.PrevXData.data(), a, true);
}

void TTargetModel::PrefetchCode(uint16_t a)
{
    auto &m = images_;
    Prefetch(m.CodeImage.data(), m.CodeValid.data(), m.PrevCode.data(), a, false);
}

} // namespace orlo
