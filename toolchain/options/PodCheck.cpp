/*
 * Prepares the pod for a monitor download. It copies the project's pod, voltage, crystal, power
 * and power-down settings into the link's configuration, connects, and writes the monitor file. It
 * then sends the pod its options, reads its version and closes the port so that an outside
 * programming tool can use it. The result carries the port name and a closure that opens the link
 * again. MonitorDownloadSteps builds the text shown to the user between closing the port and
 * reconnecting.
 */
#include "toolchain/options/PodCheck.h"

#include "link/monitor/MonitorImage.h"
#include "link/pod/PodLink.h"

namespace orlo {

// settings is taken by value, and image.Settings points at this local copy, so the monitor image
// reads it only while this call runs.
TPodCheckResult RunMonitorDownload(TPodLink &link, TProjectSettings settings, const std::filesystem::path &monitorFile)
{
    TPodCheckResult r;
    link.Config.PodIndex = settings.PodIndex;
    link.Config.VoltageIndex = settings.VoltageIndex;
    link.Config.CrystalIndex = settings.CrystalIndex;
    link.Config.PowerFlags = settings.PowerFlags;
    link.Config.PowerDownDelayIndex = settings.PowerDownDelayIndex;
    link.QuickConnect();
    // Both flags are cleared after the quick connect, so a failure there does not carry over into
    // the later steps or into the reconnect's LinkFailed test.
    link.LinkFailed = false;
    link.TargetLost = false;

    TMonitorImage image;
    image.Settings = &settings;
    image.Pod = PodFamilyOf(settings.PodIndex);
    r.MonitorFile = monitorFile;
    // When the file cannot be written, the result returns with Error filled and PortName empty,
    // and nothing has been sent to the pod.
    if (!image.WriteMonitorFile(monitorFile, &r.Error))
        return r;

    link.ComputePodOptions();
    link.WriteOpt();
    link.WritePodReg(0, 0);
    link.PortSearchBusy = true;
    link.GetVersion();
    // Read after GetVersion: the name the user must choose as the port in step 2.
    r.PortName = link.PortFriendlyName;
    link.CloseCOM();
    // The port stays closed (and searched by nobody) while the user runs
    // the programming tool; the reconnect comes after the steps.
    r.Reconnect = [&link] {
        link.PortSearchBusy = false;
        link.ConnectPX2();
        return !link.LinkFailed;
    };
    return r;
}

std::string MonitorDownloadSteps(const std::string &portName, const std::string &monitorFile, bool Chinese)
{
    // Both texts put the port name into step 2 and the monitor file into step 4, in the same
    // eight-step layout.
    if (Chinese)
        return "\n\n1. 运行 stc-isp-15xx 编程软件\n"
               "2. 串口: " + portName + "\n"
               "3. 最低波特率: 1200,  最高波特率: 115200\n"
               "4. 打开程序文件 " + monitorFile + "\n"
               "5. 选项设置与仿真器相同\n"
               "6. 按 \"下载/编程\" 进行编程\n"
               "7. 编程结束后关闭 stc-isp-15xx 编程软件\n"
               "8. 按 \"确定\" 返回仿真器设置\n";
    return "\n\n1. RUN stc-isp-15xx Software\n"
           "2. COM Port: " + portName + "\n"
           "3. Min Baud: 1200,  Max Baud: 115200\n"
           "4. Open Code File " + monitorFile + "\n"
           "5. Option set same as Emulator\n"
           "6. Press \"Download/Program\" to Program\n"
           "7. After Program Close stc-isp-15xx Software\n"
           "8. Press \"OK\" back to Emulator Setting\n";
}

} // namespace orlo
