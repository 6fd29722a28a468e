#pragma once
// Host copies of the target's memories, with their valid maps, previous
// images and previous-valid maps. One object per program (the IDE's target
// model and simulator share it; the simulated pod has its own).
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlo {

class TMemoryImages {
public:
    static constexpr size_t LargeSize = 131072; // code and XDATA
    static constexpr size_t SmallSize = 512;    // internal memory
    static constexpr size_t ToolOutputSize = 200001;
    static constexpr size_t TypeTableSize = 131072;
    static constexpr size_t TypePoolSize = 131069;

    // AllocMemoryImages: images filled with FFh (large) and 0 (internal),
    // work buffers allocated, then ResetMemoryMaps.
    TMemoryImages();

    void ResetMemoryMaps();
    void BeginMemoryRefresh();
    void MarkAllMemoryValid();

    std::vector<uint8_t> CodeImage, XDataImage;
    std::vector<uint8_t> CodeValid, XDataValid;
    std::vector<uint8_t> PrevCode, PrevXData;
    std::vector<uint8_t> CodePrevValid, XDataPrevValid;

    std::array<uint8_t, SmallSize> DataImage{}, UpperIData{};
    std::array<uint8_t, SmallSize> DataValid{}, UpperIDataValid{};
    std::array<uint8_t, SmallSize> PrevData{}, PrevUpperIData{};
    std::array<uint8_t, SmallSize> DataPrevValid{}, UpperIDataPrevValid{};

    // Work buffers of other subsystems, allocated with the images.
    std::vector<uint8_t> ToolOutput, TypeTable, TypePool;

private:
    void ResetValidMaps();
    void CopyImagesToPrevious();
};

} // namespace orlo
