/*
 * Assembles the 64 KB flash picture of the debug monitor from the chip's monitor record and the
 * project options, and keeps the values the command layer reads from it. BuildMonitorImage parses
 * the record, settles the pin and interrupt options through PrepareDebugPin, lays down the reset
 * and debug-vector jumps, copies the monitor code, applies the pin and port-mode patches and lays
 * out the entry list and SFR stubs. MonitorFileBytes rebuilds the picture, adds the clock patches
 * and cuts out the file's bytes; WriteMonitorFile writes them to an absolute path.
 */
#include "link/monitor/MonitorImage.h"

#include "common/AtomicFile.h"
#include "common/Platform.h"
#include "common/Reasons.h"
#include "mcs51/Sfr.h"

#include <algorithm>
#include <cctype>

namespace orlo {

// ------------------------------------------------------------ the builder

TMonitorImage::TMonitorImage() : MonitorBuild(FlashSize, 0xFF) {}

uint16_t TMonitorImage::EntryOf(uint8_t code) const
{
    // Command codes start at 64: code 70 gives MonitorEntry[6]. A code below 64, or past the
    // record's entry count, gives 0.
    int n = int(code) - 64;
    return n >= 0 && n < MonitorEntryCount ? MonitorEntry[size_t(n)] : 0;
}

uint16_t TMonitorImage::DebugPinVector() const
{
    if (!Settings)
        return 0;
    // FindPinByBit gives a 1-based index into DebugPins, or 0 when the bit is no known pin.
    int pin = FindPinByBit(Settings->PinSelect);
    if (pin == 0)
        return 0;
    const TDebugPin &p = DebugPins()[size_t(pin) - 1];
    return orlo::DebugPinVector(p, Pod);
}

void TMonitorImage::PrepareDebugPin()
{
    if (!Settings)
        return;
    // An unknown pin is replaced by the pod's default and written back to the project options.
    if (FindPinByBit(Settings->PinSelect) == 0)
        Settings->PinSelect = DefaultDebugPin(Pod);
    DebugPin = Settings->PinSelect;
    // A pin without a vector cannot use an interrupt, so both interrupt options are cleared in the
    // project options.
    if (!DebugPinHasVector()) {
        Settings->UseInt = 0;
        Settings->EnableInt = 0;
    }
    DebugVector = DebugPinVector();
    // NoDebugVector is the inverse of UseInt, and AutoEnableInt can be set only when UseInt is.
    if (Settings->UseInt) {
        NoDebugVector = 0;
        AutoEnableInt = Settings->EnableInt ? 1 : 0;
    } else {
        NoDebugVector = 1;
        AutoEnableInt = 0;
    }
}

void TMonitorImage::PatchPortMode(uint16_t p, uint8_t pin)
{
    // Only the STC8C/H/G monitor sets its pin's port mode.
    if (!Settings || !ChipOfFamily(Settings->ChipIndex, TPodFamily::Head8CHG))
        return;
    uint8_t reg = 0;
    // The port's M1 register is chosen by the SFR byte that holds the pin's bit. Any other byte
    // leaves the picture untouched.
    switch (BitByteAddress(pin)) {
    case sfr::P0: reg = sfr::P0M1; break;
    case sfr::P1: reg = sfr::P1M1; break;
    case sfr::P2: reg = sfr::P2M1; break;
    case sfr::P3: reg = sfr::P3M1; break;
    case sfr::P4: reg = sfr::P4M1; break;
    case sfr::P5: reg = sfr::P5M1; break;
    case sfr::P6: reg = sfr::P6M1; break;
    case sfr::P7: reg = sfr::P7M1; break;
    default: return;
    }
    MonitorBuild[uint16_t(p + 3)] = reg;
    // The mask clears only the pin's bit: with pin & 7 = 3 it is F7h.
    MonitorBuild[uint16_t(p + 4)] = uint8_t(0xFF ^ (1u << (pin & 7)));
}

bool TMonitorImage::BuildMonitorImage(std::string *error)
{
    if (!Settings) {
        if (error)
            *error = "no project options";
        return false;
    }
    const TMonitorRecord &record = RecordOverride ? *RecordOverride : MonitorRecordOf(Settings->ChipIndex);
    TMonitorRecordFields f;
    if (!ParseMonitorRecord(record, f, error))
        return false;
    PrepareDebugPin();
    MonitorStart = f.MonitorStart;
    MonitorEnd = f.MonitorEnd;
    BreakEntry = f.BreakEntry;

    // Refilling with FFh on every build keeps the patches of an earlier build from lingering.
    std::fill(MonitorBuild.begin(), MonitorBuild.end(), 0xFF);
    // put wraps addresses at 64 KB.
    auto put = [&](uint32_t at, uint8_t v) { MonitorBuild[at & 0xFFFF] = v; };
    // The byte 02h is the 8051 LJMP opcode, and its target follows high byte first.
    put(0, 0x02);
    put(1, uint8_t(MonitorStart >> 8));
    put(2, uint8_t(MonitorStart));
    if (!NoDebugVector) {
        put(DebugVector, 0x02);
        put(DebugVector + 1u, uint8_t(BreakEntry >> 8));
        put(DebugVector + 2u, uint8_t(BreakEntry));
    }
    // When MonitorEnd is below MonitorStart, no monitor code is copied.
    if (MonitorEnd >= MonitorStart)
        std::copy_n(record.begin() + long(f.CodeOffset), MonitorEnd - MonitorStart + 1,
                    MonitorBuild.begin() + long(MonitorStart));

    for (uint16_t a : f.PinPatches)
        put(a, DebugPin);
    // The port-mode patch follows the third pin site; a record with fewer
    // sites has no such place, and the patch would land in the vectors.
    if (f.PinPatches.size() >= 3)
        PatchPortMode(f.PinPatches[2], DebugPin);

    ClockPatchA = f.ClockPatchA;
    ClockPatchB = f.ClockPatchB;
    ClockPatchC = f.ClockPatchC;

    if (NoDebugVector && DebugVector == 0) {
        for (uint16_t a : f.VectorLess) {
            if (a == MonitorStart) {
                if (DebugPin == 0xC4)
                    put(a + 2u, 0x10);
                else if (DebugPin == 0xC5)
                    put(a + 2u, 0x20);
            } else {
                // Every vector-less site other than the monitor's start gets three zero bytes.
                put(a, 0);
                put(a + 1u, 0);
                put(a + 2u, 0);
            }
        }
    }

    MonitorEntry.fill(0);
    MonitorEntryCount = int(f.Entries.size());
    std::copy(f.Entries.begin(), f.Entries.end(), MonitorEntry.begin());
    StubBase = f.StubBase;
    SfrAccessMap = f.SfrAccessMap;
    uint16_t s = StubBase;
    // Stubs are 3 bytes each and laid out in SFR order, read before write. With map[0] = 3 and
    // map[1] = 1, ReadStub[0] = base, WriteStub[0] = base + 3 and ReadStub[1] = base + 6.
    for (size_t i = 0; i < 128; ++i) {
        ReadStub[i] = WriteStub[i] = 0;
        if (SfrAccessMap[i] & 1) {
            ReadStub[i] = s;
            s = uint16_t(s + 3);
        }
        if (SfrAccessMap[i] & 2) {
            WriteStub[i] = s;
            s = uint16_t(s + 3);
        }
    }
    return true;
}

uint32_t TMonitorImage::MonitorClockKHz() const
{
    uint8_t index = ClipCrystalIndex(Pod, Settings ? Settings->CrystalIndex : 0);
    // Without project options, crystal index 0 (clipped) is used.
    return CrystalList(Pod)[index] / 1000;
}

uint8_t TMonitorImage::MonitorClassByte() const
{
    uint32_t kHz = MonitorClockKHz();
    // The HEAD-8C/H/G monitor holds the clock in whole MHz, rounded once.
    if (Pod == TPodFamily::Head8CHG)
        return uint8_t((kHz + 500) / 1000);
    return FrequencyClass(kHz);
}

std::vector<uint8_t> TMonitorImage::MonitorFileBytes(std::string *error)
{
    if (!BuildMonitorImage(error))
        return {};
    // This check keeps MonitorEnd - 7 below from wrapping for the pods whose file stops short.
    if (!IsStc12Family(Pod) && MonitorEnd < 7) {
        if (error)
            *error = "monitor record: the monitor ends below 0007h, its file would hold nothing";
        return {};
    }
    uint32_t kHz = MonitorClockKHz();
    auto put = [&](uint32_t at, uint8_t v) { MonitorBuild[at & 0xFFFF] = v; };
    // The clock in kHz is stored high byte first, at fixed distances back from MonitorEnd.
    put(MonitorEnd - TrailerClockBack, uint8_t(kHz >> 8));
    put(MonitorEnd - TrailerClockBack + 1, uint8_t(kHz));
    put(MonitorEnd - TrailerClassBack, MonitorClassByte());
    put(ClockPatchA, 0xFF);
    uint8_t b, c;
    // For example, 11059 kHz gives b = 90 and c = 45, and 33000 kHz gives 240 and 120.
    if (kHz < 1000)
        b = 60, c = 30;
    else if (kHz < 12000)
        b = 90, c = 45;
    else if (kHz < 20000)
        b = 120, c = 60;
    else if (kHz < 30000)
        b = 180, c = 90;
    else
        b = 240, c = 120;
    put(ClockPatchB, b);
    put(ClockPatchC, c);
    // MonitorEnd stays as built: the HEAD-12 file holds the whole monitor,
    // the others' files stop seven bytes short of its end.
    size_t last = IsStc12Family(Pod) ? MonitorEnd : MonitorEnd - 7;
    return {MonitorBuild.begin(), MonitorBuild.begin() + long(last) + 1};
}

bool TMonitorImage::WriteMonitorFile(const std::filesystem::path &path, std::string *error)
{
    // Never a name of the working folder.
    if (!path.is_absolute()) {
        if (error)
            *error = ReasonText("no folder of this user's own");
        return false;
    }
    std::vector<uint8_t> bytes = MonitorFileBytes(error);
    if (bytes.empty())
        return false;
    std::error_code ec;
    // An error here is ignored; WriteGeneratedFile reports the failure if the folder is missing.
    std::filesystem::create_directories(path.parent_path(), ec);
    return WriteGeneratedFile(path, bytes, error, TFileFlush::Durable);
}

std::filesystem::path TMonitorImage::MonitorFilePath()
{
    const std::filesystem::path data = UserDataDir();
    // An empty path means no per-user data folder was found.
    return data.empty() ? std::filesystem::path() : data / "HDMON.BIN";
}

} // namespace orlo
