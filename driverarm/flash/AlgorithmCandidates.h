#pragma once
// The flash algorithm files the settings dialog can add: the files of the
// algorithm folder and of the device pack's "Flash" folder that load as
// flash algorithms, each with its device description and type; and the
// type-ahead search over their descriptions.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orlo::driver {

class TArmFlash;

struct TAlgorithmCandidate {
    std::string FileName, PackFolder;
};

struct TAlgorithmCandidates {
    static constexpr size_t MaxCandidates = 4096;
    std::vector<TAlgorithmCandidate> Entries;
    // One row a candidate that loaded: DevName and DevType.
    struct TRow {
        std::string Description;
        uint16_t DevType = 0;
    };
    std::vector<TRow> Rows;

    // Appends the entries of folder whose names end in extension (letters
    // of either case; folders too), in name order; beyond MaxCandidates a
    // match takes the last entry's place.
    void FindAlgorithmFiles(const std::filesystem::path &folder, const std::string &packFolder,
                            const std::string &extension);
    // The algorithm folder's .FLX and .FLM files and the pack's Flash
    // folder's .FLM files; those that do not load are dropped.
    void FillAlgorithmCandidates(TArmFlash &flash);
};

// Message number of a device type's name (that of 0, unknown, above 5).
uint16_t DevTypeMessage(uint16_t devType);

// Type-ahead over the rows' descriptions: each key (upper-cased) extends
// the text when it comes within a second of the one before, else starts
// it again; the first description that contains the text is found.
struct TTypeAhead {
    std::string Text;
    uint32_t Time = 0; // milliseconds since midnight of the last key
    // The row found (0-based), or -1 (and the text emptied).
    int KeyPress(char key, uint32_t now, const std::vector<std::string> &descriptions);
};

} // namespace orlo::driver
