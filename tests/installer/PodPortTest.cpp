// The USB button's check of the pod's serial port, on a made-up sysfs and
// device folder.
#include "installer/PodPort.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace fs = std::filesystem;

namespace orlo {
namespace {

struct FakeSystem {
    test::TempDir root;
    TPodPortSystem system;
    bool canOpen = true, hasGroup = false, listed = false;
    std::string group = "dialout";
    FakeSystem()
    {
        system.SysClassTty = root / "sys/class/tty";
        system.DevDir = root / "dev";
        system.VirtualPortDir = root / "ports";
        system.RuleFile = root / "etc/60-orlo-pod.rules";
        system.OtherRuleFiles.clear();
        system.CanOpen = [this](const fs::path &) { return canOpen; };
        system.ProcessHasGroup = [this](gid_t) { return hasGroup; };
        system.UserListedInGroup = [this](gid_t) { return listed; };
        system.GroupName = [this](gid_t) { return group; };
        fs::create_directories(system.SysClassTty);
        fs::create_directories(system.DevDir);
    }
    // A USB serial device with its ids, as sysfs shows it.
    void AddPort(const std::string &tty, const std::string &vendor, const std::string &product)
    {
        const fs::path usb = root / "sys/devices/usb1" / ("1-" + tty);
        fs::create_directories(usb / "1-1:1.0");
        test::WriteFileText(usb / "idVendor", vendor + "\n");
        test::WriteFileText(usb / "idProduct", product + "\n");
        fs::create_directories(system.SysClassTty / tty);
        fs::create_directory_symlink(usb / "1-1:1.0", system.SysClassTty / tty / "device");
        test::WriteFileText(system.DevDir / tty, "");
    }
    std::string Text(bool chinese = false)
    {
        std::string all;
        for (auto &l : DescribePodPort(CheckPodPort(system), system, chinese))
            all += l + "\n";
        return all;
    }
};

TEST(PodPort, NoPodSaysToConnectIt)
{
    FakeSystem f;
    f.AddPort("ttyACM0", "1234", "5678"); // another USB serial device
    TPodPortCheck c = CheckPodPort(f.system);
    EXPECT_TRUE(c.Ports.empty());
    EXPECT_FALSE(c.Ready());
    EXPECT_FALSE(c.RuleInstalled);
    EXPECT_NE(f.Text().find("not found: connect the pod"), std::string::npos) << f.Text();
    EXPECT_NE(f.Text().find("udev rule is not installed"), std::string::npos);
    EXPECT_NE(f.Text(true).find("未找到仿真头 (POD)"), std::string::npos);
}

TEST(PodPort, PortThatMayBeOpened)
{
    FakeSystem f;
    f.AddPort("ttyACM1", "0483", "5740");
    fs::create_directories(f.system.RuleFile.parent_path());
    test::WriteFileText(f.system.RuleFile, "");
    TPodPortCheck c = CheckPodPort(f.system);
    ASSERT_EQ(c.Ports.size(), 1u);
    EXPECT_EQ(c.Ports[0], f.system.DevDir / "ttyACM1");
    EXPECT_TRUE(c.Ready());
    EXPECT_TRUE(c.RuleInstalled);
    EXPECT_NE(f.Text().find("You may open it"), std::string::npos) << f.Text();
}

TEST(PodPort, BlockedPortSaysWhy)
{
    FakeSystem f;
    f.AddPort("ttyACM0", "0483", "5740");
    f.canOpen = false;
    TPodPortCheck c = CheckPodPort(f.system);
    EXPECT_FALSE(c.Ready());
    EXPECT_EQ(c.Blocked, f.system.DevDir / "ttyACM0");
    EXPECT_EQ(c.Group, "dialout");
    EXPECT_NE(f.Text().find("belongs to group dialout, and you are not a member"), std::string::npos) << f.Text();
    EXPECT_NE(f.Text().find("sudo usermod -aG dialout "), std::string::npos);
    const std::string dev = (f.system.DevDir / "ttyACM0").string();
    EXPECT_NE(f.Text(true).find("不能打开 " + dev + ": 它属于用户组 dialout, 而您不在该组中; 请加入该组 (sudo usermod "
                                "-aG dialout "),
              std::string::npos)
        << f.Text(true);

    f.listed = true; // added to the group, but not in this session
    EXPECT_NE(f.Text().find("log out and in again"), std::string::npos) << f.Text();
    EXPECT_NE(f.Text(true).find("不能打开 " + dev + ": 您是在本次登录之后才加入用户组 dialout 的, 请注销后重新登录"),
              std::string::npos)
        << f.Text(true);
}

// A group and a port whose names hold placeholders are named as they are.
TEST(PodPort, NamesHoldingPlaceholdersAreSaidAsTheyAre)
{
    FakeSystem f;
    f.AddPort("ttyACM0", "0483", "5740");
    f.canOpen = false;
    f.group = "dial%2%s";
    const std::string dev = (f.system.DevDir / "ttyACM0").string();
    EXPECT_NE(f.Text().find("You may not open " + dev + ": it belongs to group dial%2%s, and you are not a member. "
                            "Join it (sudo usermod -aG dial%2%s "),
              std::string::npos)
        << f.Text();
    f.listed = true;
    EXPECT_NE(f.Text(true).find("不能打开 " + dev + ": 您是在本次登录之后才加入用户组 dial%2%s 的"), std::string::npos)
        << f.Text(true);
}

// pkexec is started by its place in the system's folders (a name without a
// folder would be looked up in PATH); the advice for the administrator
// installs the built-in text given inline, ending with a line of its own.
TEST(PodPort, RuleIsInstalledThroughPkexecByItsPathWithAnArgumentList)
{
    TPodPortSystem system;
    EXPECT_TRUE(system.Pkexec.is_absolute()) << system.Pkexec;
    EXPECT_EQ(system.Pkexec, SystemPkexec());
    system.Pkexec = "/usr/bin/pkexec";
    EXPECT_EQ(RuleTextInstallCommand(system),
              (std::vector<std::string>{"/usr/bin/pkexec", "/usr/bin/install", "-m", "0644", "/dev/stdin",
                                        "/etc/udev/rules.d/60-orlo-pod.rules"}));
    const std::string text = PodRuleText();
    ASSERT_FALSE(text.empty());
    const std::string byHand = RuleTextInstallByHand(system);
    EXPECT_EQ(byHand, "/usr/bin/install -m 0644 /dev/stdin /etc/udev/rules.d/60-orlo-pod.rules <<'ORLO_POD_RULE_END'\n" +
                          text + (text.back() == '\n' ? "" : "\n") + "ORLO_POD_RULE_END");
    // The end mark is no line of the rule.
    EXPECT_EQ(text.find("ORLO_POD_RULE_END"), std::string::npos);

    // Run as the administrator would paste it, it installs that text.
    test::TempDir dir;
    system.RuleFile = dir / "60-orlo-pod.rules";
    const test::ProcessResult r = test::RunProgram("/bin/sh", {"-c", RuleTextInstallByHand(system)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(test::ReadFileText(system.RuleFile), text + (text.back() == '\n' ? "" : "\n"));
}

} // namespace
} // namespace orlo
