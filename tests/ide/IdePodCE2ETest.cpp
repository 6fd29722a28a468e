// A C developer on the pod: an sdcc program of four modules with a serial
// interrupt and a timer-0 tick, loaded through Load OMF in the real main
// window on orlo-podsim, in English. At a stop after steps, the Timer/Counter
// 0 and Serial windows and an SFR watch show what the chip holds; the
// options dialog closed with Escape or with OK and no change leaves the
// stopped program as it was; Pause stops the free run of a program that
// leaves the debug interrupt to the monitor, and the next step works; a run
// past the 42.9 s of the run timer's low word shows its whole time; a step
// the host carried out says that it was not measured.
#include "IdeBench.h"
#include "support/IdeDebugAccess.h"
#include "support/TestSupport.h"
#include "tests/run/Programs.h"

#include "builder/forms/ProjectOptionsDialog.h"
#include "common/Helpers.h"
#include "common/Messages.h"
#include "common/forms/ModalRunner.h"
#include "debuginfo/expr/WatchTree.h"
#include "debuginfo/forms/WatchWindow.h"
#include "editor/forms/SourceWindow.h"
#include "ide/IdeCore.h"
#include "ide/forms/IdeViews.h"
#include "ide/forms/MainSource.h"
#include "link/monitor/MonitorCommands.h"
#include "link/pod/PodLink.h"
#include "link/session/DebugSession.h"
#include "link/target/TargetSession.h"
#include "mcs51/Sfr.h"
#include "podproto/ChipModels.h"
#include "toolchain/project/MessageSink.h"
#include "toolchain/project/Project.h"
#include "views/forms/PeripheralForms.h"
#include "views/forms/RegisterForms.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

namespace orlo {
namespace {

namespace fs = std::filesystem;
using test::TIdeBench;

// The program: main sets the timers and the serial port up, and leaves
// EX0, IT0 and PX0 (the debug pin P3.2's interrupt) to the monitor by
// setting its own bits one at a time.
const std::map<std::string, std::string> Modules = {
    {"app.h", R"(void TimerInit(void);
void UartInit(void);
int UartGet(void);
void UartPut(unsigned char c);
void Dispatch(unsigned char c);
void Idle(void);
extern volatile unsigned long Ticks;
void timer0_isr(void) __interrupt(1);
void uart_isr(void) __interrupt(4);
)"},
    {"main.c", R"(#include <8051.h>
#include "app.h"

void main(void)
{
    TMOD = 0x21;
    TH1 = 0xFD;
    TL1 = 0xFD;
    SCON = 0x50;
    TimerInit();
    UartInit();
    EA = 1;
    for (;;) {
        int c = UartGet();
        if (c >= 0)
            Dispatch((unsigned char)c);
        Idle();
    }
}
)"},
    {"timer.c", R"(#include <8051.h>
#include "app.h"

volatile unsigned long Ticks;
static unsigned char soft[4] = {3, 0, 7, 1};

void TimerInit(void)
{
    TH0 = 0xFC;
    TL0 = 0x18;
    ET0 = 1;
    TR0 = 1;
}

void timer0_isr(void) __interrupt(1)
{
    unsigned char i;
    TH0 = 0xFC;
    TL0 = 0x18;
    Ticks++;
    for (i = 0; i < 4; i++)
        if (soft[i])
            soft[i]--;
}
)"},
    {"uart.c", R"(#include <8051.h>
#include "app.h"

static unsigned char rx[16], tx[16];
static volatile unsigned char rxHead, rxTail, txHead, txTail, txBusy;

void UartInit(void)
{
    TR1 = 1;
    ES = 1;
    UartPut('>');
}

void uart_isr(void) __interrupt(4)
{
    if (RI) {
        RI = 0;
        rx[rxHead++ & 15] = SBUF;
    }
    if (TI) {
        TI = 0;
        if (txHead != txTail)
            SBUF = tx[txTail++ & 15];
        else
            txBusy = 0;
    }
}

int UartGet(void)
{
    if (rxHead == rxTail)
        return -1;
    return rx[rxTail++ & 15];
}

void UartPut(unsigned char c)
{
    tx[txHead++ & 15] = c;
    if (!txBusy) {
        txBusy = 1;
        TI = 1;
    }
}
)"},
    {"cmd.c", R"(#include "app.h"

static unsigned int idles;
static void Echo(unsigned char c) { UartPut(c); }
static void Count(unsigned char c) { (void)c; idles = 0; }
static void (*const table[2])(unsigned char) = {Echo, Count};

void Dispatch(unsigned char c)
{
    table[c & 1](c);
}

void Idle(void)
{
    idles++;
}
)"},
};

// The run timer counts this many times as fast as the chip's time.
constexpr int Scale = 200;

struct TCProgram {
    fs::path folder;
    std::string project, error;
    // Per module, line -> address of the line's first instruction.
    std::map<std::string, std::map<int, uint16_t>> lines;
    std::map<std::string, uint16_t> symbols;
};

// The modules compiled one by one and linked by sdcc with debug records, the
// project of the four C modules (chip 42 on its pod, EMU PIN P3.2 with its
// interrupt and Auto Enable Int, 11.0592 MHz, the target board powered by
// itself) and the OMF file under the project's name.
TCProgram MakeProgram(const fs::path &folder)
{
    TCProgram p;
    p.folder = folder;
    fs::create_directories(folder);
    for (const auto &[name, text] : Modules)
        test::WriteFileText(folder / name, text);
    const fs::path old = fs::current_path();
    fs::current_path(folder);
    std::vector<std::string> rels;
    for (const char *m : {"main", "timer", "uart", "cmd"}) {
        auto r = test::RunProgram("sdcc", {"-mmcs51", "--debug", "-c", std::string(m) + ".c"});
        if (r.exitCode != 0)
            p.error += r.out + r.err;
        rels.push_back(std::string(m) + ".rel");
    }
    std::vector<std::string> link{"-mmcs51", "--debug", "-o", "prog.ihx"};
    link.insert(link.end(), rels.begin(), rels.end());
    if (p.error.empty()) {
        auto r = test::RunProgram("sdcc", link);
        if (r.exitCode != 0)
            p.error += r.out + r.err;
    }
    fs::current_path(old);
    if (!p.error.empty())
        return p;
    test::TProgram records;
    test::ReadSdccDebugRecords(folder / "prog.cdb", records);
    p.lines = records.CLines;
    p.symbols = records.Symbols;
    std::error_code ec;
    fs::copy_file(folder / "prog.omf", folder / "PROG", fs::copy_options::overwrite_existing, ec);
    if (ec) {
        p.error = ec.message();
        return p;
    }
    RecordingMessageSink sink;
    TProject project(sink);
    project.ProjectDir = fs::absolute(folder).string() + "/";
    project.ProjectFileName = "PROG.PRJ";
    TProjectSettings &s = project.ProjectSettings;
    s.ChipIndex = DemoChipIndex;
    s.PodIndex = PodRowOfChip(*ChipModelOf(DemoChipIndex)) - 1;
    s.PinSelect = 0xB2;
    s.UseInt = 1;
    s.EnableInt = 1;
    s.CrystalIndex = 2;
    s.CrystalHz = 11059200;
    s.PowerFlags = 0;
    s.CompilerSelect = 1;
    for (const char *m : {"main.c", "timer.c", "uart.c", "cmd.c"})
        if (!project.AddProjectModule(project.ProjectDir + m))
            p.error += std::string("cannot add ") + m;
    project.ProjectModified = true;
    p.project = project.ProjectDir + "PROG.PRJ";
    if (p.error.empty() && !project.SaveProjectFile(p.project))
        p.error = "cannot write " + p.project;
    return p;
}

bool HasChinese(const std::string &s)
{
    // UTF-8 lead bytes of U+3000..U+9FFF (CJK punctuation and ideographs).
    for (unsigned char c : s)
        if (c >= 0xE3 && c <= 0xE9)
            return true;
    return false;
}

// The SFR as the chip holds it, read through the monitor now.
uint8_t ChipSfr(TMANForm &f, uint8_t address)
{
    uint8_t v = 0;
    EXPECT_TRUE(SessionOf(f.Debug).TargetSession()->Monitor.AccessSfr(false, address, v)) << int(address);
    return v;
}

// A byte as the windows write it: "21H", "0FCH".
std::string HexText(uint8_t v)
{
    const std::string h = HexByte(v);
    return (h[0] >= 'A' ? "0" : "") + h + "H";
}

// The watch at the top of the watch window on an expression; its text.
std::string WatchText(TWatchTree &tree, const std::string &expression)
{
    for (const auto &n : tree.Top)
        if (n->Item && n->Item->Expression == expression) {
            uint8_t changed = 0;
            std::string text;
            tree.WatchNodeText(n.get(), changed, text);
            return text;
        }
    return "(no watch on " + expression + ")";
}

// The status bar's time ("Elapsed time: ...").
std::string StatusTime(TMANForm &f) { return f.StatusPanel(0).toStdString(); }

double StatusMicroseconds(TMANForm &f)
{
    const std::string t = StatusTime(f);
    std::string digits;
    for (char c : t.substr(t.find(':') + 1))
        if ((c >= '0' && c <= '9') || c == '.')
            digits += c;
        else if (c != ',' && c != ' ')
            break;
    return digits.empty() ? -1.0 : std::stod(digits);
}

uint32_t TicksNow(TMANForm &f, const TCProgram &p)
{
    uint32_t ticks = 0;
    const uint8_t at = uint8_t(p.symbols.at("Ticks"));
    for (int i = 3; i >= 0; --i)
        ticks = ticks << 8 | f.Debug.ReadData(uint8_t(at + i));
    return ticks;
}

// F8 in timer.c's window, waited for until its stop is shown.
void StepOverWithF8(TIdeBench &b)
{
    TMANForm &f = *b.form;
    TSRCForm *w = nullptr;
    for (TSRCForm *s : f.Code->SourceWindows())
        if (fs::path(s->FileName()).filename() == "timer.c")
            w = s;
    ASSERT_NE(w, nullptr);
    f.activateWindow();
    w->Memo1()->setFocus();
    const int before = f.RefreshCount();
    QTest::keyClick(w->Memo1(), Qt::Key_F8);
    ASSERT_TRUE(b.WaitForTargetStop(before));
}

// The menu's action of that name (null when there is none).
QAction *MenuAction(TMANForm &f, const char *menu, const char *action)
{
    for (QMenu *m : f.findChildren<QMenu *>())
        if (m->objectName() == menu)
            for (QAction *a : m->actions())
                if (a->objectName() == action)
                    return a;
    return nullptr;
}

// Stopped on timer.c's line: "Emulator option..." from the Emulator menu and
// from the Project menu, closed with Escape, then with OK and nothing
// changed. None says that the target resets, the registers, Ticks and the
// chip's timer setup stay, and F8 steps on from the line each time (a reset
// would start from 0000H).
void OptionsLeaveTheStopAsItWas(TIdeBench &b, const TCProgram &p, int line)
{
    TMANForm &f = *b.form;
    const auto &timer = p.lines.at("timer.c");
    ASSERT_EQ(f.Debug.State().TargetPC, timer.at(line));
    // What the options say before they reset the target.
    const std::string resetSaid = GetMessageText(2240, false);
    const struct {
        const char *menu, *action;
        bool ok;
    } roads[] = {
        {"Hardware", "ProjectOption", false},
        {"Assemble1", "ProjectOption1", false},
        {"Hardware", "ProjectOption", true},
        {"Assemble1", "ProjectOption1", true},
    };
    bool first = true;
    for (const auto &road : roads) {
        SCOPED_TRACE(std::string(road.menu) + (road.ok ? ", OK with nothing changed" : ", Escape"));
        QAction *options = MenuAction(f, road.menu, road.action);
        ASSERT_NE(options, nullptr);
        const std::string stopped = b.Registers();
        const uint32_t ticks = TicksNow(f, p);
        const size_t said = b.prompt.records.size();
        bool shown = false;
        {
            ScopedModalRunner answer([&](QDialog &d) {
                if (!qobject_cast<TPrjOptF *>(&d))
                    return int(QDialog::Rejected);
                shown = true;
                d.show();
                if (!road.ok)
                    QTest::keyClick(&d, Qt::Key_Escape);
                else
                    for (QPushButton *button : d.findChildren<QPushButton *>())
                        if (button->text() == "OK") {
                            button->click();
                            break;
                        }
                return d.result();
            });
            options->trigger();
        }
        ASSERT_TRUE(shown);
        ASSERT_TRUE(b.WaitFor([&] { return f.Debug.Control()->IsIdle() && f.Debug.State().RefreshState == RefreshIdle; }));
        for (size_t i = said; i < b.prompt.records.size(); ++i)
            EXPECT_EQ(b.prompt.records[i].text.find(resetSaid), std::string::npos) << b.prompt.records[i].text;
        EXPECT_FALSE(f.Debug.Session().LinkDown());
        EXPECT_EQ(b.Registers(), stopped);
        EXPECT_EQ(TicksNow(f, p), ticks);
        EXPECT_EQ(f.Debug.State().DebugInfoLoaded, 1);
        EXPECT_EQ(ChipSfr(f, sfr::TMOD), 0x21);

        // The first from "Ticks++;" (Ticks one up) into the loop below it,
        // then on in the loop: its lines, not a reset's 0000H or main.
        ASSERT_NO_FATAL_FAILURE(StepOverWithF8(b));
        const uint16_t pc = f.Debug.State().TargetPC;
        bool inLoop = false;
        for (int l = line + 1; l <= line + 3; ++l)
            inLoop = inLoop || (timer.count(l) && timer.at(l) == pc);
        EXPECT_TRUE(inLoop) << HexWord(pc);
        if (first) {
            EXPECT_EQ(TicksNow(f, p), ticks + 1);
        }
        first = false;
    }
}

TEST(IdePodCEndToEnd, AFourModuleCProgramOnThePod)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    TIdeBench b;
    const TCProgram p = MakeProgram(b.dir / "c");
    ASSERT_TRUE(p.error.empty()) << p.error;
    b.OnPodSim(
        [&] {
            b.startLanguage = 0;
            TMANForm &f = b.Start(false, p.project);
            ASSERT_FALSE(f.Debug.Session().LinkDown()) << "the pod did not answer";
            // The target board powers itself: the connect asked for its
            // power, in English.
            bool powerAsked = false;
            for (const auto &r : b.prompt.records)
                powerAsked = powerAsked || r.text == GetMessageText(1918, false);
            EXPECT_TRUE(powerAsked);

            int before = f.RefreshCount();
            f.OMFClick();
            ASSERT_TRUE(b.WaitForStop(before));
            ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1);

            // A breakpoint on the timer's reload, run: the stop in the
            // interrupt routine, then a step over a line the host carries out.
            const int isrReload = [] {
                // The second "TH0 = 0xFC;" of timer.c is the interrupt routine's.
                std::istringstream in(Modules.at("timer.c"));
                std::string l;
                int seen = 0;
                for (int n = 1; std::getline(in, l); ++n)
                    if (l.find("TH0 = 0xFC;") != std::string::npos && ++seen == 2)
                        return n;
                return -1;
            }();
            ASSERT_GT(isrReload, 0);
            f.OpenSource(f.Project.ProjectDir + "timer.c", isrReload, 1, -1);
            ASSERT_NE(f.ActiveSource(), nullptr);
            f.ToggleBreakpoint();
            ASSERT_EQ(f.Lists().BreakList.size(), 1u);
            ASSERT_EQ(f.Lists().BreakList[0].Address, p.lines.at("timer.c").at(isrReload));
            before = f.RefreshCount();
            f.RunBtnClick();
            ASSERT_TRUE(b.WaitForTargetStop(before));
            ASSERT_EQ(f.Debug.State().TargetPC, p.lines.at("timer.c").at(isrReload));
            ASSERT_FALSE(f.Debug.Session().LinkDown());

            // A line without calls: the host steps it, the chip does not run.
            before = f.RefreshCount();
            f.StepBtnClick();
            ASSERT_TRUE(b.WaitForTargetStop(before));
            EXPECT_EQ(f.Debug.State().TargetPC, p.lines.at("timer.c").at(isrReload + 1));
            EXPECT_EQ(StatusTime(f), GetMessageText(787, false) + GetMessageText(MsgNotMeasuredHostStep, false));

            // Opened now, after the steps: the windows and the watch show
            // the chip's registers.
            auto &views = *f.ViewSet;
            for (QAction *a : views.Peripherals->actions())
                if (a->objectName() == "T0" || a->objectName() == "Serial")
                    a->trigger();
            TTimerForm *t0 = views.PeripheralViews->T0;
            TRS232 *serial = views.PeripheralViews->RS232;
            ASSERT_TRUE(t0->isVisible());
            ASSERT_TRUE(serial->isVisible());
            f.OpenSubForm(TagSfr);
            f.OpenSubForm(TagWatch);
            TRegisterForm *sfrView = views.SfrView;
            int tmodRow = 0;
            for (int r = 0; r < sfrView->View().RowCount(); ++r)
                if (sfrView->View().Rows()[size_t(r)].Name == "TMOD")
                    tmodRow = r + 1;
            ASSERT_GT(tmodRow, 0);
            sfrView->View().SelectRow(tmodRow);
            sfrView->AddSFRWatchClick();
            TWatchTree &tree = f.Code->Watch()->Tree;

            const uint8_t tmod = ChipSfr(f, sfr::TMOD), th0 = ChipSfr(f, sfr::TH0), tl0 = ChipSfr(f, sfr::TL0),
                          scon = ChipSfr(f, sfr::SCON);
            // What main set up: not the values of a reset.
            EXPECT_EQ(tmod, 0x21);
            EXPECT_EQ(scon, 0x50);
            EXPECT_EQ(th0, 0xFC); // written by the line just stepped
            EXPECT_EQ(t0->TMODS->Text().toStdString(), HexText(tmod));
            EXPECT_EQ(t0->THS->Text().toStdString(), HexText(th0));
            EXPECT_EQ(t0->TLS->Text().toStdString(), HexText(tl0));
            EXPECT_EQ(serial->SCONS->Text().toStdString(), HexText(scon));
            const std::string watch = WatchText(tree, "TMOD");
            EXPECT_NE(watch.find(HexText(tmod)), std::string::npos) << watch;
            // Another step: the windows follow the chip still.
            before = f.RefreshCount();
            f.StepBtnClick();
            ASSERT_TRUE(b.WaitForTargetStop(before));
            EXPECT_EQ(t0->TLS->Text().toStdString(), HexText(ChipSfr(f, sfr::TL0)));
            EXPECT_EQ(t0->TLS->Text().toStdString(), "18H");
            EXPECT_EQ(t0->TMODS->Text().toStdString(), HexText(ChipSfr(f, sfr::TMOD)));

            // Emulator option... from the menu, closed with Escape, then
            // opened again and closed with OK and nothing changed: the
            // stopped program stays as it was, and F8 steps on from its line.
            ASSERT_NO_FATAL_FAILURE(OptionsLeaveTheStopAsItWas(b, p, isrReload + 2));

            // The free run past the run timer's low word, then Pause.
            f.ClearAllBreakpoints();
            TPodLink &link = *SessionOf(f.Debug).Link();
            before = f.RefreshCount();
            f.RunBtnClick();
            // 50 s of the pod's time (10 ns counts), past 2^32 of them.
            ASSERT_TRUE(b.WaitFor(
                [&] { return (uint64_t(link.ElapsedCounterHigh) << 32 | link.ElapsedCounter) > 5000000000ull; }));
            f.PauseBtnClick();
            ASSERT_TRUE(b.WaitForTargetStop(before));
            ASSERT_FALSE(f.Debug.Session().LinkDown()) << "Pause did not stop the program";
            EXPECT_EQ(f.Debug.State().PauseFailed.load(), 0);
            for (const auto &r : b.prompt.records)
                EXPECT_EQ(r.text.find(GetMessageText(1914, false)), std::string::npos);
            // The time shown against the program's own clock: a tick every
            // 1000 machine cycles and the few before the routine's reload,
            // 12 clocks a cycle at the project's 11.0592 MHz crystal (the pod
            // clocks the chip), counted Scale times as fast. (A count that
            // lost its high part would be 42.9 s short.)
            uint32_t ticks = 0;
            const uint8_t at = uint8_t(p.symbols.at("Ticks"));
            for (int i = 3; i >= 0; --i)
                ticks = ticks << 8 | f.Debug.ReadData(uint8_t(at + i));
            const double cycleUs = 12 / 11.0592 * Scale;
            const double shown = StatusMicroseconds(f);
            EXPECT_GT(shown, 50e6) << StatusTime(f);
            EXPECT_GT(shown, (ticks - 2.0) * 1000 * cycleUs) << StatusTime(f) << ", " << ticks << " ticks";
            EXPECT_LT(shown, (ticks + 1.0) * 1080 * cycleUs) << StatusTime(f) << ", " << ticks << " ticks";

            // The next step works from where Pause stopped.
            f.OpenSource(f.Project.ProjectDir + "main.c", 1, 1, -1);
            before = f.RefreshCount();
            f.StepBtnClick();
            ASSERT_TRUE(b.WaitForTargetStop(before));
            EXPECT_FALSE(f.Debug.Session().LinkDown());
            const TRunState &state = f.Debug.State();
            bool onLine = false;
            for (const auto &[module, lines] : p.lines)
                for (const auto &[n, a] : lines)
                    onLine = onLine || a == state.TargetPC;
            EXPECT_TRUE(onLine) << HexWord(state.TargetPC);
            EXPECT_NE(StatusTime(f), GetMessageText(787, false) + "0.000us");

            // Everything said in English.
            for (const auto &r : b.prompt.records)
                EXPECT_FALSE(HasChinese(r.caption + r.text)) << r.caption << ": " << r.text;
            for (int i = 0; i < 8; ++i)
                EXPECT_FALSE(HasChinese(f.StatusPanel(i).toStdString())) << f.StatusPanel(i).toStdString();
            EXPECT_FALSE(HasChinese(t0->windowTitle().toStdString() + serial->windowTitle().toStdString()));
        },
        {"--run-timer-scale", std::to_string(Scale)});
}

// Started in Chinese, the connect's boxes (the board's power first) show
// Qt's standard buttons in Chinese too: the translations are in before the
// connect, not only once the window shows.
TEST(IdePodCEndToEnd, TheConnectsBoxesAtStartHaveChineseButtons)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    // What a box's OK button reads while the box is up.
    struct TButtonPrompt : ScriptedPrompt {
        PromptButton Message(PromptKind kind, const std::string &caption, const std::string &text,
                             unsigned buttons) override
        {
            okTexts.push_back(QCoreApplication::translate("QPlatformTheme", "OK").toStdString());
            return ScriptedPrompt::Message(kind, caption, text, buttons);
        }
        std::vector<std::string> okTexts;
    } buttons;
    TIdeBench b;
    b.scoped.reset();
    b.scoped = std::make_unique<ScopedPrompt>(buttons);
    const TCProgram p = MakeProgram(b.dir / "c");
    ASSERT_TRUE(p.error.empty()) << p.error;
    b.OnPodSim([&] {
        b.startLanguage = 1;
        TMANForm &f = b.Start(false, p.project);
        ASSERT_FALSE(f.Debug.Session().LinkDown()) << "the pod did not answer";
        bool powerAsked = false;
        for (const auto &r : buttons.records)
            powerAsked = powerAsked || r.text == GetMessageText(1918, true);
        EXPECT_TRUE(powerAsked);
        ASSERT_FALSE(buttons.okTexts.empty());
        for (const std::string &ok : buttons.okTexts)
            EXPECT_EQ(ok, "确定");
        f.SetLanguage(false);
    });
    b.scoped.reset();
    b.scoped = std::make_unique<ScopedPrompt>(b.prompt);
}

} // namespace
} // namespace orlo
