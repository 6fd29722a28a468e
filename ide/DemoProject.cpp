#include "ide/DemoProject.h"

#include "common/Reasons.h"

#include "common/AtomicFile.h"
#include "common/Platform.h"
#include "podproto/MonitorRecords.h"
#include "podproto/ChipModels.h"
#include "toolchain/project/Project.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace orlo {

namespace {

// Creates dir where missing; its absolute path, or empty with error set.
std::filesystem::path MakeFolder(const std::string &dirIn, std::string &error)
{
    std::filesystem::path dir(dirIn);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot create " + dir.string() + ": " + ec.message();
        return {};
    }
    dir = std::filesystem::absolute(dir, ec);
    return dir;
}

// Writes the project file projectName in dir (absolute) with the module
// sourceName, set up for the demo's chip; its path, or empty with error.
std::string WriteProjectOf(const std::filesystem::path &dir, const std::string &projectName,
                           const std::string &sourceName, std::string &error)
{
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

// Whether anything is at path: a file, a folder, a link (also one that
// leads nowhere), or something that cannot be examined.
bool AnythingAt(const std::filesystem::path &path)
{
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    return ec ? ec != std::errc::no_such_file_or_directory : status.type() != std::filesystem::file_type::not_found;
}

} // namespace

std::string WriteAsmProject(const std::string &dirIn, const std::string &projectName, const std::string &sourceName,
                            const std::string &source, std::string &error)
{
    const std::filesystem::path dir = MakeFolder(dirIn, error);
    if (dir.empty())
        return {};
    if (!WriteFileAtomic(dir / sourceName, source, &error))
        return {};
    return WriteProjectOf(dir, projectName, sourceName, error);
}

std::string WriteDemoProject(const std::string &dirIn, std::string &error)
{
    // Nothing that is there is written over: a project there is opened as
    // it is (its reader names what is wrong with it); a source there
    // without a project is taken only when it is the demo's own text (a
    // first start cut short), else refused.
    const std::filesystem::path dir = MakeFolder(dirIn, error);
    if (dir.empty())
        return {};
    const std::filesystem::path project = dir / DemoProjectName, source = dir / DemoSourceName;
    if (AnythingAt(project))
        return project.string();
    if (AnythingAt(source)) {
        std::vector<uint8_t> there;
        const std::string demo = DemoSource();
        if (!IsRegularFile(source) || !ReadFileBytes(source, there, nullptr, demo.size()) ||
            std::string(there.begin(), there.end()) != demo) {
            error = ReasonText(
                "%s is there already and is not the demo's source: it is not written over (move it away, or give the demo another folder)",
                source.string());
            return {};
        }
    } else if (!WriteNewFile(source, DemoSource(), &error)) {
        return {};
    }
    return WriteProjectOf(dir, DemoProjectName, DemoSourceName, error);
}

} // namespace orlo
