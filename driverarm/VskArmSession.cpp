// The ARM driver's session: connect with the target identity checks, the
// host's reset, the session end, the closing step of the exports and the
// hand-overs that differ from the 8051 driver.
#include "driverarm/VskArmDriver.h"
#include "driverarm/flash/ArmFlash.h"

#include "common/Platform.h"
#include "common/Prompt.h"
#include "driver51/OptionText.h"
#include "driverarm/ArmMessages.h"
#include "serial/SerialPort.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orlo::driver {

std::string TVskArmDriver::Text(uint16_t number) const { return arm::GetMessageText(number, UseChinese); }

TVskArmDriver::TVskArmDriver(IPortSystem *ports, TLinkTiming timing)
    : TDriverFrame(MaxBreakAddresses), OwnedPorts(ports ? nullptr : std::make_unique<TSystemPorts>()),
      Link(ports ? *ports : *OwnedPorts, TLinkProfile::VskArm(), timing), Pages(PageCount),
      Flash(std::make_unique<TArmFlash>(*this))
{
    UseChinese = SystemLanguageIsChinese();
    Link.Config.Chinese = UseChinese;
    // The analyser windows read this library's table; the generator's
    // blocks go out as one write each.
    Analyser.A.Profile = arm::AnalyserProfile();
    Analyser.Session.LinkPod().BatchedBlocks = true;
    BeforeBox = [this] {
        // The box must not hide behind the analyser window.
        if (AnalyserKind())
            Analyser.Run([this] { Analyser.ShowWindow(true); });
    };
}

void TVskArmDriver::ResetAnalyser()
{
    EnsureForms(); // the analyser window, once the host has a QApplication
    // The logic pen's counters run on from session to session.
    Analyser.TargetReset(LAKindOf(Options.LAKind), UseChinese, false, AnalyserFirstReset, ShowAnalyserAtReset);
}

TVskArmDriver::~TVskArmDriver() { Link.CloseCOM(); }

void TVskArmDriver::CheckSessionEnd()
{
    if (Link.LinkFailed)
        DriverFatal = true;
}

void TVskArmDriver::CloseSession()
{
    Link.CloseCOM();
    Trace.StopTraceSession();
    Trace.Store.DeleteRecordPages();
    FreeMemoryPages();
}

void TVskArmDriver::ClosingStep(bool message, bool writePC)
{
    CheckSessionEnd();
    if (DriverFatal) {
        EndFaultedSession(message, arm::MsgCommunicationError);
    } else if (writePC && HostPCCell) {
        *HostPCCell = RegisterMirror[15];
    }
}

bool TVskArmDriver::CheckTargetIdentity()
{
    int result = ConnectAndStoreIdcode();
    if (result == 0) {
        DriverMessageBox(arm::MsgNoVasko, Text(arm::MsgNoVasko), int(PromptKind::Error), BtnYes);
        return false;
    }
    if (result == -1) {
        DriverMessageBox(arm::MsgNoChip, Text(arm::MsgNoChip), int(PromptKind::Error), BtnYes);
        return false;
    }
    if (!(OptionBits & ArmOptAutoJtag)) {
        if (uint32_t(Idcode) == ChainIdcode0)
            return true;
        DriverMessageBox(arm::MsgIdcodeMismatch, Text(arm::MsgIdcodeMismatch), int(PromptKind::Error), BtnYes);
        return false;
    }
    int row = arm::DpIdcodeIndex(uint32_t(Idcode));
    if (row == 0) {
        DriverMessageBox(arm::MsgUnknownChip, Text(arm::MsgUnknownChip), int(PromptKind::Error), BtnYes);
        return false;
    }
    if (!arm::KnownCpuType(arm::DpIdcodes[size_t(row - 1)].CpuType)) {
        DriverMessageBox(arm::MsgNoArmChip, Text(arm::MsgNoArmChip), int(PromptKind::Error), BtnYes);
        return false;
    }
    return true;
}

uint32_t TVskArmDriver::ConnectSession()
{
    uint32_t result = 0;
    if (!CheckTargetIdentity()) {
        result = 1;
    } else {
        LowestLoaded = 0xFFFFFFFF;
        result = ResetTargetCore(0xFFFFFFFF);
        if (result == 0)
            Trace.StartTraceSession();
    }
    StartBreakpoints();
    if (result == 0) {
        RegisterView();
        ShowAnalyserAtReset = true;
    }
    return result;
}

void TVskArmDriver::ResetSession()
{
    if (DriverFatal || !HostWindow)
        return;
    if (HostRunning) {
        ResetAndRun();
    } else {
        ResetTargetCore(LowestLoaded);
        Trace.ResetRunTimer();
        // The DWT event counters exist on the Cortex-M3 and M4 only.
        if (Options.CoreType == 147 || Options.CoreType == 148)
            ResetEventCounters();
        Trace.TraceStart();
        if (Trace.Window.PageRequest)
            Trace.Window.PageRequest();
    }
    ResetAnalyser();
    if (Trace.TracerWindowAvailable && Trace.Window.Show)
        Trace.Window.Show();
    if (SessionRecord) {
        uint32_t mode = uint32_t(SessionRecord[hsModeBits]) | 0x80;
        mode = (RegisterMirror[16] & 0x01000000) ? (mode | 0x40) : (mode & ~0x40u);
        SessionRecord[hsModeBits] = mode;
    }
}

uint32_t TVskArmDriver::AG_Init(uint32_t code, void *argument)
{
    uint8_t high = uint8_t(code >> 8), low = uint8_t(code);
    uint32_t result = 0;
    const bool endedBefore = DriverFatal;
    switch (high) {
    case 0x01:
        DriverFatal = false;
        Features = {};
        Features[1] = Features[7] = Features[12] = true;
        Link.ResetLinkLatch();
        result = ConnectSession();
        ConnectFailed = result != 0;
        break;
    case 0x02:
        result = Feature(low) ? 1 : 0;
        break;
    case 0x03:
        if (low == 18) {
            HandOver(low, argument);
            if (Callback)
                SessionRecord = static_cast<THostSlot *>(Callback(hcSessionInfo, nullptr));
        } else if (low == 20) {
            // Nothing reaches flash without a connected target: the
            // connect's failure answers for the download.
            result = ConnectFailed || DriverFatal ? 1 : Flash->DownloadRequest();
        } else if (low == 34) {
            Link.ResetLinkLatch();
        } else {
            HandOver(low, argument);
        }
        break;
    case 0x04:
        if (low == 12) {
            EndBreakpoints();
            DriverFatal = true;
            CloseSession();
        } else if (low == 13) {
            ResetSession();
        } else if (low == 16 || low == 17) {
            BreakAddrList.clear();
        } else if (low == 21) {
            Link.ResetLinkLatch();
        } else if (low == 24) {
            AdjustHostRecord(static_cast<THostSlot *>(argument));
        }
        break;
    default:
        break;
    }
    // Ending the session runs the step too: its shutdown notice tells the
    // host that the link is closed. A session that the pod's loss ended in
    // this call (a download among them) says so.
    ClosingStep(!endedBefore && high != 0x01 && code != 0x040C && Link.LinkFailed);
    return result;
}

void TVskArmDriver::AdjustHostRecord(THostSlot *record)
{
    if (!record)
        return;
    switch (SlotU32(record, 1)) {
    case 5:
    case 6:
        SetSlot(record, 3, 32);
        [[fallthrough]];
    case 2:
        SetSlot(record, 0, SlotU32(record, 0) | 4);
        SetSlot(record, 8, SlotU32(record, 8) & ~1u);
        break;
    default:
        break;
    }
}

void TVskArmDriver::SetSettingsDialog(TSettingsDialog dialog)
{
    TSettingsDialogHook<TVskArmDriver>::Set(std::move(dialog));
}

void TVskArmDriver::ApplyOptions()
{
    OptionBits = Options.O;
    ChainIdcode0 = Options.ChainDevices[0].Idcode;
    PowerOutput = int(Options.PowerOutput & 7);
    // The trace session works from its own copy of the trace items.
    CopyTraceOptions(Trace.Options, Options);
}

void TVskArmDriver::ParseSettings(int mode, const std::string &projectPath, const std::string &pathText,
                                  const std::string &optionText)
{
    LastParse = arm::ParseDriverOptions(Options, mode, projectPath, pathText.c_str(), optionText.c_str());
    Trace.Options.HostFolder = driver::CutLastPathComponent(driver::CutLastPathComponent(pathText));
    if (!LastParse.Project.Error.empty())
        std::fprintf(stderr, "VSK_ARM: project settings not used: %s\n", LastParse.Project.Error.c_str());
    ApplyOptions();
}

uint32_t TVskArmDriver::EnumUvARM7(uint8_t *record, uint32_t code)
{
    if (code != 2 || !record)
        return 0;
    auto text = [&](int at, int next) {
        return BoundedText(reinterpret_cast<const char *>(record + at), size_t(next - at - 1));
    };
    ParseSettings(1, text(UE_PROJECT_PATH, UE_RECORD_SIZE), text(UE_PATH_TEXT, UE_OPTION_TEXT),
                  text(UE_OPTION_TEXT, UE_PROJECT_PATH));
    return 7;
}

uint32_t TVskArmDriver::DllUv3Cap(uint32_t code, THostSlot *record)
{
    if (uint32_t answer; CapabilityAnswered(code, record, 7, answer))
        return answer;
    char *optionBuffer = reinterpret_cast<char *>(record[ucOptionText]);
    ParseSettings(0, BoundedText(reinterpret_cast<const char *>(record[ucProjectPath]), 1023),
                  BoundedText(reinterpret_cast<const char *>(record[ucPathText]), 1023),
                  BoundedText(optionBuffer, OptionTextLimit));
    const arm::TDriverOptions copy = Options;
    ConnectAndStoreIdcode();
    bool accepted = SettingsAccepted(arm::MsgDriverSetup, Text(arm::MsgDriverSetup),
                                     [&] { return TSettingsDialogHook<TVskArmDriver>::Run(*this); });
    if (accepted) {
        arm::ClampOptions(Options);
        if (optionBuffer)
            arm::WriteDriverOptions(Options, optionBuffer);
    } else {
        Options = copy;
    }
    Link.CloseCOM();
    ApplyOptions();
    return accepted ? 1 : 0;
}

TVskArmDriver &VskArmDriver()
{
    // The library's one driver: the library is its own program here and
    // reads the link's timing from the environment as a program's main does.
    static TVskArmDriver driver(nullptr, LinkTimingFromEnvironment());
    return driver;
}

} // namespace orlo::driver
