#pragma once
// The logic analyser and signal generator state shared by Tessio, the IDE and
// the driver libraries. The differences between those hosts are gathered in
// THostProfile; everything else is the same code.
#include "analyser/core/AnalyserPod.h"
#include "common/DesktopSettings.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orlo {

constexpr int MaxCaptureRecords = 4096;
// Time stamps of the pod count modulo this; no record or step lasts longer.
constexpr int64_t StampWrap = 0x80000;
// The zoom goes no higher (zoom in and the zoom box stop doubling there).
constexpr int64_t MaxViewZoom = int64_t(1) << 56;

enum class AnalyserHost { Tessio, Ide, Vsk51, VskArm };

struct THostProfile {
    AnalyserHost Host = AnalyserHost::Tessio;
    // Capture depth for a pod kind; the IDE has 2048 for pod kind 'D'.
    int DepthFor(uint8_t podKind) const;
    uint32_t LATickNs() const;                 // InitLASettings' tick
    uint32_t WGTickNs(uint8_t podKind) const;  // InitWGSettings' tick
    uint8_t InitialControl() const;            // LAControl and WGControl at start
    bool WGInitClearsRecords() const;          // the IDE's InitWGSettings
    bool TriggerModeVisible() const;           // all hosts but Tessio
    bool WGAutoVisible() const;                // all hosts but Tessio
    // A host with a table of its own (VSK_ARM) looks the windows' numbers
    // up there.
    std::string (*Texts)(uint16_t number, bool chinese) = nullptr;

    static THostProfile For(AnalyserHost host)
    {
        THostProfile p;
        p.Host = host;
        return p;
    }
};

struct TCaptureRecord {
    uint32_t Value = 0;
    uint32_t Reserved = 0;
    int64_t Duration = 0;
};

struct TCaptureBuffer {
    int32_t Count = 0;
    std::array<TCaptureRecord, MaxCaptureRecords> Records{};
    std::array<TCaptureRecord, MaxCaptureRecords> Work{};
    int64_t RecordCount = 0;
    int64_t TriggerIndex = -1;
    int64_t TotalTime = 0;
    int64_t TriggerTime = -1;
    int64_t M0 = 0, M1 = 0;
    uint32_t MarkWord = 0;
    int64_t Zoom = 1;
    int32_t Columns = 100;
    int64_t WinStart = 0;
    std::array<std::string, 4> MeasureTexts;
};

// The eight bytes that follow LAControl in the analyser configuration.
struct TTriggerSettings {
    uint8_t EnableMask = 0xFF;
    uint8_t LevelValues = 0;
    uint8_t LevelMask = 0;
    uint8_t EdgeMask = 0;
    uint8_t CounterLo = 0;
    uint8_t CounterHi = 0;
    uint8_t PositionLo = 0;
    uint8_t PositionHi = 0;
    std::array<uint8_t, 8> Bytes() const
    {
        return {EnableMask, LevelValues, LevelMask, EdgeMask, CounterLo, CounterHi, PositionLo, PositionHi};
    }
};

struct TChannelEntry {
    std::string Name; // at most 10 bytes
    uint8_t Shown = 0;
    uint32_t Colour = 0; // 0x00BBGGRR
};

struct TChannelGroup {
    std::array<TChannelEntry, 8> Channels;
    uint8_t Collapsed = 0;
    uint8_t Renamable = 0;
    uint16_t Reserved130 = 0;
    uint32_t Reserved132 = 0;
    int32_t Top = 0;
    int32_t Height = 0;
    int32_t RowUnit = 0;
    std::string Name; // at most 10 bytes
    uint8_t Reserved159 = 0;
    uint32_t BusColour = 0;
    // Height from Collapsed and RowUnit.
    void UpdateHeight();
};

struct TWGPin {
    std::string Script; // at most 255 bytes
    std::string Name;   // at most 10 bytes
    uint8_t Reserved = 0;
    uint32_t Colour = 0;
};

struct TWGSegmentList {
    std::vector<uint8_t> Level;
    std::vector<int64_t> Duration;
    int64_t LastIndex = -1;
    int64_t Accumulated = 0;
    void Clear()
    {
        Level.clear();
        Duration.clear();
        LastIndex = -1;
        Accumulated = 0;
    }
};

struct TSerialSettings {
    std::string BaudText = "9600";
    uint32_t BitTimeNs = 104166;
    uint8_t EightBits = 1;
    uint8_t Parity = 0;
    uint8_t StopBits = 0;
};

// Default colours of channels and pins 0..7 (0x00BBGGRR).
extern const std::array<uint32_t, 8> DefaultChannelColours;

// The analyser and generator state of one program.
class TAnalyser {
public:
    explicit TAnalyser(THostProfile profile = {}, IAnalyserPod *pod = nullptr);

    THostProfile Profile;
    IAnalyserPod *Pod = nullptr; // not owned; may be null (nothing is sent)

    TLAKind LAKind = TLAKind::Timer; // the kind in effect (LAKindOf)
    uint8_t PodKind = 0;
    bool UseChinese = false;
    uint32_t TickNs = 5;

    uint8_t LAControl = 0, LAStatus = 0, WGControl = 0, WGStatus = 0;
    TTriggerSettings Trigger;
    std::array<TChannelGroup, 2> Channels;
    uint8_t GroupCount = 0;
    TCaptureBuffer Capture;
    uint8_t LPPin = 0x87;
    bool LARunning = false, WGRunning = false;
    TAnalyserStatus Status;

    // Generator.
    std::array<TWGPin, 8> WGPins;
    std::array<TWGSegmentList, 8> Segments;
    uint8_t WGAuto = 0, WGLoop = 1, WGPodSel = 0, WGOutputMask = 0xFF;
    std::string WGLengthText = "10m";
    int64_t WGLengthTicks = 0;
    uint8_t WGLengthLo = 0, WGLengthHi = 0;
    uint32_t StepCount = 0;
    int64_t WGPosition = 0;
    TWGPositionReply WGReply;
    TSerialSettings Serial;

    bool IsLAKind() const { return orlo::IsLAKind(LAKind); }
    bool IsWGKind() const { return orlo::IsWGKind(LAKind); }
    bool IsLAAuto() const { return LAControl & 0x08; }
    bool IsWGAuto() const { return WGControl & 0x08; }
    int CaptureDepth() const { return Profile.DepthFor(PodKind); }
    int WGDepth() const { return Profile.DepthFor(PodKind); }

    void InitCapture();
    void ResetView();
    // A capture's edges told apart: the smallest zoom (a power of two) at
    // which the typical time between two edges (the median) spans
    // EdgeColumns columns, the window starting one such time before the
    // first edge. False (the view unchanged) for fewer than two edges.
    static constexpr int EdgeColumns = 4;
    bool FitViewToEdges();
    // A capture with edges has been shown since the program started: the
    // read-outs until then are shown with their edges told apart
    // (FitViewToEdges); later ones from the whole capture, as Zoom all.
    bool EdgesShown = false;
    void InitLASettings();
    void InitWGSettings();
    void InitChannelTable();
    void InitWGPins();
    void InitSerialSettings() { Serial = TSerialSettings{}; }
    // The start-up of a program of the given kind.
    void StartUp(TLAKind kind);

    // Capture control.
    void StartLA();
    // Ends the capture and reads it out. Returns false when the read-out did
    // not happen (link down): the previous capture is kept then.
    bool ReadCapture();
    // A capture was read out and not saved to a file since (the window
    // that saves or replaces it clears this).
    bool CaptureUnsaved = false;
    // The generator's settings (pin scripts and names, length, options,
    // serial frame) were changed and not saved to a file since (the window
    // that changes, saves or replaces them sets and clears this).
    bool GeneratorUnsaved = false;
    void StartWG(bool run);
    void StopWG();

    // Decodes a read-out: raw samples in pod memory order (depth of them),
    // the status byte and the write position. Used by ReadCapture.
    void DecodeCapture(const std::vector<uint8_t> &values, const std::vector<uint32_t> &stamps, uint8_t status,
                       uint16_t writePos);

    // Run and stop buttons: which are enabled.
    struct ButtonState {
        bool Run = false;
        bool Stop = false;
    };
    ButtonState UpdateRunStopButtons();

    // Sum of the durations of the first n records (n clamped to the buffer).
    int64_t SumDurations(int64_t n) const;

    std::string TicksToText(int64_t ticks) const;

private:
    void Write(uint8_t reg, uint8_t value);
    bool Read(uint8_t reg, uint8_t &value);
};

// Decimal text with "," before each group of three digits (at most three
// separators); the sign, if any, goes before the digits.
std::string WithThousands(int64_t value);

} // namespace orlo
