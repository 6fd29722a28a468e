#pragma once
// The IDE's program-wide settings record. It heads the layout file and every
// desktop file, 548 bytes, little-endian, serialised field by field.
#include "common/Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orlo {

// The Header that identifies a desktop file (39 characters, the last 1Ah).
inline constexpr std::string_view DesktopHeader = "Desktop file for ORLO PX2 version 1.00\x1A";

// The extra function the pod serves beside the debugger (LAKind): the one
// type for the desktop file's word, the analyser's state, the pod link's
// configuration and the drivers' options. A stored value is kept as it was
// read (the files stay byte for byte); LAKindOf gives the kind in effect.
enum class TLAKind : uint16_t { Timer = 0, Tracer = 1, Analyser = 2, Generator = 3 };
constexpr int LAKindCount = 4;
// The kind a stored value selects: a value above 3 is the timer.
constexpr TLAKind LAKindOf(unsigned stored) { return stored <= 3 ? TLAKind(stored) : TLAKind::Timer; }
constexpr TLAKind LAKindOf(TLAKind stored) { return LAKindOf(unsigned(stored)); }
// The logic analyser, respectively the signal generator; both have windows.
constexpr bool IsLAKind(TLAKind k) { return k == TLAKind::Analyser; }
constexpr bool IsWGKind(TLAKind k) { return k == TLAKind::Generator; }
constexpr bool IsAnalyserKind(TLAKind k) { return IsLAKind(k) || IsWGKind(k); }
// The image of the kind's tool-bar button (the kind in effect).
constexpr int LAKindImage(TLAKind k)
{
    constexpr int images[LAKindCount] = {1, 4, 9, 10};
    return images[size_t(LAKindOf(k))];
}

struct TDesktopSettings {
    static constexpr size_t Size = 548;
    static constexpr size_t TextCapacity = 255; // Header and ProjectPath, in bytes

    // Field offsets in the stored record.
    static constexpr size_t OffHeader = 0;
    static constexpr size_t OffProjectPath = 256;
    static constexpr size_t OffUnused512 = 512;
    static constexpr size_t OffUnused516 = 516;
    static constexpr size_t OffUnused520 = 520;
    static constexpr size_t OffSimulator = 524;
    static constexpr size_t OffTraceDepth = 528;
    static constexpr size_t OffUnused532 = 532;
    static constexpr size_t OffLAKind = 544;
    static constexpr size_t OffChinese = 546;

    std::string Header;      // UTF-8
    std::string ProjectPath; // UTF-8; the project open when the record was written
    // Fields the files carry that nothing reads; kept as read.
    int32_t Unused512 = 0;
    int32_t Unused516 = 0;
    int32_t Unused520 = 0;
    uint8_t Simulator = 0; // non-zero: programs run on the simulator
    int32_t TraceDepth = 0;
    std::array<uint16_t, 6> Unused532{};
    TLAKind LAKind = TLAKind::Timer; // as stored; LAKindOf gives the kind in effect
    uint8_t Chinese = 0; // non-zero: Chinese user interface

    // Whether Header is the desktop file's constant (length and characters).
    bool HasDesktopHeader() const { return Header == DesktopHeader; }

    // The 548 stored bytes; padding is written as zeros. A Header longer
    // than its slot is cut on a character boundary; a ProjectPath longer
    // than its slot is written empty, never cut (a cut path names another
    // file).
    Bytes Serialise() const;
    // Reads the first 548 bytes of data. Fewer bytes are refused (false, the
    // record unchanged). Texts that are not UTF-8 are decoded as GBK.
    bool Deserialise(const uint8_t *data, size_t size);
    bool Deserialise(const Bytes &data) { return Deserialise(data.data(), data.size()); }
};

} // namespace orlo
