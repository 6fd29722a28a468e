// The script language of orlo-agdihost: the help text that lists the
// commands, the reading of a script line by line, the parsing of a line's
// words and numbers, and each command's work against the driver library
// and the pods.
#include "agdihost/Script.h"
#include "agdihost/ProgramOptions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace orlo::agdihost {

// The help for the script commands, which HelpText appends after the option list. It states the
// number base each command's parsing uses, so a change to that parsing should change the matching
// line here.
const char *kScriptHelp =
    "Numbers: addresses, values and attribute bits are hex (no 0x); counts, codes and indexes are decimal,\n"
    "except the AG_Init code of init and initrec, which is hex.\n"
    "Addresses of the 8051 library: the top byte selects the space: F0 DATA and SFR (F0000080 is P0),\n"
    "F3 IDATA, 01 XDATA, FE PDATA, FF CODE (FF000100 is code address 0100). The ARM library takes plain\n"
    "32-bit addresses. regs of the 8051 library reads R0-R7, ACC, DPTR and PC (B, PSW and SP through\n"
    "read F00000F0, F00000D0, F0000081); of the ARM library R0-R15.\n"
    "A go (go, until) is stopped after 30 s unless a breakpoint, stop-after, stop-when or kill-after ends it\n"
    "first; go-bound MS changes the bound (0: none). Errors name the script line and the argument.\n"
    "A command fails on an error of its own, when an export of the library reports failure through its result\n"
    "(AG_Init, AG_MemAcc, AG_GoStep, AG_RegAcc, AG_AllReg, AG_MemAtt; each such result is also said on\n"
    "stderr), or, without the sink, when the library shows an error box; the program then names the first\n"
    "failure on stderr and exits with 1 (0 when every command succeeded). After keep-going, the results of\n"
    "exports that report failure are still said on stderr but fail nothing.\n"
    "Example, 8051 library:\n"
    "  sink\n  enum\n  handover\n  init 0100\n  load prog.ihx\n  bp FF000100\n  go\n  regs\n  read F0000030 4\n  init 040C\n"
    "Example, ARM library (orlo-agdihost --enum EnumUvARM7 --podsim \"--arm STM32F407VG\" SCRIPT), with a flash\n"
    "download through the algorithm ALGO.FLM of the folder Keil/Flash beside the path's Keil/BIN:\n"
    "  sink\n  path /home/me/Keil/BIN/UV4.EXE\n  enum -F7 -Q0\"ALGO.FLM\" -J01 -L008000000 -N000010000 -M000000000\n"
    "  handover\n  loadlist prog.hex\n  init 0100\n  load prog.hex\n  init 0314\n  init 040D\n  bp 08000100\n"
    "  go\n  armregs\n  init 040C\n"
    "The ARM tracer window needs --gui, the option -WL1 and a core type with a tracer (-WA148, a Cortex-M4);\n"
    "the analyser and generator windows need --gui and -WL2 or -WL3.\n"
    "Script commands:\n"
    "  symbols                       check the twelve exports\n"
    "  sink                          install the message sink (records and answers boxes)\n"
    "  keep-going                    from here on, exports that report failure do not fail the run\n"
    "  enum OPTIONS                  the enumerator with code 2 (OPTIONS up to the line's end)\n"
    "  cap CODE ok|cancel OPTIONS    DllUv3Cap; prints the option text written back\n"
    "  project PATH                  the project path of the next enum and cap (ARM: image or project file)\n"
    "  handover                      AG_Init 0x0307-0x0312 with the host's records\n"
    "  init CODE                     AG_Init (hex code)\n"
    "  initrec CODE WORDS..          AG_Init with a record of ten words (hex); prints them afterwards\n"
    "  feature N                     AG_Init 0x02nn\n"
    "  memattr ADDR LEN BITS         AG_MemAtt 1 (hex)\n"
    "  attrptr ADDR                  AG_MemAtt 2; prints the attribute word or nil (a refusal: slot 0)\n"
    "  read ADDR COUNT [CODE]        AG_MemAcc read (code 1 or 4)\n"
    "  write ADDR BYTES.. [code=N]   AG_MemAcc write (code 2 or 3)\n"
    "  load HEXFILE                  download through AG_MemAcc 3 with the host's load list\n"
    "  loadlist HEXFILE              only set the host's load list (walked by the ARM connect)\n"
    "  bp ADDR [count=N] [cmd=TEXT] [kind=K] [off]   a host breakpoint (AG_BreakFunc 5 then 1)\n"
    "  unbp ADDR                     AG_BreakFunc 2 and unlink\n"
    "  bpinfo CODE [ADDR]            AG_BpInfo\n"
    "  step N | go | until ADDR      AG_GoStep 2, 4, 3\n"
    "  stop-after MS                 the next go is stopped from a second thread after MS\n"
    "  go-bound MS                   a go that nothing else ends is stopped after MS (default 30000; 0 none)\n"
    "  kill-after MS                 the pod is killed from a second thread MS after the next go starts\n"
    "  kill-pod                      kill the pod now\n"
    "  pc                            the host's PC cell\n"
    "  regs                          AG_RegAcc reads of R0-R7, ACC, DPTR, PC (ARM: R0-R15)\n"
    "  armregs [fpu]                 AG_AllReg 1 (ARM register words 0-22), with fpu also AG_AllReg 26\n"
    "  regwrite INDEX VALUE          AG_RegAcc 2: VALUE (hex) into the register of INDEX (decimal; 8051 library:\n"
    "                                0-7 R0-R7, 20 ACC, 24 DPTR, 1280 the PC; ARM library: 0-15 R0-R15, 1280 the\n"
    "                                PC); another index is refused\n"
    "  allreg 1|2|26                 AG_AllReg: the record's words (1: registers, 26: the floating-point registers\n"
    "                                S0-S31 and FPSCR; 2 writes them back); other codes are refused\n"
    "  view                          the register view through its GetValue (refresh, then every item)\n"
    "  viewset ID VALUE              the register view's SetValue (hex)\n"
    "  trace N                       N single steps, one state line each\n"
    "  hist CODE INDEX DIR           AG_HistFunc\n"
    "  notes                         the notifications the host window got\n"
    "  windows                       (--gui) the library's top-level windows: name, shown, minimised, title\n"
    "  window NAME                   (--gui) the texts of a window's labels and buttons, and which are enabled\n"
    "  shot NAME PATH                (--gui) a picture of the library's window NAME into PATH\n"
    "  close NAME                    (--gui) close the library's window NAME as its user would\n"
    "  press NAME BUTTON ok|cancel [PATH] [FIELD=VALUE..]  (--gui) click a window's button and answer the\n"
    "                                modal dialog it opens: its fields set (text; 1/0 for check boxes; a\n"
    "                                row of a list or of a drop-down list), its picture taken into PATH,\n"
    "                                then its OK button pressed or the dialog cancelled; prints the\n"
    "                                dialog's title, list rows and buttons\n"
    "  answer ok|cancel [PATH] [FIELD=VALUE..]  (--gui) answer so the next modal dialog that a command opens\n"
    "  stop-when N TEXT              the next go is stopped from a second thread once orlo-podsim has printed\n"
    "                                N more lines holding TEXT than at its start\n"
    "  pod-wait [#P] N|+N TEXT       wait (up to 60 s) until orlo-podsim (the P-th, default 1) has printed N\n"
    "                                lines holding TEXT (+N: N more than now); an error when it has not\n"
    "  pod-count [#P] TEXT           how many lines orlo-podsim printed that hold TEXT\n"
    "  pod-last [#P] TEXT            the last line orlo-podsim printed that holds TEXT\n"
    "  path TEXT                     the host's path text (the driver's host folder is two levels up)\n"
    "  recordfiles DIR               the trace record files in DIR with their sizes\n"
    "  tracer                        (--gui) the tracer window: visibility, count, rows, first and last row\n"
    "  tracer-wait records>=N|first=N|selected=N|idle   (--gui) waits until the tracer window shows\n"
    "                                it (idle: the list stopped following the target)\n"
    "  tracer-go N                   (--gui) types N into the tracer's Go box and presses Go\n"
    "  tracer-row N                  (--gui) the tracer row of record N\n"
    "  tracer-linktest               (--gui) presses the tracer's Link Test button: its result line\n"
    "  tracer-rows                   (--gui) every row of the tracer's list\n"
    "  tracer-stats exceptions|functions   (--gui) the statistics rows with a count\n"
    "  tracer-shot PATH [PAGE]       (--gui) a picture of the tracer window (on page PAGE, from 0)\n";

// Uppercase hex padded with zeros to at least digits places; longer values are not cut: H(10, 4)
// is "000A", H(0x1FF, 2) is "1FF".
std::string H(uint64_t v, int digits)
{
    char b[24];
    std::snprintf(b, sizeof b, "%0*llX", digits, (unsigned long long)v);
    return b;
}

namespace {

// Script arguments: addresses and values in hex, counts in decimal. A bad
// one names itself.
uint32_t ParseNumber(const std::string &s, int base, const char *what)
{
    // stoull throws when there are no digits or on overflow; either case sets used to 0 and falls
    // into the same error. The checks then reject an empty word, trailing text (for "1G" in hex,
    // used is 1 of 2), a leading minus (which stoull accepts by negating) and anything above 32
    // bits. With base 16, strtoull also takes an optional 0x prefix.
    size_t used = 0;
    unsigned long long v = 0;
    try {
        v = std::stoull(s, &used, base);
    } catch (const std::exception &) {
        used = 0;
    }
    if (s.empty() || used != s.size() || s[0] == '-' || v > 0xFFFFFFFFull)
        throw std::runtime_error("\"" + s + "\" is not a " + what);
    return uint32_t(v);
}
uint32_t ParseHex(const std::string &s) { return ParseNumber(s, 16, "hex number"); }
uint32_t Dec(const std::string &s) { return ParseNumber(s, 10, "decimal number"); }
// Signed decimal for counts and timings. An empty word goes through ParseNumber only to throw its
// error. A leading '-' is stripped and the magnitude negated ("-5" gives -5), and a leading '+' is
// dropped. A second sign, as in "--5", is rejected by ParseNumber.
int DecInt(const std::string &s)
{
    if (s.empty())
        return int(ParseNumber(s, 10, "decimal number"));
    if (s[0] == '-')
        return -int(ParseNumber(s.substr(1), 10, "decimal number"));
    return int(ParseNumber(s[0] == '+' ? s.substr(1) : s, 10, "decimal number"));
}
// The argument at index i (from 0, after the command's name).
const std::string &Arg(const std::vector<std::string> &a, size_t i)
{
    // The error counts arguments from 1, so a missing first argument reads "missing argument 1".
    if (i >= a.size())
        throw std::runtime_error("missing argument " + std::to_string(i + 1));
    return a[i];
}

} // namespace

// Numbers every line, blank and '#' lines included, so errors name the file's line. An error a
// command throws becomes a failure, and the run goes on with the next line. Export failures the
// command queued are then said on stderr under printLock_ and fail the line unless keep-going is
// on. After the dialog report, the error boxes gathered so far fail the line regardless of
// keep-going.
void TScript::Run(std::istream &in)
{
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        Print("> " + line);
        // Cleared before each command, so only this line's export failures are reported below.
        exportFailures_.clear();
        try {
            Command(line);
        } catch (const std::exception &e) {
            Fail(number, line, e.what());
        }
        for (const std::string &what : exportFailures_) {
            {
                std::lock_guard l(printLock_);
                std::cerr << "orlo-agdihost: line " << number << ": " << line.substr(0, line.find(' ')) << ": "
                          << what << (keepGoing_ ? " (keep-going: the run goes on)" : "") << std::endl;
            }
            if (!keepGoing_)
                Fail(number, line, what);
        }
        PrintDialogReport();
        std::vector<std::string> boxes;
        {
            std::lock_guard l(boxLock_);
            // Swapping under boxLock_ empties the shared list, so each box fails one line only.
            boxes.swap(boxErrors_);
        }
        for (const std::string &text : boxes)
            Fail(number, line, "the driver library reports an error: \"" + Escape(text) + "\"");
    }
}

void TScript::Fail(int number, const std::string &line, const std::string &what)
{
    const std::string failure = "line " + std::to_string(number) + ": " + line.substr(0, line.find(' ')) + ": " + what;
    Print("error: " + failure);
    if (Failures++ == 0)
        FirstFailure = failure;
}

// Only queues the text; Run decides after the command whether it fails the line.
void TScript::ExportFailed(const std::string &exportName, uint64_t result)
{
    exportFailures_.push_back(exportName + " reports failure (result " + std::to_string(result) + ")");
}

// Appends the code as four hex digits: ("AG_MemAcc", 3, 5) gives "AG_MemAcc 0003 reports failure
// (result 5)".
void TScript::ExportFailed(const std::string &exportName, uint32_t code, uint64_t result)
{
    ExportFailed(exportName + " " + H(code, 4), result);
}

void TScript::BoxShown(uint32_t, int kind, const std::string &text)
{
    // With the sink the boxes are the script's output ("message N ...").
    if (kind != 2 || h.SinkInstalled()) // 2: an error
        return;
    // Taken because Run swaps this list out after each line.
    std::lock_guard l(boxLock_);
    boxErrors_.push_back(text);
}

// The script's commands: the name a line starts with, whether it needs the
// library's windows (--gui), and what it does. A prefix row takes every
// command that starts with its name and has no row of its own.
const TScript::TCommandDef TScript::Commands[] = {
    {"symbols", &TScript::CmdSymbols, false, false},
    {"sink", &TScript::CmdSink, false, false},
    {"keep-going", &TScript::CmdKeepGoing, false, false},
    {"enum", &TScript::CmdEnum, false, false},
    {"project", &TScript::CmdProject, false, false},
    {"cap", &TScript::CmdCap, false, false},
    {"handover", &TScript::CmdHandover, false, false},
    {"init", &TScript::CmdInit, false, false},
    {"initrec", &TScript::CmdInitRecord, false, false},
    {"feature", &TScript::CmdFeature, false, false},
    {"memattr", &TScript::CmdMemAttr, false, false},
    {"attrptr", &TScript::CmdAttrPtr, false, false},
    {"read", &TScript::CmdRead, false, false},
    {"write", &TScript::CmdWrite, false, false},
    {"load", &TScript::CmdLoadFile, false, false},
    {"loadlist", &TScript::CmdLoadList, false, false},
    {"bp", &TScript::CmdBreakpoint, false, false},
    {"unbp", &TScript::CmdUnbreakpoint, false, false},
    {"bpinfo", &TScript::CmdBreakpointInfo, false, false},
    {"step", &TScript::CmdGoStep, false, false},
    {"go", &TScript::CmdGoStep, false, false},
    {"until", &TScript::CmdGoStep, false, false},
    {"go-bound", &TScript::CmdGoBound, false, false},
    {"stop-after", &TScript::CmdStopAfter, false, false},
    {"stop-when", &TScript::CmdStopWhen, false, false},
    {"kill-after", &TScript::CmdKillAfter, false, false},
    {"kill-pod", &TScript::CmdKillPod, false, false},
    {"pc", &TScript::CmdPC, false, false},
    {"regs", &TScript::CmdRegs, false, false},
    {"armregs", &TScript::CmdArmRegs, false, false},
    {"regwrite", &TScript::CmdRegWrite, false, false},
    {"allreg", &TScript::CmdAllReg, false, false},
    {"view", &TScript::CmdViewItems, false, false},
    {"viewset", &TScript::CmdViewSet, false, false},
    {"trace", &TScript::CmdTrace, false, false},
    {"hist", &TScript::CmdHist, false, false},
    {"notes", &TScript::CmdNotes, false, false},
    {"windows", &TScript::CmdWindows, true, false},
    {"window", &TScript::CmdWindows, true, false},
    {"shot", &TScript::CmdWindows, true, false},
    {"close", &TScript::CmdWindows, true, false},
    {"press", &TScript::CmdPress, true, false},
    {"answer", &TScript::CmdAnswer, true, false},
    {"pod-wait", &TScript::CmdPodOutput, false, false},
    {"pod-count", &TScript::CmdPodOutput, false, false},
    {"pod-last", &TScript::CmdPodOutput, false, false},
    {"path", &TScript::CmdPath, false, false},
    {"recordfiles", &TScript::CmdRecordFiles, false, false},
    {"tracer", &TScript::CmdTracer, true, true},
    {"help", &TScript::CmdHelp, false, false},
};

// Skips skipWords + 1 words, counting the command name as the first, and returns the remainder
// with leading spaces removed and inner spacing kept. For "stop-when 3 hello  world" with
// skipWords 1, it skips "stop-when" and "3" and returns "hello  world". With too few words the
// result is empty.
std::string TScript::TLine::Rest(size_t skipWords) const
{
    std::istringstream r(Text);
    std::string w;
    for (size_t i = 0; i <= skipWords && r >> w;)
        ++i;
    std::string t;
    std::getline(r, t);
    return t.empty() ? t : t.substr(t.find_first_not_of(' ') == std::string::npos ? t.size() : t.find_first_not_of(' '));
}

void TScript::Command(const std::string &line)
{
    TLine l{line, {}, {}};
    std::istringstream in(line);
    in >> l.Name;
    for (std::string w; in >> w;)
        l.Words.push_back(w);
    const TCommandDef *found = nullptr;
    for (const TCommandDef &c : Commands)
        if (!c.Prefix && l.Name == c.Name)
            found = &c;
    // Prefix rows are tried only when no exact row matched, the first whose name starts the word
    // taking it, so "tracer-go" reaches the tracer row.
    for (const TCommandDef &c : Commands)
        if (!found && c.Prefix && l.Name.rfind(c.Name, 0) == 0)
            found = &c;
    if (!found)
        throw std::runtime_error("unknown command " + l.Name);
    // Checked before the command runs, so a --gui command changes nothing without --gui.
    if (found->NeedsGui && !Gui)
        throw std::runtime_error(l.Name + " needs --gui");
    (this->*found->Run)(l);
}

void TScript::CmdSymbols(const TLine &)
{
    Print("symbols present=" + std::to_string(Present()));
}

void TScript::CmdSink(const TLine &)
{
    auto &X = h.X;
    h.InstallSink();
    // Reports whether the setter export exists, which is also whether InstallSink installed the
    // sink.
    Print("sink installed=" + std::string(X.SetSink ? "yes" : "no"));
}

void TScript::CmdKeepGoing(const TLine &)
{
    // From here to the script's end, export failures are only said on stderr.
    keepGoing_ = true;
    Print("keep-going on");
}

void TScript::CmdEnum(const TLine &l)
{
    auto &X = h.X;
    std::string options = l.Rest(0);
    // Zeroes the whole record first so no tail of an earlier, longer text survives. The option
    // text and the project path are each cut to leave at least one zero byte before the next field
    // or the record's end.
    std::memset(h.EnumRecord.data(), 0, h.EnumRecord.size());
    std::memcpy(h.EnumRecord.data() + UE_PATH_TEXT, h.PathText.c_str(), h.PathText.size());
    std::memcpy(h.EnumRecord.data() + UE_OPTION_TEXT, options.c_str(),
                std::min<size_t>(options.size(), UE_PROJECT_PATH - UE_OPTION_TEXT - 1));
    std::memcpy(h.EnumRecord.data() + UE_PROJECT_PATH, h.ProjectPath.c_str(),
                std::min<size_t>(h.ProjectPath.size(), UE_RECORD_SIZE - UE_PROJECT_PATH - 1));
    // The enumerator is always called with code 2 here.
    Print("enum result=" + std::to_string(X.Enum(h.EnumRecord.data(), 2)));
}

void TScript::CmdProject(const TLine &l)
{
    // Stored for the next enum and cap; the rest of the line keeps its inner spaces.
    h.ProjectPath = l.Rest(0);
}

void TScript::CmdCap(const TLine &l)
{
    auto &X = h.X;
    const std::vector<std::string> &a = l.Words;
    // The first word is the decimal code, and the second is ok, with any other word meaning
    // cancel. The rest of the line is the option text, copied into the zeroed buffer up to 1023
    // bytes. The record's three slots point at the host's strings, which must stay unchanged until
    // the call returns.
    uint32_t code = Dec(Arg(a, 0));
    bool ok = Arg(a, 1) == "ok";
    std::string options = l.Rest(2);
    std::fill(h.OptionBuffer.begin(), h.OptionBuffer.end(), 0);
    std::memcpy(h.OptionBuffer.data(), options.c_str(), std::min<size_t>(options.size(), 1023));
    h.CapRecord[ucPathText] = reinterpret_cast<THostSlot>(h.PathText.c_str());
    h.CapRecord[ucOptionText] = reinterpret_cast<THostSlot>(h.OptionBuffer.data());
    h.CapRecord[ucProjectPath] = reinterpret_cast<THostSlot>(h.ProjectPath.c_str());
    // 132: the 8051 driver's settings dialog, 100: the ARM driver's.
    h.SinkAnswer = [ok](uint32_t n) -> uint32_t { return n == 132 || n == 100 ? (ok ? 1 : 0) : 4; };
    // With --gui the answer for a real dialog is armed before the call as well.
    if (Gui)
        AnswerDialog(ok);
    uint32_t r = X.Cap(code, h.CapRecord);
    // The per-call answer is dropped, so later boxes get the sink's default answers again.
    h.SinkAnswer = nullptr;
    // Prints the buffer as the library left it, up to its first zero byte.
    Print("cap result=" + std::to_string(r) + " options=\"" + std::string(h.OptionBuffer.data()) + "\"");
}

void TScript::CmdHandover(const TLine &)
{
    auto &X = h.X;
    // Hands over the host records in a fixed order, the callback last. 0x0307 and 0x0308 get Word7
    // and Word8 by address, and the words are printed after each call. 0x0309 and 0x030B both get
    // the host object itself. Only the word codes and the callback's result are printed; the other
    // results are ignored and never fail the line.
    for (uint32_t code : {0x0307u, 0x0308u}) {
        uint32_t &word = code == 0x0307 ? h.Word7 : h.Word8;
        uint32_t r = X.Init(code, &word);
        Print("handover " + H(code, 4) + "=" + std::to_string(r) + " word=" + std::to_string(word));
    }
    X.Init(0x0309, &h);
    X.Init(0x030A, &h.Window);
    X.Init(0x030B, &h);
    X.Init(0x030E, &h.BreakHead);
    X.Init(0x030F, &h.PCCell);
    X.Init(0x0311, &h.NotifyMessage);
    Print("handover callback=" +
          std::to_string(X.Init(0x0312, reinterpret_cast<void *>(&TAgdiHost::CallbackThunk))));
}

void TScript::CmdInit(const TLine &l)
{
    auto &X = h.X;
    const std::vector<std::string> &a = l.Words;
    // Passes no record. A nonzero result fails the line except for codes 02nn: "init 0205" masks
    // to 0x0200 and never fails, whatever it answers.
    const uint32_t code = ParseHex(Arg(a, 0)), r = X.Init(code, nullptr);
    Print("init " + Arg(a, 0) + " result=" + std::to_string(r));
    if (r != 0 && (code & 0xFF00) != 0x0200) // 02nn asks for a feature: its result is the answer
        ExportFailed("AG_Init", code, r);
}

void TScript::CmdInitRecord(const TLine &l)
{
    auto &X = h.X;
    const std::vector<std::string> &a = l.Words;
    // AG_Init with a record of ten words (hex) that the library may
    // change; the words afterwards.
    THostSlot rec[10] = {};
    // The words after the code fill the record's first ten slots in order; extra words are ignored
    // and missing slots stay 0, so "initrec 0400 1 2" passes {1, 2, 0, ...}. All ten slots are
    // printed afterwards as 8-digit hex.
    for (size_t i = 1; i < a.size() && i <= 10; ++i)
        rec[i - 1] = ParseHex(a[i]);
    const uint32_t code = ParseHex(Arg(a, 0)), r = X.Init(code, rec);
    std::string line = "initrec " + Arg(a, 0) + " result=" + std::to_string(r);
    for (THostSlot w : rec)
        line += " " + H(w, 8);
    Print(line);
    if (r != 0 && (code & 0xFF00) != 0x0200)
        ExportFailed("AG_Init", code, r);
}

void TScript::CmdFeature(const TLine &l)
{
    auto &X = h.X;
    const std::vector<std::string> &a = l.Words;
    int n = DecInt(Arg(a, 0));
    // N is ORed into 0x0200, so "feature 10" calls AG_Init 0x020A. Its result is printed and never
    // counts as a failure.
    Print("feature " + std::to_string(n) + " = " + std::to_string(X.Init(0x0200 | uint32_t(n), nullptr)));
}

void TScript::CmdMemAttr(const TLine &l)
{
    auto &X = h.X;
    const std::vector<std::string> &a = l.Words;
    // The record holds the start address, 99 and the length. The third word, the attribute bits,
    // goes as the call's second argument.
    THostSlot rec[rrSlots] = {ParseHex(Arg(a, 0)), 99, ParseHex(Arg(a, 1))};
    uint32_t r = X.MemAtt(1, ParseHex(Arg(a, 2)), rec);
    Print("memattr result=" + std::to_string(r) + " word1=" + std::to_string(rec[rrResult]));
    if (r != 0)
        ExportFailed("AG_MemAtt", 1, r);
}

void TScript::CmdAttrPtr(const TLine &l)
{
    auto &X = h.X;
    const std::vector<std::string> &a = l.Words;
    // Code 2 with only the address set; the other slots start at 0.
    THostSlot rec[rrSlots] = {ParseHex(Arg(a, 0)), 0, 0};
    uint32_t r = X.MemAtt(2, 0, rec);
    // Slot 0 holds a pointer only when the call succeeded; after a refusal
    // it is shown, never followed.
    if (r != 0) {
        Print("attrptr result=" + std::to_string(r) + " slot=" + H(rec[rrAddress], 8));
        ExportFailed("AG_MemAtt", 2, r);
        return;
    }
    auto *w = reinterpret_cast<uint16_t *>(rec[rrAddress]);
    Print("attrptr result=" + std::to_string(r) + " word=" + (w ? H(*w, 4) : std::string("nil")));
}

void TScript::CmdRead(const TLine &l)
{
    auto &X = h.X;
    const std::vector<std::string> &a = l.Words;
    uint32_t address = ParseHex(Arg(a, 0)), n = Dec(Arg(a, 1));
    uint32_t code = a.size() > 2 ? Dec(a[2]) : 1;
    // Prefilled with EE, so bytes the library leaves alone show as EE. The optional third word is
    // the decimal code, 1 when absent. The error-address slot is printed whatever the result.
    std::vector<uint8_t> buf(n, 0xEE);
    THostSlot rec[arSlots] = {address, 0x1234};
    uint32_t r = X.MemAcc(code, buf.data(), rec, n);
    std::string bytes;
    for (uint8_t b : buf)
        bytes += " " + H(b, 2);
    Print("read result=" + std::to_string(r) + " error=" + H(rec[arErrorAddress], 8) + " bytes" + bytes);
    if (r != 0)
        ExportFailed("AG_MemAcc", code, r);
}

void TScript::CmdWrite(const TLine &l)
{
    auto &X = h.X;
    const std::vector<std::string> &a = l.Words;
    uint32_t code = 2;
    std::vector<uint8_t> buf;
    // Each word after the address is either code=N, the last one winning, or a hex byte kept to
    // its low 8 bits ("1FF" writes FF). The default code is 2, and the byte count is the length
    // passed.
    for (size_t i = 1; i < a.size(); ++i) {
        if (a[i].rfind("code=", 0) == 0)
            code = Dec(a[i].substr(5));
        else
            buf.push_back(uint8_t(ParseHex(a[i])));
    }
    THostSlot rec[arSlots] = {ParseHex(Arg(a, 0)), 0x1234};
    uint32_t r = X.MemAcc(code, buf.data(), rec, uint32_t(buf.size()));
    Print("write result=" + std::to_string(r) + " error=" + H(rec[arErrorAddress], 8));
    if (r != 0)
        ExportFailed("AG_MemAcc", code, r);
}

void TScript::CmdLoadFile(const TLine &l)
{
    const std::vector<std::string> &a = l.Words;
    // Downloads the file through the host's Load with the host's load list.
    Load(Arg(a, 0));
}

void TScript::CmdLoadList(const TLine &l)
{
    const std::vector<std::string> &a = l.Words;
    // Only sets the ranges the driver walks through hcNextLoadRange; the library is not called.
    h.SetLoadRanges(HexRanges(Arg(a, 0)));
    Print("loadlist ranges=" + std::to_string(h.LoadRanges.size()));
}

void TScript::CmdBreakpoint(const TLine &l)
{
    auto &X = h.X;
    const std::vector<std::string> &a = l.Words;
    uint32_t address = ParseHex(Arg(a, 0)), kind = 0;
    int32_t count = 1;
    bool enabled = true;
    std::string command;
    // Options may come in any order, and unknown words are ignored. kind is ORed into the flags
    // beside HB_ENABLED. count defaults to 1 and may be negative. cmd= text cannot hold spaces,
    // since the line is split into words.
    for (size_t i = 1; i < a.size(); ++i) {
        if (a[i].rfind("count=", 0) == 0)
            count = DecInt(a[i].substr(6));
        else if (a[i].rfind("kind=", 0) == 0)
            kind = Dec(a[i].substr(5));
        else if (a[i].rfind("cmd=", 0) == 0)
            command = a[i].substr(4);
        else if (a[i] == "off")
            enabled = false;
    }
    // The node is linked from BreakHead before code 5 is asked about it. A null answer unlinks it
    // again and prints "bp refused" without failing the line.
    THostSlot *node = h.AddNode(address, (enabled ? HB_ENABLED : 0) | kind, count, command);
    THostSlot rec[arSlots] = {address, 0};
    THostSlot *asked = X.BreakFunc(5, 0, rec, node);
    if (!asked) {
        h.UnlinkNode(node);
        Print("bp refused");
        return;
    }
    THostSlot *r = X.BreakFunc(1, 0, rec, node);
    // Shows whether code 1 answered with the same node; neither answer fails the line.
    Print("bp result=" + std::string(r == node ? "node" : "nil"));
}

void TScript::CmdUnbreakpoint(const TLine &l)
{
    auto &X = h.X;
    const std::vector<std::string> &a = l.Words;
    // Fails before calling the library when no node has the address; otherwise the node is
    // unlinked after code 2, whatever that answers.
    THostSlot *node = h.FindNode(ParseHex(Arg(a, 0)));
    if (!node)
        throw std::runtime_error("no breakpoint there");
    THostSlot rec[arSlots] = {ParseHex(Arg(a, 0)), 0};
    THostSlot *r = X.BreakFunc(2, 0, rec, node);
    h.UnlinkNode(node);
    Print("unbp result=" + std::string(r == node ? "node" : "nil"));
}

void TScript::CmdBreakpointInfo(const TLine &l)
{
    auto &X = h.X;
    const std::vector<std::string> &a = l.Words;
    // The code comes first in decimal. An optional hex address follows, defaults to 0 and is
    // passed by pointer. The answer is printed as 8 hex digits and never fails the line.
    THostSlot address = a.size() > 1 ? ParseHex(a[1]) : 0;
    uint32_t r = X.BpInfo(Dec(Arg(a, 0)), &address);
    Print("bpinfo " + Arg(a, 0) + " = " + H(r, 8));
}

void TScript::CmdGoStep(const TLine &l)
{
    auto &X = h.X;
    const std::vector<std::string> &a = l.Words;
    const std::string &cmd = l.Name;
    // Maps the name to the code: step 2, go 4, until 3. until puts its hex address in the record's
    // first slot, and step passes its decimal count. At most one helper thread runs, chosen in the
    // order stop-after, stop-when, kill-after. The helpers capture locals by reference, which
    // holds because the thread is always joined before returning.
    uint32_t code = cmd == "step" ? 2 : cmd == "go" ? 4 : 3;
    THostSlot rec[arSlots] = {cmd == "until" ? ParseHex(Arg(a, 0)) : 0, 0};
    uint32_t count = cmd == "step" ? Dec(Arg(a, 0)) : 0;
    std::thread helper;
    // -1 means no stop call was made; kill-after never sets it, so its go shows no stop= field.
    std::atomic<int> stopResult{-1};
    if (stopAfter_ >= 0) {
        int ms = stopAfter_;
        helper = std::thread([&, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            stopResult = int(X.GoStep(1, 0, nullptr));
        });
    } else if (stopWhen_ >= 0) {
        // The target is counted before the go starts: with 4 matching lines now and "stop-when 2
        // TEXT", the thread stops the go at 6 lines, or after 60 s if they never come.
        int want = PodCount(pod_, stopWhenText_) + stopWhen_;
        std::string text = stopWhenText_;
        helper = std::thread([&, want, text] {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (PodCount(pod_, text) < want && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            stopResult = int(X.GoStep(1, 0, nullptr));
        });
    } else if (killAfter_ >= 0) {
        int ms = killAfter_;
        helper = std::thread([&, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            pod_.Kill();
        });
    }
    // A go or run to an address that nothing else ends is stopped
    // once the bound has passed.
    std::mutex boundLock;
    std::condition_variable boundWake;
    bool returned = false, ranOut = false;
    // Runs only when no other helper was chosen and the command is not step; a bound of 0 or below
    // turns it off.
    if (!helper.joinable() && cmd != "step" && goBound_ > 0) {
        int ms = goBound_;
        helper = std::thread([&, ms] {
            std::unique_lock l(boundLock);
            // Returns true as soon as returned is set, so a go that ends in time leaves without
            // stopping anything. On timeout, ranOut is set and the stop call runs with the lock
            // released.
            if (boundWake.wait_for(l, std::chrono::milliseconds(ms), [&] { return returned; }))
                return;
            ranOut = true;
            l.unlock();
            stopResult = int(X.GoStep(1, 0, nullptr));
        });
    }
    // All three settings are cleared before the go, so each applies to the next go only, and any
    // setting not chosen is dropped as well.
    stopAfter_ = killAfter_ = stopWhen_ = -1;
    uint32_t r = X.GoStep(code, count, rec);
    {
        std::lock_guard l(boundLock);
        // Set under boundLock so the bound thread's predicate sees it, then woken so the join need
        // not wait out the timeout.
        returned = true;
    }
    boundWake.notify_all();
    if (helper.joinable())
        helper.join();
    std::string stop = stopResult >= 0 ? " stop=" + std::to_string(stopResult.load()) : "";
    Print(cmd + " result=" + std::to_string(r) + stop + " pc=" + H(h.PCCell, 8));
    if (r != 0)
        ExportFailed("AG_GoStep", code, r);
    // After "go-bound 500", a go that nothing else ends is stopped at 500 ms and prints both its
    // stop= result and this line.
    if (ranOut)
        Print(cmd + " ran out after " + std::to_string(goBound_) +
              " ms and was stopped (go-bound MS changes the bound)");
}

void TScript::CmdGoBound(const TLine &l)
{
    const std::vector<std::string> &a = l.Words;
    // 0 or a negative bound disables the bound for every following go.
    goBound_ = DecInt(Arg(a, 0));
    Print("go-bound " + std::to_string(goBound_));
}

void TScript::CmdStopAfter(const TLine &l)
{
    const std::vector<std::string> &a = l.Words;
    // Only arms the next go and prints nothing. A negative value arms nothing, since the go checks
    // for 0 or more.
    stopAfter_ = DecInt(Arg(a, 0));
}

void TScript::CmdStopWhen(const TLine &l)
{
    const std::vector<std::string> &a = l.Words;
    stopWhen_ = DecInt(Arg(a, 0));
    // The text is the rest of the line after the count, inner spaces included.
    stopWhenText_ = l.Rest(1);
}

void TScript::CmdKillAfter(const TLine &l)
{
    const std::vector<std::string> &a = l.Words;
    killAfter_ = DecInt(Arg(a, 0));
}

void TScript::CmdKillPod(const TLine &)
{
    // Kills the pod now, where kill-after does it from the go's helper thread.
    pod_.Kill();
    Print("pod killed");
}

void TScript::CmdPC(const TLine &)
{
    Print("pc " + H(h.PCCell, 8));
}

void TScript::CmdRegs(const TLine &)
{
    Print(Arm ? ArmRegisters() : Registers());
}

void TScript::CmdArmRegs(const TLine &l)
{
    auto &X = h.X;
    const std::vector<std::string> &a = l.Words;
    // The ARM register record: words 0-22 (AG_AllReg 1), and with
    // "fpu" the floating-point words 23-55 (AG_AllReg 26).
    uint32_t words[23] = {};
    // Code 1 fills 23 words, and they are printed even when the call fails. With "fpu", code 26
    // fills 33 words: S0-S31, then FPSCR in the last.
    uint32_t r = X.AllReg(1, words);
    if (r != 0)
        ExportFailed("AG_AllReg", 1, r);
    std::string line = "armregs result=" + std::to_string(r);
    static const char *names[] = {"R0", "R1", "R2",  "R3",  "R4",  "R5",   "R6", "R7",
                                  "R8", "R9", "R10", "R11", "R12", "SP",   "LR", "PC",
                                  "xPSR", "MSP", "PSP", "W19", "SPECIAL", "W21", "W22"};
    for (int i = 0; i < 23; ++i)
        line += std::string(" ") + names[i] + "=" + H(words[i], 8);
    Print(line);
    if (!a.empty() && a[0] == "fpu") {
        uint32_t fp[33] = {};
        r = X.AllReg(26, fp);
        if (r != 0)
            ExportFailed("AG_AllReg", 26, r);
        line = "fpregs result=" + std::to_string(r);
        for (int i = 0; i < 32; ++i)
            line += " S" + std::to_string(i) + "=" + H(fp[i], 8);
        line += " FPSCR=" + H(fp[32], 8);
        Print(line);
    }
}

void TScript::CmdRegWrite(const TLine &l)
{
    auto &X = h.X;
    const std::vector<std::string> &a = l.Words;
    // The indexes AG_RegAcc gives a register, by library: a write to any
    // other would change nothing and still succeed, so it is refused here.
    static constexpr uint32_t Pc = 0x500;
    static constexpr uint32_t Indexes51[] = {0, 1, 2, 3, 4, 5, 6, 7, 20, 24, Pc};
    const uint32_t index = Dec(Arg(a, 0));
    uint32_t v = ParseHex(Arg(a, 1));
    // Pc is 0x500, the 1280 of the help. The index is decimal and the value hex, so "regwrite 20
    // 5A" on the 8051 library writes 0x5A to index 20. The ARM library accepts 0-15 or 1280; the
    // 8051 library accepts only the listed indexes, so 8 or 21 throw before the library is called.
    const bool known = Arm ? index <= 15 || index == Pc : std::ranges::find(Indexes51, index) != std::end(Indexes51);
    if (!known)
        throw std::runtime_error("regwrite: index " + std::to_string(index) + " is no register of the " +
                                 (Arm ? "ARM" : "8051") + " library (" +
                                 (Arm ? "0-15, 1280" : "0-7, 20, 24, 1280") + ")");
    uint32_t r = X.RegAcc(2, index, &v);
    Print("regwrite result=" + std::to_string(r));
    if (r != 0)
        ExportFailed("AG_RegAcc", 2, r);
}

void TScript::CmdAllReg(const TLine &l)
{
    auto &X = h.X;
    const std::vector<std::string> &a = l.Words;
    // The records AG_AllReg fills, by code, with their sizes in bytes: the
    // registers (1), none (2 writes the mirror back), the floating-point
    // registers S0-S31 and FPSCR (26). The buffer holds the largest; a code whose
    // record the host does not know is refused before the library sees it.
    static constexpr std::pair<uint32_t, size_t> Records[] = {{1, 23 * 4}, {2, 0}, {26, 33 * 4}};
    const uint32_t code = Dec(Arg(a, 0));
    const auto *known = std::find_if(std::begin(Records), std::end(Records), [code](auto &k) { return k.first == code; });
    if (known == std::end(Records))
        throw std::runtime_error("allreg: code " + std::to_string(code) + " has no register record this host knows (1, 2, 26)");
    // Sized for the largest record, 33 * 4 = 132 bytes, and zeroed.
    std::array<uint8_t, std::max({Records[0].second, Records[1].second, Records[2].second})> record{};
    const uint32_t r = X.AllReg(code, record.data());
    Print("allreg result=" + std::to_string(r));
    // Code 2 has no record, so only its result is printed.
    if (r == 0 && known->second > 0) {
        std::string words;
        for (size_t at = 0; at < known->second; at += 4)
            words += " " + H(uint32_t(record[at] | record[at + 1] << 8 | record[at + 2] << 16 | uint32_t(record[at + 3]) << 24), 8);
        Print("allreg words=" + std::to_string(known->second / 4) + words);
    }
    if (r != 0)
        ExportFailed("AG_AllReg", code, r);
}

void TScript::CmdViewItems(const TLine &)
{
    View(true);
}

void TScript::CmdViewSet(const TLine &l)
{
    const std::vector<std::string> &a = l.Words;
    // The item id is decimal, kept to 16 bits. On the ARM library, SetValue gets a pointer to
    // either a 64-bit integer parsed from hex or, after "f:", a double. std::stoull and std::stod
    // throw on a bad word, and Run turns their message into the line's failure. On the 8051
    // library, SetValue gets the hex value itself.
    uint8_t *item = ViewItem(uint16_t(Dec(Arg(a, 0))));
    if (!item)
        throw std::runtime_error("no such view item");
    if (Arm) {
        // The ARM window's edit takes a pointer: a hex word or two
        // words (up to 16 digits), or "f:NUMBER" for a double.
        uint64_t v = 0;
        double x = 0;
        const void *p = &v;
        if (Arg(a, 1).rfind("f:", 0) == 0)
            x = std::stod(Arg(a, 1).substr(2)), p = &x;
        else
            v = std::stoull(Arg(a, 1), nullptr, 16);
        auto set = reinterpret_cast<THostRegSetValueArm>(h.RegisterView[rvSetValue]);
        Print("viewset result=" + std::to_string(set(item, p)));
        return;
    }
    auto set = reinterpret_cast<THostRegSetValue>(h.RegisterView[rvSetValue]);
    Print("viewset result=" + std::to_string(set(item, ParseHex(Arg(a, 1)))));
}

void TScript::CmdTrace(const TLine &l)
{
    auto &X = h.X;
    const std::vector<std::string> &a = l.Words;
    int n = DecInt(Arg(a, 0));
    // Each pass is one single step (code 2, count 1) followed by a state line. The first failing
    // step is reported once and ends the loop, and N of 0 or below does nothing.
    for (int i = 0; i < n; ++i) {
        THostSlot rec[arSlots] = {0, 0};
        uint32_t r = X.GoStep(2, 1, rec);
        if (r != 0) {
            Print("trace step failed");
            ExportFailed("AG_GoStep", 2, r);
            break;
        }
        Print("state " + State());
    }
}

void TScript::CmdHist(const TLine &l)
{
    auto &X = h.X;
    const std::vector<std::string> &a = l.Words;
    // The code is unsigned decimal, the index and direction signed decimal; the result never fails
    // the line.
    Print("hist result=" + std::to_string(X.HistFunc(Dec(Arg(a, 0)), DecInt(Arg(a, 1)), DecInt(Arg(a, 2)))));
}

void TScript::CmdNotes(const TLine &)
{
    Print("notes shutdowns=" + std::to_string(h.Shutdowns()) + " total=" + std::to_string(h.Notes().size()));
}

void TScript::CmdWindows(const TLine &l)
{
    // The window commands run on the GUI thread through OnGui.
    OnGui([&] { Windows(l.Name, l.Words); });
}

// A button of a library window that opens a modal dialog: the dialog's
// picture is taken, then it is closed.
void TScript::CmdPress(const TLine &l)
{
    const std::vector<std::string> &a = l.Words;
    // The answer (ok or cancel, then an optional picture path and field values from the fourth
    // word on) is armed before the click, so the dialog the click opens finds it.
    AnswerDialog(Arg(a, 2) == "ok", a, 3);
    std::string window = Arg(a, 0), control = Arg(a, 1);
    bool found = false;
    // Set once the button's handler has returned: after the dialog it opened
    // is answered, the handler goes on (a window takes the dialog's values),
    // and the script's next command must come after it, as a user's does.
    auto handled = std::make_shared<std::atomic<bool>>(false);
    // For each top-level window with the name, the first matching button gets a queued click.
    // handled is shared rather than local, so a click that runs after this command has given up
    // never touches a finished stack frame.
    OnGui([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName().toStdString() == window)
                if (auto *b = w->findChild<QAbstractButton *>(QString::fromStdString(control))) {
                    found = true;
                    // Queued: the dialog runs a loop of its own.
                    QMetaObject::invokeMethod(b, [b, handled] {
                        b->click();
                        *handled = true;
                    }, Qt::QueuedConnection);
                }
    });
    if (!found) {
        // AnswerDialog is called again with cancel and an empty path before the error is thrown.
        AnswerDialog(false, "");
        throw std::runtime_error("no button " + control + " in " + window);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 20 ms until no dialog is pending and the handler has returned, for at most 30 s.
    // The closing line says "no dialog" when one is still pending then.
    while ((DialogPending() || !*handled) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PrintDialogReport();
    Print(std::string("press ") + (DialogPending() ? "no dialog" : "answered"));
}

void TScript::CmdAnswer(const TLine &l)
{
    const std::vector<std::string> &a = l.Words;
    AnswerDialog(Arg(a, 0) == "ok", a, 1);
    Print("answer set");
}

void TScript::CmdPodOutput(const TLine &l)
{
    const std::vector<std::string> &a = l.Words;
    const std::string &cmd = l.Name;
    // An optional "#P" picks the pod.
    size_t skip = 0;
    if (pods_.empty())
        throw std::runtime_error("no pod to read: start one with --podsim");
    TPod *pod = &pod_;
    // Reads pod_ unless the first word is "#P" with P from 1 to the number of pods; a bare "#" is
    // taken as an ordinary word. pod-count and pod-last take the rest of the line as text, and an
    // empty text matches every line.
    if (!a.empty() && a[0].size() > 1 && a[0][0] == '#') {
        size_t index = Dec(a[0].substr(1));
        if (index < 1 || index > pods_.size())
            throw std::runtime_error("no pod " + a[0]);
        pod = &pods_[index - 1];
        skip = 1;
    }
    std::string which = skip ? " " + a[0] : "";
    if (cmd == "pod-count") {
        std::string text = l.Rest(skip);
        Print("pod-count" + which + " " + std::to_string(PodCount(*pod, text)) + " \"" + text + "\"");
        return;
    }
    if (cmd == "pod-last") {
        std::string text = l.Rest(skip);
        Print("pod-last" + which + " " + PodLast(*pod, text));
        return;
    }
    std::string number = Arg(a, skip);
    int want = DecInt(number);
    std::string text = l.Rest(skip + 1);
    // With 3 matching lines now, "+2" waits for 5. The loop polls every 20 ms for up to 60 s. When
    // the count is still short, it prints "timed out" and then fails the line with the count
    // reached.
    if (number[0] == '+')
        want += PodCount(*pod, text);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (PodCount(*pod, text) < want && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool found = PodCount(*pod, text) >= want;
    Print(std::string("pod-wait") + which + (found ? " found" : " timed out") + " \"" + text + "\"");
    if (!found)
        throw std::runtime_error("the pod printed \"" + text + "\" " + std::to_string(PodCount(*pod, text)) +
                                 " times of " + std::to_string(want) + " within 60 s");
}

void TScript::CmdPath(const TLine &l)
{
    // The rest of the line, spaces kept, becomes the path text that the next enum and cap pass.
    h.PathText = l.Rest(0);
    Print("path " + h.PathText);
}

void TScript::CmdRecordFiles(const TLine &l)
{
    const std::vector<std::string> &a = l.Words;
    RecordFiles(Arg(a, 0));
}

void TScript::CmdTracer(const TLine &l)
{
    // Every command starting with tracer arrives here through the prefix row, with its full name.
    Tracer(l.Name, l.Words);
}

void TScript::CmdHelp(const TLine &)
{
    Print(HelpText());
}

int TScript::PodCount(const TPod &pod, const std::string &text)
{
    // Rereads the pod's whole out file on each call and counts the lines holding text; a missing
    // file counts 0.
    std::ifstream f(pod.Dir / pod.File("out"));
    int n = 0;
    for (std::string line; std::getline(f, line);)
        n += line.find(text) != std::string::npos;
    return n;
}

std::string TScript::PodLast(const TPod &pod, const std::string &text)
{
    std::ifstream f(pod.Dir / pod.File("out"));
    // The last matching line, or an empty string when none matches.
    std::string last;
    for (std::string line; std::getline(f, line);)
        if (line.find(text) != std::string::npos)
            last = line;
    return last;
}

void TScript::RecordFiles(const std::string &dir)
{
    std::vector<std::string> lines;
    std::error_code ec;
    // Lists the entries whose names start with TraceRecord, with their sizes. A size that cannot
    // be read prints as the largest uintmax_t value, which file_size returns on error. Sorting
    // makes the output independent of directory order, and an unreadable folder gives "recordfiles
    // 0".
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code sizeEc;
        if (name.rfind("TraceRecord", 0) == 0)
            lines.push_back("recordfile " + name + " " + std::to_string(it->file_size(sizeEc)));
    }
    std::sort(lines.begin(), lines.end());
    Print("recordfiles " + std::to_string(lines.size()));
    for (auto &l : lines)
        Print(l);
}

} // namespace orlo::agdihost
