/*
 * Holds the analyser's host-side state: the host profile's rules for depth and tick length, the
 * capture records and their view, the analyser and generator settings, and the channel table.
 * TAnalyser reaches the pod only through Pod, and Write and Read do nothing when Pod is null. A
 * capture goes through StartLA, which arms the pod, then ReadCapture, which pulls 60-byte blocks,
 * then DecodeCapture, which turns the pod's ring buffer into records with durations and a trigger
 * index. FitViewToEdges sets the first view. WithThousands and TicksToText format counts and times
 * for the panels.
 */
#include "analyser/core/AnalyserState.h"

#include <algorithm>
#include <cstdlib>

namespace orlo {

const std::array<uint32_t, 8> DefaultChannelColours = {0x0000FF, 0x008080, 0x800080, 0x000080,
                                                       0xFFFFFF, 0xFF0000, 0x00FFFF, 0x008000};

int THostProfile::DepthFor(uint8_t podKind) const
{
    // Each depth returned is a power of two: 4096 on both Vsk hosts, 2048 for pod kind 'D' on Ide,
    // and 1024 for pod kind 3 on Ide or Tessio.
    switch (Host) {
    case AnalyserHost::Vsk51:
    case AnalyserHost::VskArm:
        return 4096;
    case AnalyserHost::Ide:
        if (podKind == 'D')
            return 2048;
        return podKind == 3 ? 1024 : 4096;
    case AnalyserHost::Tessio:
    default:
        return podKind == 3 ? 1024 : 4096;
    }
}

uint32_t THostProfile::LATickNs() const
{
    // Analyser ticks are 10 ns on Ide and VskArm and 5 ns elsewhere.
    return (Host == AnalyserHost::Ide || Host == AnalyserHost::VskArm) ? 10 : 5;
}

uint32_t THostProfile::WGTickNs(uint8_t podKind) const
{
    // Generator ticks are 10 ns only for pod kind 'D' on Ide.
    if (Host == AnalyserHost::Ide && podKind == 'D')
        return 10;
    return 5;
}

// The initial control byte is 0 on Tessio and 0x08 on every other host.
uint8_t THostProfile::InitialControl() const { return Host == AnalyserHost::Tessio ? 0 : 8; }
bool THostProfile::WGInitClearsRecords() const { return Host == AnalyserHost::Ide; }
bool THostProfile::TriggerModeVisible() const { return Host != AnalyserHost::Tessio; }
bool THostProfile::WGAutoVisible() const { return Host != AnalyserHost::Tessio; }

void TChannelGroup::UpdateHeight()
{
    // Rows are 15 pixels: a bus row plus margin, or eight rows spaced by 1.3
    // plus margin (round(8 x 15 x 1.3) + 10). Every group uses these heights,
    // also one whose own row unit was never set.
    constexpr int32_t Unit = 15;
    // Expanded: 25 pixels when collapsed, otherwise (8 x 15 x 13 + 5) / 10 + 10 = 156 + 10 = 166.
    Height = Collapsed ? Unit + 10 : static_cast<int32_t>((8 * Unit * 13 + 5) / 10) + 10;
}

TAnalyser::TAnalyser(THostProfile profile, IAnalyserPod *pod) : Profile(profile), Pod(pod)
{
    // The control bytes come from the profile before InitCapture runs, so every member below
    // starts from the host's values.
    LAControl = Profile.InitialControl();
    WGControl = Profile.InitialControl();
    InitCapture();
    InitChannelTable();
    InitWGPins();
    InitSerialSettings();
}

void TAnalyser::StartUp(TLAKind kind)
{
    LAKind = LAKindOf(kind);
    LARunning = false;
    WGRunning = false;
    // LPPin 0x87 selects pen input 7, with bit 7 set.
    LPPin = 0x87;
    InitCapture();
    if (IsLAKind())
        InitLASettings();
    if (IsWGKind())
        InitWGSettings();
    InitWGPins();
    InitSerialSettings();
    InitChannelTable();
    // The pod kind and control byte are reset last, after the settings inits, so no pod is assumed
    // until a connect sets PodKind.
    PodKind = 0;
    LAControl = Profile.InitialControl();
}

void TAnalyser::Write(uint8_t reg, uint8_t value)
{
    if (Pod)
        Pod->WriteLAReg(reg, value);
}

bool TAnalyser::Read(uint8_t reg, uint8_t &value)
{
    if (Pod)
        return Pod->ReadLAReg(reg, value);
    return false;
}

void TAnalyser::ResetView()
{
    Capture.M0 = 0;
    Capture.M1 = 0;
    Capture.MarkWord = 0;
    Capture.Zoom = 1;
    Capture.WinStart = 0;
}

void TAnalyser::InitCapture()
{
    // Every record within the depth gets value 0 and duration 0x7FFFF. TotalTime is set to the
    // depth itself, not to a sum of durations.
    const int depth = CaptureDepth();
    for (int i = 0; i < depth; ++i) {
        Capture.Records[i].Value = 0;
        Capture.Records[i].Duration = 0x7FFFF;
    }
    Capture.RecordCount = depth;
    Capture.TriggerIndex = -1;
    Capture.TotalTime = depth;
    Capture.TriggerTime = -1;
    Capture.M0 = Capture.M1 = 0;
    Capture.MarkWord = 0;
    Capture.Zoom = 1;
    Capture.Columns = 100;
    Capture.WinStart = 0;
    for (auto &t : Capture.MeasureTexts)
        t.clear();
}

void TAnalyser::InitLASettings()
{
    TickNs = Profile.LATickNs();
    LAControl = Profile.InitialControl();
    // The trigger position is the middle of the depth. For example, depth 4096 gives 2047 =
    // 0x07FF, so Lo is 0xFF and Hi is 0x07.
    const int position = (CaptureDepth() - 1) / 2;
    Trigger = TTriggerSettings{};
    Trigger.PositionLo = static_cast<uint8_t>(position & 0xFF);
    Trigger.PositionHi = static_cast<uint8_t>((position >> 8) & 0xFF);
    LARunning = false;
}

void TAnalyser::InitWGSettings()
{
    TickNs = Profile.WGTickNs(PodKind);
    WGControl = Profile.InitialControl();
    const int depth = WGDepth();
    // The two bytes hold (depth - 1) / 2, since (depth - 1) / 512 equals that value divided by
    // 256. For example, depth 1024 gives Lo 0xFF and Hi 1, which is 511.
    WGLengthLo = static_cast<uint8_t>(((depth - 1) / 2) & 0xFF);
    WGLengthHi = static_cast<uint8_t>((depth - 1) / 512);
    WGRunning = false;
    // Only on Ide: every record becomes value 0 and duration 1, and a single record counts.
    if (Profile.WGInitClearsRecords()) {
        for (auto &r : Capture.Records) {
            r.Value = 0;
            r.Duration = 1;
        }
        Capture.RecordCount = 1;
    }
}

void TAnalyser::InitChannelTable()
{
    // Only group 0 gets named channels and colours. Group 1 only gets its height, and GroupCount
    // stays 0.
    TChannelGroup &g = Channels[0];
    g.Name = "LAPOD";
    for (int n = 0; n < 8; ++n) {
        g.Channels[n].Name = "LAPOD." + std::to_string(n);
        g.Channels[n].Shown = 1;
        g.Channels[n].Colour = DefaultChannelColours[n];
    }
    g.Renamable = 1;
    g.Reserved132 = 0;
    g.Top = 25;
    g.RowUnit = 15;
    g.BusColour = 0x0000FF;
    g.Collapsed = 0;
    g.UpdateHeight();
    Channels[1].UpdateHeight();
    GroupCount = 0;
}

void TAnalyser::InitWGPins()
{
    WGLengthText = "10m";
    WGAuto = 0;
    WGLoop = 1;
    WGPodSel = 0;
    WGOutputMask = 0xFF;
    for (int n = 0; n < 8; ++n) {
        WGPins[n].Script.clear();
        WGPins[n].Name = "WGPOD." + std::to_string(n);
        WGPins[n].Colour = DefaultChannelColours[n];
    }
}

void TAnalyser::StartLA()
{
    LARunning = false;
    // In generator kind nothing is sent; only LARunning is cleared.
    if (IsWGKind())
        return;
    if (Pod)
        Pod->SendTriggerSettings(LAControl, Trigger.Bytes());
    // Bits 0x01 and 0x02 are set and 0x10 is cleared in this first write. For example, 0x08
    // becomes 0x0B.
    LAControl = static_cast<uint8_t>((LAControl | 0x01 | 0x02) & ~0x10);
    Write(4, LAControl);
    // Bit 0x02 is cleared only in the host's copy, so the second write below lacks it. Continuing
    // the example, 0x0B becomes 0x09, then 0x19 is written.
    LAControl &= static_cast<uint8_t>(~0x02);
    if (!IsLAAuto() && Pod)
        Pod->Sleep(200);
    LAControl |= 0x10;
    Write(4, LAControl);
    LARunning = true;
    UpdateRunStopButtons();
}

bool TAnalyser::ReadCapture()
{
    const int depth = CaptureDepth();
    const bool linkUp = Pod && !Pod->LinkFailed();
    // With no pod or a failed link the capture in memory stays and false is returned.
    if (!linkUp) {
        // Nothing can be read: keep the capture we have rather than decode
        // stale read-out buffers as if they were new.
        LARunning = false;
        return false;
    }
    Read(4, LAStatus);
    // Writes LAControl with 0x40 when the pod has not yet reported bit 0x02, then polls at most
    // 100 times for it. It reads on even if the bit never comes.
    if (!(LAStatus & 0x02))
        Write(4, LAControl | 0x40);
    for (int i = 0; i < 100; ++i) {
        Read(4, LAStatus);
        Pod->ReadAnalyserStatus(Status);
        if (LAStatus & 0x02)
            break;
    }
    LARunning = false;
    // Written with bit 0x04 before the blocks are read.
    Write(4, LAControl | 0x04);

    std::vector<uint8_t> values(depth, 0);
    std::vector<uint32_t> stamps(depth, 0);
    int stored = 0;
    std::array<uint8_t, 60> block{};
    // Each block holds 15 samples. Depth 4096 takes 274 blocks, and only the first sample of the
    // last one is used.
    while (stored < depth) {
        // A failed block read or a link lost mid-way leaves the capture as it was and returns
        // false.
        if (!Pod->ReadCaptureBlock(block) || Pod->LinkFailed()) {
            LARunning = false;
            return false;
        }
        for (int j = 0; j < 15 && stored < depth; ++j, ++stored) {
            values[stored] = block[4 * j];
            // The stamp is bytes 1 to 3 of the sample, low byte first.
            stamps[stored] = uint32_t(block[4 * j + 1]) | uint32_t(block[4 * j + 2]) << 8 |
                             uint32_t(block[4 * j + 3]) << 16;
        }
    }
    DecodeCapture(values, stamps, LAStatus, Status.CaptureWritePos);
    CaptureUnsaved = true;
    return true;
}

void TAnalyser::DecodeCapture(const std::vector<uint8_t> &values, const std::vector<uint32_t> &stamps, uint8_t status,
                              uint16_t writePos)
{
    // Depth is limited by both vectors, so a short read-out cannot index past them.
    const int depth = std::min<int>(CaptureDepth(), static_cast<int>(std::min(values.size(), stamps.size())));
    int n, start;
    // Status bit 0x01 means the ring was filled: all depth slots are used, and the oldest is at
    // writePos. Otherwise writePos slots are used, starting at slot 0. With bit 0x02 clear there
    // are no records at all.
    if (status & 0x01) {
        n = depth;
        start = writePos;
    } else {
        n = std::min<int>(writePos, depth);
        start = 0;
    }
    if (!(status & 0x02)) {
        n = 0;
        start = 0;
    }
    // The mask wraps the slot only when depth is a power of two. For example, depth 4096 with
    // writePos 100 maps record 3995 to slot 4095 and record 3996 to slot 0.
    auto at = [&](int k) { return (start + k) & (depth - 1); };
    // Stamps count ticks modulo 80000h; a stamp from the pod with higher bits
    // set is taken modulo the same, so no duration can come out negative.
    auto stamp = [&](int k) { return static_cast<int64_t>(stamps[at(k)] & (StampWrap - 1)); };

    // Every duration is first set to 1, so records past n keep duration 1.
    for (int i = 0; i < depth; ++i)
        Capture.Records[i].Duration = 1;
    Capture.Count = n;
    for (int k = 0; k < n; ++k) {
        Capture.Records[k].Value = values[at(k)];
        int64_t d = 1;
        if (k + 1 < n) {
            const int64_t a = stamp(k), b = stamp(k + 1);
            // Equal stamps count as one full wrap. Otherwise the later stamp is unwrapped; for
            // example, a = 0x7FFF0 and b = 0x10 give 0x10 + 0x80000 - 0x7FFF0 = 0x20. The last
            // record gets duration 1.
            d = a == b ? StampWrap : (a < b ? b - a : b + StampWrap - a);
        }
        Capture.Records[k].Duration = d < 1 ? 1 : d;
    }
    Capture.RecordCount = n;
    const int64_t position = 256 * Trigger.PositionHi + Trigger.PositionLo;
    // Auto mode puts the trigger on the last record. Otherwise it comes from the position: for
    // example, n = 4096 with position 2047 gives 2048.
    Capture.TriggerIndex = IsLAAuto() ? n - 1 : n - position - 1;
    Capture.TotalTime = SumDurations(Capture.RecordCount);
    // The trigger time is the sum of the durations before the trigger index, or 0 when that index
    // is 0 or less.
    Capture.TriggerTime = Capture.TriggerIndex > 0 ? SumDurations(Capture.TriggerIndex) : 0;
    ResetView();
    // The whole of a first capture is mostly the pod's idle time after the
    // signal's last change: its edges would all fall into the first columns.
    if (!EdgesShown)
        EdgesShown = FitViewToEdges();
}

bool TAnalyser::FitViewToEdges()
{
    auto &c = Capture;
    const int64_t n = std::clamp<int64_t>(c.RecordCount, 0, MaxCaptureRecords);
    std::vector<int64_t> edges; // the ticks at which the value changes
    int64_t t = 0;
    // An edge is the start tick of any record whose value differs from the record before.
    for (int64_t k = 0; k < n; ++k) {
        if (k > 0 && c.Records[size_t(k)].Value != c.Records[size_t(k - 1)].Value)
            edges.push_back(t);
        t += c.Records[size_t(k)].Duration;
    }
    // At least two edges are needed for a gap; otherwise the view stays as ResetView left it and
    // false is returned.
    if (edges.size() < 2 || c.Columns <= 0 || c.TotalTime <= 0)
        return false;
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < edges.size(); ++i)
        gaps.push_back(edges[i] - edges[i - 1]);
    const auto middle = gaps.begin() + std::ptrdiff_t(gaps.size() / 2);
    // nth_element picks the median gap, or the upper of the two middle gaps when their number is
    // even. A gap of 0 is taken as 1.
    std::nth_element(gaps.begin(), middle, gaps.end());
    const int64_t gap = std::max<int64_t>(*middle, 1);
    // A gap spans gap * Columns * Zoom / TotalTime columns.
    while (c.Zoom < MaxViewZoom &&
           static_cast<__int128>(gap) * c.Columns * c.Zoom < static_cast<__int128>(EdgeColumns) * c.TotalTime)
        c.Zoom *= 2;
    // The window starts one gap before the first edge. The upper bound keeps a window of TotalTime
    // / Zoom ticks inside the capture; for example, TotalTime 100000 at zoom 8 allows starts up to
    // 87500.
    c.WinStart = std::clamp<int64_t>(edges.front() - gap, 0, c.TotalTime - c.TotalTime / c.Zoom);
    return true;
}

int64_t TAnalyser::SumDurations(int64_t n) const
{
    // The count is clamped to 0..MaxCaptureRecords, so a negative trigger index sums to 0.
    n = std::clamp<int64_t>(n, 0, MaxCaptureRecords);
    int64_t sum = 0;
    for (int64_t i = 0; i < n; ++i)
        sum += Capture.Records[i].Duration;
    return sum;
}

void TAnalyser::StartWG(bool run)
{
    // Bit 0x10 is set only for a run outside auto mode. The control byte is written in every case.
    if (run && !IsWGAuto())
        WGControl |= 0x10;
    Write(4, WGControl);
}

void TAnalyser::StopWG()
{
    WGControl &= static_cast<uint8_t>(~0x10);
    Write(4, WGControl);
}

TAnalyser::ButtonState TAnalyser::UpdateRunStopButtons()
{
    ButtonState s;
    if (IsWGKind()) {
        // In auto mode the buttons stay as a default-constructed ButtonState, and the pod is not
        // read.
        if (IsWGAuto())
            return s;
        Read(4, WGStatus);
        // When the read fails, WGStatus keeps its last value and WGRunning follows that value.
        WGRunning = WGStatus & 0x02;
        s.Stop = WGRunning;
        s.Run = !WGRunning;
        return s;
    }
    if (IsLAAuto())
        return s;
    s.Stop = LARunning;
    s.Run = !LARunning;
    return s;
}

std::string WithThousands(int64_t value)
{
    const bool negative = value < 0;
    // The magnitude of INT64_MIN does not fit an int64_t; go through unsigned.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string s = std::to_string(magnitude);
    // Commas go in at most three times, counted from the right. For example, 1234567 gives
    // "1,234,567" and -1000 gives "-1,000".
    if (s.size() > 3)
        s.insert(s.size() - 3, ",");
    if (s.size() > 7)
        s.insert(s.size() - 7, ",");
    if (s.size() > 11)
        s.insert(s.size() - 11, ",");
    return negative ? "-" + s : s;
}

std::string TAnalyser::TicksToText(int64_t ticks) const
{
    // For example, 2047 ticks at 5 ns give "10,235ns".
    return WithThousands(ticks * static_cast<int64_t>(TickNs)) + "ns";
}

} // namespace orlo
