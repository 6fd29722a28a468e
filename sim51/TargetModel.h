#pragma once
// The read/write layer over the host images of the target's memories. Every
// view, the evaluator and the run control read and write the target through
// it. Per byte it keeps whether the byte is current for this stop and the
// value it had at the previous stop, so that readers can report a change.
//
// In simulator mode the images are the simulated machine itself and nothing
// is fetched; with a pod, an ITargetAccess fetches and sends the bytes.
#include <atomic>
#include <cstdint>

namespace orlo {

class TMemoryImages;

// The pod side of the target model: fetches bytes into the images and sends
// written bytes to the target. None is installed in simulator mode.
class ITargetAccess {
public:
    virtual ~ITargetAccess() = default;
    // A run is in progress on the pod: readers then show the images as they are.
    virtual bool TargetRunning() const = 0;
    // Fetches SFR Address (80h-FFh) into DataImage when it is readable.
    virtual void ReadSfr(uint8_t address) = 0;
    // Sends SFR Address to the target at once.
    virtual void WriteSfr(uint8_t address, uint8_t value) = 0;
    // Block transfers between XDataImage and the target.
    virtual void UploadXData(uint16_t start, uint32_t count) = 0;
    virtual void DownloadXData(uint16_t start, uint32_t count) = 0;
};

class TTargetModel {
public:
    static constexpr uint32_t PrefetchSize = 128;

    explicit TTargetModel(TMemoryImages &images, ITargetAccess *access = nullptr);
    TTargetModel(const TTargetModel &) = delete;
    TTargetModel &operator=(const TTargetModel &) = delete;

    // nullptr selects simulator mode.
    void SetAccess(ITargetAccess *access) { access_ = access; }

    // Readers: the byte (or bit 0/1); set ValueChanged when it differs from
    // its value at the previous stop and leave that value in LastPrevValue.
    // While a run is in progress on the pod, ReadData, ReadUpperIData and
    // ReadXData return the image byte and touch no map, and nothing is
    // fetched or sent (XDATA writes stay in the image).
    uint8_t ReadData(uint8_t address);
    uint8_t ReadUpperIData(uint8_t address);
    uint8_t ReadIData(uint8_t address);
    uint8_t ReadXData(uint16_t address);
    uint8_t ReadCode(uint16_t address);
    uint8_t ReadBit(uint8_t bitAddress);
    // SFR bits 80h-FFh; a bit address below 80h is read as ReadBit does.
    uint8_t ReadSfrBit(uint8_t bitAddress);

    // Writers: the old byte becomes the previous value, so the next read
    // reports a change.
    void WriteData(uint8_t address, uint8_t value);
    void WriteUpperIData(uint8_t address, uint8_t value);
    void WriteIData(uint8_t address, uint8_t value);
    void WriteXData(uint16_t address, uint8_t value);
    void WriteCode(uint16_t address, uint8_t value);
    void WriteBit(uint8_t bitAddress, bool value);
    void WriteSfrBit(uint8_t bitAddress, bool value);
    void WriteBitByte(uint8_t address, uint8_t value);
    // count bytes from start (not past FFFFh) written as WriteXData does,
    // sent to a pod in one block transfer.
    void WriteXDataBlock(uint16_t start, const uint8_t *bytes, uint32_t count);
    // Direct stores without map changes: StoreData sends SFRs at once,
    // StoreIData never reaches the target.
    void StoreData(uint8_t address, uint8_t value);
    void StoreIData(uint8_t address, uint8_t value);

    // Called by the memory views before each cell read.
    void PrefetchXData(uint16_t address);
    void PrefetchCode(uint16_t address);

    std::atomic<uint8_t> ValueChanged{0};
    std::atomic<uint32_t> LastPrevValue{0};

private:
    bool RunningOnPod() const { return access_ && access_->TargetRunning(); }
    uint8_t Common(uint8_t *image, uint8_t *valid, uint8_t *prevValid, uint8_t *prev, uint32_t address);
    static void Written(uint8_t *image, uint8_t *valid, uint8_t *prevValid, uint8_t *prev, uint32_t address,
                        uint8_t value);
    void Prefetch(uint8_t *image, uint8_t *valid, uint8_t *prev, uint16_t address, bool upload);

    TMemoryImages &images_;
    ITargetAccess *access_;
};

} // namespace orlo
