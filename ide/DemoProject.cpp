#include "ide/DemoProject.h"

#include "common/Platform.h"
#include "podproto/MonitorRecords.h"
#include "podproto/ChipModels.h"
#include "toolchain/project/Project.h"

#include <algorithm>
#include <filesystem>

namespace orlo {

const std::string &DemoSource()
{
    static const std::string text = R"(; OrloSTC demo: counts on port 1 and adds up a table.
; P1 and SP are the chip's register names, which the assembler knows
; while the project's predefine option is on (the default).

        ORG     0
        LJMP    START

        ORG     100H
START:  MOV     SP,#60H
        MOV     R6,#0
        MOV     R7,#0
LOOP:   MOV     A,R7
        ACALL   DOUBLE
        MOV     P1,A
        INC     R7
        MOV     DPTR,#TABLE
        MOV     A,R7
        ANL     A,#7
        MOVC    A,@A+DPTR
        ADD     A,R6
        MOV     R6,A
        SJMP    LOOP

DOUBLE: RL      A
        RET

TABLE:  DB      1,2,3,5,8,13,21,34
        END
)";
    return text;
}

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
    if (std::filesystem::is_regular_file(project) &&
        std::filesystem::is_regular_file(std::filesystem::path(dir) / DemoSourceName))
        return std::filesystem::absolute(project).string();
    return WriteAsmProject(dir, DemoProjectName, DemoSourceName, DemoSource(), error);
}

} // namespace orlo
