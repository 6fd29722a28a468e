/*
 * Builds one session's parts around a single pod link and keeps a chosen chip's options in step
 * with that link's configuration.
 */
#include "link/target/TargetSession.h"

#include "link/pod/PodLink.h"
#include "podproto/ChipModels.h"

namespace orlo {

TTargetSession::TTargetSession(TPodLink &link)
    : Link(link), Monitor(link, Image, Images), Transfer(Monitor), Model(Images, &Transfer), Target(Monitor),
      Connect(Monitor, Target)
{
    // The image reads this session's own settings; the session cannot be copied, so the pointer
    // keeps naming them.
    Image.Settings = &Settings;
}

void TTargetSession::UseChip(int chipIndex, uint8_t pin, bool useInt, uint8_t crystalIndex)
{
    const TChipModel *chip = ChipModelOf(chipIndex);
    Settings.ChipIndex = chipIndex;
    // The pod row is one-based, so row 3 gives pod index 2; an unknown chip falls back to pod 0.
    Settings.PodIndex = chip ? PodRowOfChip(*chip) - 1 : 0;
    Settings.PinSelect = pin;
    Settings.UseInt = useInt ? 1 : 0;
    Settings.EnableInt = useInt ? 1 : 0;
    Settings.CrystalIndex = crystalIndex;
    Settings.PowerFlags = PowerFlagOutputPower | PowerFlagOutputReset;
    Image.Pod = PodFamilyOf(Settings.PodIndex);
    // The link gets the same pod, crystal and power flags as the settings.
    Link.Config.PodIndex = Settings.PodIndex;
    Link.Config.CrystalIndex = crystalIndex;
    Link.Config.PowerFlags = Settings.PowerFlags;
}

} // namespace orlo
