#pragma once
// The pod protocol: the one place that names the frame classes, the command
// codes and the reply bytes that the host link and the simulated pod (with
// its target chip) exchange. Both ends use these names; a number that
// appears here appears nowhere else on either side of the wire.
//
// A command frame is: length (the whole frame), class, code, parameters,
// check byte (the bytes sum to 0 mod 256). A buffer-write frame (class
// Buffer) carries the buffer offset in place of the code. Replies are frames
// of the same shape whose second byte is a reply type.
// (The scrambler and the text helpers are in common/PodHelpers.h.)
#include <cstdint>

namespace orlo::podproto {

// ---- frame classes (byte 1 of a command frame) ----
constexpr uint8_t ClassBuffer = 0; // buffer write: offset (2 bytes), count, data
constexpr uint8_t ClassSystem = 1; // the pod's own commands (firmware, flash, options)
constexpr uint8_t ClassTarget = 3; // pod registers, analyser, generator and the monitor in the chip
constexpr uint8_t ClassBulk = 8;   // target commands whose data comes back in bulk frames

// ---- reply types (byte 1 of a reply frame) ----
constexpr uint8_t ReplyBulkFirst = 0, ReplySystem = 2, ReplyTarget = 3, ReplyBulkNext = 6;

// ---- class 1: system commands ----
namespace syscmd {
constexpr uint8_t Version = 1;      // version and handshake (62 bytes)
constexpr uint8_t ReadId = 3;       // serial number
constexpr uint8_t ProgFlash = 7;    // program the buffer into the pod's flash
constexpr uint8_t ReadFlash = 8;    // read the pod's flash
constexpr uint8_t EraseMonitor = 9; // erase the firmware's start marker: restart into the loader
constexpr uint8_t RunMonitor = 10;  // leave the loader
constexpr uint8_t ReadPens = 12;    // the pens' analogue values
constexpr uint8_t WriteOpt = 15;    // the option block
constexpr uint8_t FirmwareBlock = 16; // Vasko pod: a firmware block from the buffer into the pod's RAM
constexpr uint8_t StartPod = 17;      // Vasko pod: start the loaded firmware
// The first reply byte: the code itself, except for ProgFlash.
constexpr uint8_t ProgFlashReply = 2;
} // namespace syscmd

// ---- Vasko pod: FPGA programming through ReadPens (byte 3 the sub-command) ----
namespace fpgacmd {
constexpr uint8_t Instruction = 3;  // load an instruction (byte 4)
constexpr uint8_t ShiftCapture = 4; // shift the buffer's bits through, answer the first bits captured
constexpr uint8_t ShiftData = 5;    // shift a block of configuration bits
constexpr uint8_t Clocks = 6;       // run idle clocks (count in bytes 4-5)
// The instruction whose capture answers the FPGA's identification value.
constexpr uint8_t IdentifyInstruction = 22;
constexpr uint32_t Identity = 0x01299043;
} // namespace fpgacmd

// ---- class 3: pod registers, analyser and generator ----
namespace podcmd {
constexpr uint8_t WritePodReg = 1, ReadPodReg = 2, WriteLAReg = 3, ReadLAReg = 4;
constexpr uint8_t Trigger = 96;        // trigger settings
constexpr uint8_t AnalyserStatus = 97; // capture state and pen values
constexpr uint8_t CaptureBlock = 98;   // 15 captured samples
constexpr uint8_t WGConfig = 99;       // generator settings
constexpr uint8_t WGPosition = 100;    // generator position
constexpr uint8_t WGStore = 101;       // store the buffer into the generator memory
constexpr uint8_t RunTimer = 112;      // the run timer (40 bits)
} // namespace podcmd

// ---- class 3: the Vasko pod's 8051 target commands ----
// WriteIRam extends the pod's set: count, position, bytes; positions from
// 80h are the upper indirect RAM.
namespace vskcmd {
constexpr uint8_t WriteControl = 9, ReadStatus = 10, SetCodeAddress = 64, WriteCodeChunk = 65, WriteXDataChunk = 66,
                  WriteIRam = 67, WriteSFR = 69, SetBreakpoint = 70, ReadXDataChunk = 72, ReadIRam = 74,
                  ReadSFR = 75, ClearCodeRange = 76, Step = 77, Go = 78, ReadStoppedState = 79,
                  WriteStoppedState = 80, ResetTarget = 81, StartHistory = 104, ReadHistoryCount = 105,
                  ReadHistory = 106;
// The reset's reply: byte 0 ResetDone when the target came up, byte 1
// HistoryAvailable when the pod records a trace history.
constexpr uint8_t ResetDone = 0x81, HistoryAvailable = 0xA5;
} // namespace vskcmd

// ---- class 3: the Vasko pod's ARM debug commands ----
namespace armcmd {
constexpr uint8_t IdentifyWord = 0, ConnectDebugPort = 64, ReadTargetIds = 65, ReadDebugUnits = 66, SetRunFlag = 69,
                  ReadResultRegister = 70, WriteCallRegisters = 71, ResetCore = 72, ResetAndRun = 73,
                  ResetEventCounters = 74, ReadMemoryBlock = 80, WriteMemoryBlock = 81, ReadCoreRegisters = 82,
                  WriteCoreRegisters = 83, RunCore = 84, StepCore = 85, ReadDebugStatus = 86, HaltCore = 87,
                  BreakComparators = 88, SaveTargetRam = 89, RestoreTargetRam = 90, ReadFpuRegisters = 91,
                  WriteFpuRegister = 92;
// The first reply byte of a command that reports success ('Z').
constexpr uint8_t Done = 0x5A;
// Class 8, the link test: Mode (byte), Count (16 bits); the pod sends the
// first Count bytes of its buffer back in bulk frames.
constexpr uint8_t TestLinkTransfer = 136;
} // namespace armcmd

// ---- ARM trace capture: class 3 configuration, class 8 data ----
namespace tracecmd {
constexpr uint8_t TracePort = 128;   // SWO port words: high and low byte of U, low byte of F, 0
constexpr uint8_t Comparator = 129;  // DWT comparator: index byte, COMP, MASK, FUNCTION words
constexpr uint8_t TraceEnable = 130; // eight words: DWT_CTRL, TPIU and ITM settings
constexpr uint8_t TraceData = 133;   // class 8: byte count (2 bytes), the bytes in bulk frames
// Bulk frames carry at most this many bytes each; one read at most this many.
constexpr int BulkFramePayload = 253;
constexpr int TraceDataMax = 4096;
} // namespace tracecmd

// Pod registers of WritePodReg and ReadPodReg.
namespace podreg {
constexpr uint8_t RunState = 4;  // read: 1 while the target runs
constexpr uint8_t StartTimeout = 8; // the monitor start's time-out, high byte then low byte
constexpr uint8_t RunTimerReset = 15;
} // namespace podreg

// ---- class 3: monitor commands, passed to the monitor in the target chip ----
namespace moncmd {
constexpr uint8_t Reti = 65, StopB = 66, SetSP = 67, Sfr = 68, ReadIData = 69, WriteIData = 70, ReadXData = 71,
                  WriteXData = 72, WriteXPage = 74, Query = 75, Program = 76, Erase = 77, ResumeBreak = 78,
                  ResumeStop = 79, StopP = 80, HaltRead = 89, Break = 90, RunMode = 91, Start = 92;
// The range of codes served by the monitor's own routines (entry list).
constexpr uint8_t FirstEntryCode = Reti, LastEntryCode = ResumeStop;
// The monitor's acknowledgement, and the first byte of the halt record.
constexpr uint8_t Ack = 0x55, Halted = 0x5A;
} // namespace moncmd

// The 51 handshake bytes that follow Value in the version command.
constexpr int VersionFillerLength = 51;
uint8_t VersionFiller(int index);

// Check byte of a command frame: makes the bytes sum to 0 mod 256.
uint8_t CheckByte(const uint8_t *frame, int countBeforeCheck);

} // namespace orlo::podproto
