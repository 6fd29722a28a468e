/*
 * Gathers flash algorithm files for a choice list. File names ending in .FLX and .FLM in the
 * algorithm folder, and in .FLM in the pack's Flash folder, are collected. Each is tried with
 * LoadAlgorithm, and only those that load stay in Entries, with Rows holding the device name and
 * type of each at the same index. DevTypeMessage maps a device type to its message, and TTypeAhead
 * picks a row from typed keys.
 */
#include "driverarm/flash/AlgorithmCandidates.h"

#include "driverarm/ArmMessages.h"
#include "driverarm/flash/ArmFlash.h"

#include <algorithm>
#include <cctype>

namespace orlo::driver {

namespace {

// Case-insensitive suffix test; e.g. "algo.flm" ends with ".FLM". A name shorter than the tail
// never matches.
bool EndsWithNoCase(const std::string &name, const std::string &tail)
{
    if (name.size() < tail.size())
        return false;
    return std::equal(tail.begin(), tail.end(), name.end() - long(tail.size()), [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    });
}

} // namespace

void TAlgorithmCandidates::FindAlgorithmFiles(const std::filesystem::path &folder, const std::string &packFolder,
                                              const std::string &extension)
{
    std::vector<std::string> names;
    std::error_code ec;
    // An error opening or stepping through the folder ends the scan and keeps the names found so
    // far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (EndsWithNoCase(name, extension))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    // Names are sorted per folder. Once MaxCandidates entries exist, each further name overwrites
    // the last one, so the list never grows past that count.
    for (const std::string &name : names) {
        if (Entries.size() < MaxCandidates)
            Entries.push_back({name, packFolder});
        else
            Entries.back() = {name, packFolder};
    }
}

void TAlgorithmCandidates::FillAlgorithmCandidates(TArmFlash &flash)
{
    Entries.clear();
    Rows.clear();
    // The folders are set before they are read. The scan order is .FLX, then .FLM, then the pack's
    // .FLM.
    flash.SetAlgorithmFolders();
    const auto folder = flash.Algorithm.AlgorithmFolder;
    FindAlgorithmFiles(folder, "", ".FLX");
    FindAlgorithmFiles(folder, "", ".FLM");
    FindAlgorithmFiles(flash.Algorithm.PackAlgorithmFolder("Flash"), "Flash", ".FLM");
    std::vector<TAlgorithmCandidate> kept;
    for (const TAlgorithmCandidate &c : Entries) {
        arm::TAlgorithmEntry e;
        e.FileName = c.FileName;
        e.PackFolder = c.PackFolder;
        // A nonzero result drops the file. Loading leaves flash.Algorithm holding the loaded
        // file's data, whose device info is copied into Rows.
        if (flash.LoadAlgorithm(e) != 0)
            continue;
        kept.push_back(c);
        Rows.push_back({flash.Algorithm.FlashDeviceInfo.DevName, flash.Algorithm.FlashDeviceInfo.DevType});
    }
    Entries = std::move(kept);
}

uint16_t DevTypeMessage(uint16_t devType)
{
    // Types beyond the table fall back to its first message.
    return arm::MsgDeviceTypes[devType < arm::MsgDeviceTypes.size() ? devType : 0];
}

int TTypeAhead::KeyPress(char key, uint32_t now, const std::vector<std::string> &descriptions)
{
    // A key within 1000 units of the last one extends the search text. A longer pause, or a now
    // earlier than the last key, starts a new text.
    if (now < Time || now - Time > 1000)
        Text.clear();
    Text += char(std::toupper(static_cast<unsigned char>(key)));
    Time = now;
    // Returns the first description containing the upper-cased text. With no match the text is
    // cleared and -1 returned, so the next key starts afresh.
    for (size_t i = 0; i < descriptions.size(); ++i)
        if (descriptions[i].find(Text) != std::string::npos)
            return int(i);
    Text.clear();
    return -1;
}

} // namespace orlo::driver
