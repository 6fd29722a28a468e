#pragma once
// The monitor command set: the class 3 commands that the pod passes to the
// monitor program in the target chip. Each command names the monitor routine
// that serves it by its entry address (from the monitor image's entry list);
// SFRs are reached through the monitor's 3-byte stubs.
//
// A command does nothing while TargetLost or LinkFailed is set or the
// simulator is selected (StopMonitorP, BreakRequest and StartMonitor test
// only LinkFailed and the simulator). A missing acknowledgement sets
// TargetLost. Each command holds LinkLock for its whole exchange.
#include "link/monitor/MonitorImage.h"
#include "podproto/HaltRecord.h"
#include "podproto/PodProtocol.h"

#include <cstdint>
#include <vector>

namespace orlo {

class TPodLink;
class TMemoryImages;

// Command codes (named in the protocol header).
namespace moncmd = podproto::moncmd;

class TMonitorLink {
public:
    TMonitorLink(TPodLink &link, TMonitorImage &image, TMemoryImages &images);

    TPodLink &Link;
    TMonitorImage &Image;   // entries, stubs and the project options
    TMemoryImages &Images;  // DataImage, UpperIData, XDataImage

    THaltState HaltState;
    uint8_t FreqClass = 128;

    // The pod of the link's configuration.
    TPodFamily Pod() const;
    bool Simulator() const;

    void MonitorReti();
    void StopMonitorB();
    void SetTargetSP(uint8_t value);
    // Reading: value := the SFR; nothing is sent (false) when the SFR has no
    // stub for the direction. A missing acknowledgement sets TargetLost.
    bool AccessSfr(bool write, uint8_t sfr, uint8_t &value);
    // Count <= 32 bytes; the bytes go to / come from DataImage (below 80h) or
    // UpperIData (80h and up) by their own address and are marked valid.
    void ReadIDataBlock(uint8_t address, uint8_t count);
    void WriteIDataBlock(uint8_t address, uint8_t count);
    void ReadXDataBlock(uint16_t address, uint8_t count);
    void WriteXDataBlock(uint16_t address, uint8_t count);
    // XDATA at (P2 latch * 256 + offset), the write of MOVX through R0/R1.
    void WriteXDataPage(uint8_t offset, uint8_t count);
    // Count bytes of the chip's flash from address; false (reply empty) when
    // the command was skipped or the pod sent fewer bytes.
    bool QueryMonitor(uint16_t address, uint8_t count, std::vector<uint8_t> &reply);
    // Both return true when the chip acknowledged the command; false when
    // it was skipped (link down, simulator, a count outside 1-32) or not
    // acknowledged (TargetLost set). Code is the 64 KB code image the piece
    // is taken from (at address, wrapping at FFFFh).
    bool ProgramCodeBlock(uint16_t address, uint8_t count, const uint8_t *code);
    bool EraseCodeSector(uint16_t address);
    void ResumeAtBreak();
    void ResumeAtStop();
    void StopMonitorP();
    bool ReadHaltState();
    void BreakRequest();
    void SetRunMode(uint8_t flag);
    // True when the monitor started and its halt record was read (and with
    // the simulator, which has none); false when the link is down or the
    // chip did not answer.
    bool StartMonitor(uint8_t a, uint8_t b);

    // SFR access by address through the images.
    void ReadSfr(uint8_t sfr);
    void WriteSfr(uint8_t sfr);
    // Monitor time-out by the project's crystal index (written back clipped).
    uint16_t MonitorTimeout();

private:
    bool Guard() const;
    bool LinkGuard() const;
    // Fills the frame head: L, class 3, code and the entry address, with the
    // parameter bytes cleared.
    void Head(uint8_t length, uint8_t code);
    bool Exchange(int timeoutMs);
    bool Acknowledged() const;
    // Sends a resume command; true when the exchange went through, with
    // acknowledged telling whether the monitor acknowledged it. The reply is
    // read under the same hold of LinkLock as the exchange: once the lock is
    // free another thread's command (the analyser's poll) may overwrite it.
    bool Resume(uint8_t code, bool &acknowledged);
    uint8_t *IDataCell(uint8_t address);
};

} // namespace orlo
