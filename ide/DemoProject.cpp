#include "ide/DemoProject.h"

#include "common/Platform.h"
#include "podproto/MonitorRecords.h"
#include "podproto/ChipModels.h"
#include "toolchain/project/Project.h"

#include <algorithm>
#include <filesystem>

namespace orlo {

std::string WriteAsmProject(const std::string &dirIn, const std::string &projectName, const std::string &sourceName,
                            const std::string &source, std::string &error)
{
    std::filesystem::path dir(dirIn);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot create " + dir.string() + ": " + ec.message();
        return {};
    }
    dir = std::filesystem::absolute(dir, ec);
    if (!WriteFileAtomic(dir / sourceName, source, &error))
        return {};
    RecordingMessageSink sink;
    TProject project(sink);
    const std::string path = (dir / projectName).string();
    project.ProjectDir = dir.string() + "/";
    project.ProjectFileName = projectName;
    TProjectSettings &s = project.ProjectSettings;
    s.ChipIndex = DemoChipIndex;
    if (const TChipModel *chip = ChipModelOf(DemoChipIndex))
        s.PodIndex = PodRowOfChip(*chip) - 1;
    s.PinSelect = 0xB2;
    s.UseInt = 1;
    s.EnableInt = 1;
    // The clock is the pod's list entry of 11.0592 MHz: the options dialog
    // shows the index and the simulator counts with the frequency.
    const auto crystals = CrystalList(PodFamilyOf(s.PodIndex));
    const auto crystal = std::find(crystals.begin(), crystals.end(), uint32_t(11059200));
    s.CrystalIndex = uint8_t(crystal != crystals.end() ? crystal - crystals.begin() : 3);
    s.CrystalHz = int32_t(s.CrystalIndex < crystals.size() ? crystals[s.CrystalIndex] : 12000000);
    s.PowerFlags = PowerFlagOutputPower | PowerFlagOutputReset;
    s.PredefineSfr = 1;
    if (!project.AddProjectModule((dir / sourceName).string())) {
        error = "cannot add " + sourceName + " to the project";
        return {};
    }
    project.ProjectModified = true;
    if (!project.SaveProjectFile(path)) {
        error = "cannot write " + path + (project.LastLoadError.empty() ? "" : ": " + project.LastLoadError);
        return {};
    }
    return path;
}

std::string WriteDemoProject(const std::string &dir, std::string &error)
{
    const std::filesystem::path project = std::filesystem::path(dir) / DemoProjectName;
    if (IsRegularFile(project) && IsRegularFile(std::filesystem::path(dir) / DemoSourceName)) {
        std::error_code ec;
        const std::filesystem::path full = std::filesystem::absolute(project, ec);
        return ec ? project.string() : full.string();
    }
    return WriteAsmProject(dir, DemoProjectName, DemoSourceName, DemoSource(), error);
}

} // namespace orlo
