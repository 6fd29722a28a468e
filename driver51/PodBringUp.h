#pragma once
// Bring-up of the Vasko pod, the same for both drivers: find the pod, make
// sure it is of kind 'L', load the FPGA configuration and the pod firmware
// when the pod's version words differ from the driver's, set the versions,
// (8051 driver) refresh a block of the pod's own flash, and start the pod.
#include "link/pod/PodLink.h"
#include "podproto/PodProtocol.h"

#include <cstdint>
#include <vector>

namespace orlo::driver {

using TImageBytes = std::vector<uint8_t>;

constexpr size_t FpgaImageSize = 155040;
constexpr int FpgaDataShifts = 1938;
constexpr uint32_t FpgaIdentity = podproto::fpgacmd::Identity;

// One FPGA and firmware pair carried by a driver (the bytes are our own).
struct TPodImagePair {
    TImageBytes Fpga;     // 155040 bytes
    TImageBytes Firmware; // ends with its length and version words
};

struct TBringUpConfig {
    uint32_t TargetVersion = 0x03510100;
    uint32_t StartValue = 1;      // StartPod's value
    bool RefreshPodFlash = true;  // the 8051 driver's flash check
    size_t FirmwareSize = 8192;
    // The images to bring the pod to; none: the 8051 driver's pair for
    // TargetVersion.
    const TPodImagePair *Images = nullptr;
};

// The 8051 driver's image pair for a version key (four pairs).
const TPodImagePair &Vsk51ImagePair(uint32_t key);
// The ARM driver's one image pair (version 0x03800100, 12288-byte firmware).
constexpr uint32_t VskArmPodVersion = 0x03800100;
constexpr size_t VskArmFirmwareSize = 12288;
const TPodImagePair &VskArmImagePair();
// The two 1024-byte blocks for the pod's flash at 0x08003000.
const TImageBytes &Vsk51FlashBlock(int index);
// Length and version from a firmware trailer; a length above the image
// size counts as 0.
void FirmwareTrailer(const TImageBytes &image, uint32_t &length, uint32_t &version);

class TPodBringUp {
public:
    TPodBringUp(TPodLink &link, TBringUpConfig config) : link_(link), cfg_(config) {}

    uint32_t FpgaVersion = 0, FirmwareVersion = 0, ThirdVersion = 0, FourthVersion = 0;
    uint8_t MajorVersion = 0, MinorVersion = 0;
    int FpgaShifts = 0, FirmwareBlocks = 0; // what the last bring-up sent

    // The whole connect: true when LinkFailed is clear at the end.
    bool ConnectPod();
    void IdentifyPod();
    void BringUpPod();
    void LoadFPGA(const TImageBytes &image);
    void LoadFirmware(const TImageBytes &image);

    void FpgaInstruction(uint8_t code);
    uint32_t FpgaShiftCapture(int bits);
    void FpgaShiftData(int bits);
    void FpgaClocks(uint16_t count);
    void SetPodVersions(uint32_t key, uint32_t firmwareWord);
    void StoreFirmwareBlock(uint32_t address, uint32_t length);
    void StartPod(uint32_t value);

    uint8_t BitBuffer[1024] = {};

private:
    // One class 1 exchange (nothing while LinkFailed is set).
    void SystemCommand(std::initializer_list<uint8_t> frame);
    uint32_t Shift(uint8_t sub, int bits);
    void FillBits(uint8_t v);
    void Progress(int maximum, bool show);

    TPodLink &link_;
    TBringUpConfig cfg_;
};

} // namespace orlo::driver
