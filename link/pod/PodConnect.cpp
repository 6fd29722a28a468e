// Pod connect and image update: find and open the pod, identify it, and make
// sure that it runs the firmware and carries the logic images this program
// expects; out-of-date parts are reprogrammed, with the pod restarted between
// its loader and its firmware.
#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/PodHelpers.h"
#include "podproto/PodImages.h"
#include "link/pod/PodLink.h"

#include <algorithm>
#include <cstring>

namespace orlo {

using namespace podimages;

namespace {

// The end of an image update: the initialisation window goes; a written
// image is noted as what, and the pod runs its new monitor and is opened
// again. A failed update stays failed: the reconnect would clear the latch.
void EndImageUpdate(TPodLink &link, const std::string &what, bool clearTargetLost = true)
{
    if (link.InitForm)
        link.InitForm->HideWindow();
    if (link.LinkFailed)
        return;
    // ConnectPX2 compares the size of Programmed before and after an update, so this entry tells
    // it that this path has already run the monitor and reconnected.
    link.Programmed.push_back(what);
    link.RunMonitor();
    // clearTargetLost goes on to FindAndOpen, so TargetLost is reset only when the caller allows
    // it and the pod is not found again after the restart.
    link.Reconnect(1888, clearTargetLost);
}

} // namespace

// Advances the progress window by one step when there is one; EraseArea calls it once per page and
// ProgramArea once per block.
void TPodLink::Step()
{
    if (InitForm)
        InitForm->Step();
}

// Without a window nothing is shown, and the Step calls made by the erase and program loops then
// do nothing as well.
void TPodLink::UpdateProgressShow(const std::string &caption, int maximum)
{
    if (!InitForm)
        return;
    InitForm->SetCaption(caption);
    InitForm->SetRange(maximum, 0);
    InitForm->ShowWindow();
}

// Each page is erased through ProgFlash with a first argument of 0 and a count of 1, at address
// plus the page index times PageSize. The result is false whenever the link has latched, whether
// that happened before the loop or during it.
bool TPodLink::EraseArea(uint32_t address, int pages)
{
    for (int p = 0; p < pages && !LinkFailed; ++p) {
        ProgFlash(0, address + uint32_t(p) * PageSize, 1);
        Step();
    }
    return !LinkFailed;
}

// The length is rounded up to whole blocks; for example, a length of BlockSize + 1 takes two
// blocks. Each block starts as all 0xFF and then takes whatever image bytes remain from its
// offset, so bytes past the image end are sent as FF. The block goes out through WriteBlock and is
// then programmed at address plus its offset.
bool TPodLink::ProgramArea(uint32_t address, const std::vector<uint8_t> &image, size_t length)
{
    size_t blocks = (length + BlockSize - 1) / BlockSize;
    uint8_t block[1024];
    for (size_t b = 0; b < blocks && !LinkFailed; ++b) {
        std::memset(block, 0xFF, sizeof block);
        size_t from = b * BlockSize;
        size_t n = std::min<size_t>(BlockSize, image.size() > from ? image.size() - from : 0);
        std::memcpy(block, image.data() + from, n);
        int status = 0;
        WriteBlock(true, block, 1024, status);
        ProgFlash(1, address + uint32_t(from), 1024);
        Step();
    }
    return !LinkFailed;
}

// Reads the programmed area back and compares it with what was written. A
// difference fails the update.
bool TPodLink::VerifyArea(const char *label, uint32_t address, const std::vector<uint8_t> &image, size_t length)
{
    // The span read is length rounded up to whole blocks, the same span ProgramArea wrote, taken
    // in 128-byte reads.
    constexpr size_t piece = 128;
    size_t blocksLength = (length + BlockSize - 1) / BlockSize * BlockSize;
    std::vector<uint8_t> got;
    for (size_t off = 0; off < blocksLength && !LinkFailed; off += piece) {
        if (!ReadFlash(address + uint32_t(off), uint8_t(piece), got))
            break;
        for (size_t i = 0; i < piece; ++i) {
            // Bytes past the image end are expected to be FF, matching the padding ProgramArea put
            // into its last block.
            uint8_t want = off + i < image.size() ? image[off + i] : 0xFF;
            if (got[i] != want) {
                LinkLog(std::string("  ") + label + " Error " + HexDWord(uint32_t(off + i)));
                UpdateError = std::string(label) + " read back differs at offset " + HexDWord(uint32_t(off + i));
                // Once latched, the later erase, program and verify calls of the update do
                // nothing, and EndImageUpdate records nothing; UpdateError keeps the offset for
                // the caller.
                LinkFailed = true;
                CloseCOM();
                return false;
            }
        }
    }
    if (LinkFailed)
        return false;
    LinkLog(std::string("  ") + label + " Check Ok");
    return true;
}

// Each of the three image records gets the capture or the generator version and image, chosen by
// whether the normalised LAKind is a generator kind. select keeps the record's image when it
// already holds that version and is not empty, and otherwise copies in the built image; it returns
// whether the image was kept. The result is that flag for the record of this PodKind: the FPGA
// record for kind 2, the analyser record for PodKindD, and the kind-3 record for any other kind.
bool TPodLink::SelectPodImages()
{
    Config.LAKind = LAKindOf(Config.LAKind);
    bool generator = IsWGKind(Config.LAKind);
    const TPodImageSet &img = Images();
    auto select = [&](TImageRecord &rec, uint32_t version, const Bytes &image) {
        bool had = rec.Version == version && !rec.Image.empty();
        rec.Version = version;
        if (!had)
            rec.Image = image;
        return had;
    };
    bool fpga = select(FpgaRecord, generator ? Profile.FpgaGeneratorVersion : Profile.FpgaCaptureVersion,
                       generator ? img.FpgaGenerator : img.FpgaCapture);
    bool kind3 = select(Kind3Record, generator ? Profile.Kind3GeneratorVersion : Profile.Kind3CaptureVersion,
                        generator ? img.Kind3Generator : img.Kind3Capture);
    bool analyser =
        select(AnalyserRecord, generator ? Profile.AnalyserGeneratorVersion : Profile.AnalyserCaptureVersion,
               generator ? img.AnalyserGenerator : img.AnalyserCapture);
    if (PodKind == 2)
        return fpga;
    if (PodKind == PodKindD)
        return analyser;
    return kind3;
}

// Clears Programmed and UpdateError, then opens the pod, reads its version, selects its images and
// reads its ID. Only for the Ide and Tessio profiles, and only if nothing has latched, does it
// update the firmware and then the logic images of the pod's kind.
void TPodLink::ConnectPX2()
{
    LinkLog("-->ConnectPX2");
    Programmed.clear();
    UpdateError.clear();
    if (FindAndOpen()) {
        GetVersion(1, 0);
        SelectPodImages();
        ReadID(PodID, PodSecond);
    } else if (PortOpen) {
        CloseCOM(); // the port would not open
        LinkFailed = true;
    }
    // The driver libraries set their pod up through their own command
    // layers; the images this program carries are not for their pod.
    bool updates = Profile.Deliverable == TDeliverable::Ide || Profile.Deliverable == TDeliverable::Tessio;
    if (!LinkFailed && updates) {
        // Every update adds to Programmed only when it succeeds, so a change in the size shows
        // that it wrote something.
        size_t before = Programmed.size();
        UpdatePodFirmware();
        bool firmwareProgrammed = Programmed.size() > before;
        before = Programmed.size();
        if (PodKind == 2)
            UpdateFpgaImages();
        else if (PodKind == 3)
            UpdateKind3Images();
        else if (PodKind == PodKindD)
            UpdateAnalyserImage();
        // A pod left in its loader by the firmware update (no image update
        // followed to restart it) is started here, so that the next connect
        // finds its firmware running.
        if (firmwareProgrammed && Programmed.size() == before && !LinkFailed)
            RestartPodAfterLoader();
    }
    LinkLog("<--ConnectPX2");
}

// Runs the pod's monitor and reopens the pod with Reconnect's default wait.
void TPodLink::RestartPodAfterLoader()
{
    RunMonitor();
    Reconnect();
}

// Opens the pod and reads its version and ID, and nothing more: no image selection, no update, and
// Programmed and UpdateError are left unchanged.
void TPodLink::QuickConnect()
{
    if (FindAndOpen()) {
        GetVersion(1, 0);
        ReadID(PodID, PodSecond);
    }
}

// The firmware is left alone when the word at FirmwareVersionAddress has its top bit clear, equals
// the version expected for this kind, and the reported monitor version is not zero. A failed read
// also leaves the firmware as it is.
void TPodLink::UpdatePodFirmware()
{
    if (LinkFailed || PodKind == PodKindD)
        return;
    TVersion v = GetVersion(1, 0);
    uint32_t expected = PodKind == 2 ? FirmwareVersionKind2 : FirmwareVersionOther;
    uint32_t word = 0;
    if (!ReadFlashWord(FirmwareVersionAddress, word))
        return;
    if (!(word & 0x80000000u) && word == expected && v.Monitor != 0)
        return;
    // When the monitor is running, it is erased first, and the pod is then waited for and
    // reopened. A failure at that point ends the update before the firmware area is erased.
    if (v.Monitor != 0) {
        EraseMonitor();
        if (InitForm)
            InitForm->BringToFront();
        CloseCOM();
        WaitForRestart(1000);
        if (FindAndOpen()) {
            GetVersion(1, 0);
            ReadID(PodID, PodSecond);
        }
        if (LinkFailed)
            return;
    }
    UpdateProgressShow(GetMessageText(MsgUpdateFirmware, Config.Chinese), 96);
    Bytes firmware = PodKind == 2 ? Images().FirmwareKind2 : Images().FirmwareOther;
    // PrepareFirmware fills the image's last 12 bytes with a sum, the complement of the version
    // and the version, and the verify compares against this patched copy.
    PrepareFirmware(firmware, expected);
    EraseArea(FirmwareAddress, 24);
    ProgramArea(FirmwareAddress, firmware, FirmwareSize);
    VerifyArea("FIRMWARE", FirmwareAddress, firmware, FirmwareSize);
    // Kind-3 pods also carry an extra area, which is erased, written and checked in the same way
    // after the firmware.
    if (PodKind == 3) {
        EraseArea(Kind3ExtraAddress, 2);
        ProgramArea(Kind3ExtraAddress, Images().FirmwareExtraKind3, Kind3ExtraSize);
        VerifyArea("EXTRA", Kind3ExtraAddress, Images().FirmwareExtraKind3, Kind3ExtraSize);
    }
    Bytes block = Images().FirmwareBlock;
    PrepareFirmwareBlock(block);
    EraseArea(FirmwareBlockAddress, 8);
    ProgramArea(FirmwareBlockAddress, block, FirmwareBlockSize);
    VerifyArea("BLOCK", FirmwareBlockAddress, block, FirmwareBlockSize);
    // The window is hidden even after a failure; Programmed gains an entry only if every step left
    // the link unlatched.
    if (InitForm)
        InitForm->HideWindow();
    if (!LinkFailed)
        Programmed.push_back("firmware " + std::to_string(expected));
}

// Waits, finds the pod's port again and reopens it.
void TPodLink::ReopenAfterWait(int ms)
{
    Wait(ms);
    // Only the version is read, not the ID as Reconnect does, and only when a port object exists.
    if (FindAndOpen())
        GetVersion(1, 0);
}

// Any open port is closed before the one found is opened. The result is whether a port object
// exists afterwards, so an open that also failed its retry in OpenCOM gives false while PortOpen
// stays set.
bool TPodLink::FindAndOpen(bool clearTargetLost)
{
    int port = FindPodPort();
    if (port < 0) {
        LinkFailed = true;
        if (clearTargetLost)
            TargetLost = false;
        return false;
    }
    CloseCOM();
    OpenCOM(port);
    return bool(port_);
}

// The FPGA and its algorithm count as current only when the version word matches the selected
// record, the marker word equals AlgorithmMarker and the layout word equals the profile's. Any
// failed read or any difference leads to an update, unless the link has latched.
void TPodLink::UpdateFpgaImages()
{
    LinkLog("-->Check FPGA");
    uint32_t version = 0, marker = 0, layout = 0;
    if (ReadFlashWord(FpgaVersionAddress, version) && ReadFlashWord(Kind2MarkerAddress, marker) &&
        ReadFlashWord(Kind2LayoutAddress, layout) && version == FpgaRecord.Version && marker == AlgorithmMarker &&
        layout == Profile.Kind2LayoutWord) {
        LinkLog("<--Check FPGA");
        return;
    }
    if (LinkFailed) {
        LinkLog("<--Check FPGA");
        return;
    }
    UpdateProgressShow(GetMessageText(MsgInitialisingPod, Config.Chinese), 253);
    Bytes fpga = FpgaRecord.Image;
    Bytes algorithm = Images().AlgorithmKind2;
    // The patching is done on copies, so the selected record and the built set keep their
    // unpatched bytes for later connects.
    PrepareKind2Images(fpga, algorithm, FpgaRecord.Version, Profile.Kind2LayoutWord);
    ReopenAfterWait(1888);
    LinkLog("PROGRAM FPGA");
    EraseArea(FpgaAddress, 76);
    ProgramArea(FpgaAddress, fpga, FpgaBlocks * BlockSize);
    LinkLog("PROGRAM ALGO");
    EraseArea(AlgorithmAddress, 8);
    ProgramArea(AlgorithmAddress, algorithm, AlgorithmSize);
    // Both areas are checked after both are programmed; a difference in either latches the link,
    // so EndImageUpdate records nothing.
    VerifyArea("FPGA", FpgaAddress, fpga, FpgaBlocks * BlockSize);
    VerifyArea("ALGO", AlgorithmAddress, algorithm, AlgorithmSize);
    EndImageUpdate(*this, "fpga " + HexDWord(FpgaRecord.Version));
    LinkLog("<--Check FPGA");
}

// The check is the same as on the FPGA path, made against the kind-3 record and the profile's
// kind-3 layout word.
void TPodLink::UpdateKind3Images()
{
    uint32_t version = 0, marker = 0, layout = 0;
    if (ReadFlashWord(Kind3Address, version) && ReadFlashWord(Kind3MarkerAddress, marker) &&
        ReadFlashWord(Kind3LayoutAddress, layout) && version == Kind3Record.Version && marker == AlgorithmMarker &&
        layout == Profile.Kind3LayoutWord)
        return;
    if (LinkFailed)
        return;
    Bytes image = Kind3Record.Image;
    Bytes algorithm = Images().AlgorithmKind3;
    uint32_t w = PrepareKind3Images(image, algorithm, Kind3Record.Version, Profile.Kind3LayoutWord);
    uint32_t length = Kind3Length(image);
    // The range counts the algorithm's blocks past its 12-byte header, the image's blocks, and 42.
    // For the built images, w is 9000 and length is 60000, giving 8 + 58 + 42 = 108.
    UpdateProgressShow(GetMessageText(MsgInitialisingPod, Config.Chinese), int((w - 12) / 1024 + length / 1024 + 42));
    ReopenAfterWait(1888);
    EraseArea(Kind3Address, 32);
    // The programmed span is the image's stated length plus its 12-byte header, rounded up to
    // blocks by ProgramArea.
    ProgramArea(Kind3Address, image, size_t(length) + 12);
    EraseArea(AlgorithmAddress, 8);
    // Only w bytes are passed, so the trailing FF bytes that PrepareKind3Images trimmed lie beyond
    // the span unless they fall inside the last block.
    ProgramArea(AlgorithmAddress, algorithm, w);
    VerifyArea("IMAGE", Kind3Address, image, size_t(length) + 12);
    VerifyArea("ALGO", AlgorithmAddress, algorithm, w);
    EndImageUpdate(*this, "image " + HexDWord(Kind3Record.Version));
}

// Only the version word is compared; both a failed read and a match skip the update.
void TPodLink::UpdateAnalyserImage()
{
    uint32_t version = 0;
    if (!ReadFlashWord(AnalyserVersionAddress, version) || version == AnalyserRecord.Version)
        return;
    // The only caption this update has is Chinese.
    UpdateProgressShow("更新分析功能", 100);
    Bytes image = AnalyserRecord.Image;
    PrepareAnalyserImage(image, AnalyserRecord.Version);
    EraseArea(AnalyserAddress, 33);
    ProgramArea(AnalyserAddress, image, AnalyserBlocks * BlockSize);
    VerifyArea("ANALYSER", AnalyserAddress, image, AnalyserBlocks * BlockSize);
    EndImageUpdate(*this, "analyser " + HexDWord(AnalyserRecord.Version), false);
}

// Closes the port, brings the window forward and hides it, and waits for the pod to restart. It
// then reopens the pod and reads its version and ID, waiting a further 1000 ms only when the open
// succeeds.
void TPodLink::Reconnect(int waitMs, bool clearTargetLost)
{
    CloseCOM();
    if (InitForm) {
        InitForm->BringToFront();
        InitForm->HideWindow();
    }
    WaitForRestart(waitMs);
    if (FindAndOpen(clearTargetLost)) {
        GetVersion(1, 0);
        ReadID(PodID, PodSecond);
        Wait(1000);
    }
}

} // namespace orlo
