#pragma once
// The script language of orlo-agdihost: TScript reads a script a line at a
// time and runs each command against the loaded driver library (and the
// pods and the library's windows), printing each command and its result.
// Script.cpp holds the reading and the commands, ScriptTarget.cpp what the
// commands read of the target through the driver, ScriptGui.cpp the
// commands on the library's windows and the answerer of modal dialogs.
#include "agdihost/AgdiHost.h"
#include "agdihost/PodProcess.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class QApplication;
class QWidget;

namespace orlo::agdihost {

// The help's part after the program's options: the numbers, the addresses
// and the list of script commands (HelpText, ProgramOptions.h, has all).
extern const char *kScriptHelp;

// v in hex, digits wide.
std::string H(uint64_t v, int digits);

class TScript {
public:
    TScript(TAgdiHost &host, std::vector<TPod> &pods, std::ostream &out)
        : h(host), pods_(pods), pod_(pods.empty() ? noPod_ : pods.front()), out_(out)
    {
        h.Log = [this](const std::string &line) { Print(line); };
        h.OnBox = [this](uint32_t number, int kind, const std::string &text) { BoxShown(number, kind, text); };
    }
    std::string Screenshot;
    bool Gui = false;
    bool Arm = false; // the ARM driver (EnumUvARM7)
    // Commands that failed: script errors, and error boxes of the library
    // that no sink recorded (the script did not ask for them).
    int Failures = 0;
    std::string FirstFailure; // "line N: COMMAND: what"

    void Print(const std::string &line)
    {
        std::lock_guard l(printLock_);
        out_ << line << std::endl;
    }

    void Run(std::istream &in);

private:
    TAgdiHost &h;
    std::vector<TPod> &pods_;
    TPod noPod_;
    TPod &pod_; // the first pod
    std::string stopWhenText_;
    int stopWhen_ = -1;
    std::ostream &out_;
    std::mutex printLock_;
    int stopAfter_ = -1, killAfter_ = -1;
    int goBound_ = 30000; // ms; 0: a go waits for its stop however long

    // A script line: the command's name and the words after it.
    struct TLine {
        const std::string &Text;
        std::string Name;
        std::vector<std::string> Words;
        // The line's text after its first skipWords + 1 words, without the
        // blanks before it.
        std::string Rest(size_t skipWords) const;
    };
    struct TCommandDef {
        const char *Name;
        void (TScript::*Run)(const TLine &);
        bool NeedsGui; // fails without --gui
        bool Prefix;   // takes the commands that start with Name
    };
    static const TCommandDef Commands[];
    // Runs the line's command from the table.
    void Command(const std::string &line);
    // The commands (Script.cpp), by the name of the table's row.
    void CmdSymbols(const TLine &), CmdSink(const TLine &), CmdEnum(const TLine &), CmdProject(const TLine &),
         CmdCap(const TLine &), CmdHandover(const TLine &), CmdInit(const TLine &), CmdInitRecord(const TLine &),
         CmdFeature(const TLine &), CmdMemAttr(const TLine &), CmdAttrPtr(const TLine &), CmdRead(const TLine &),
         CmdWrite(const TLine &), CmdLoadFile(const TLine &), CmdLoadList(const TLine &),
         CmdBreakpoint(const TLine &), CmdUnbreakpoint(const TLine &), CmdBreakpointInfo(const TLine &),
         CmdGoStep(const TLine &), CmdGoBound(const TLine &), CmdStopAfter(const TLine &), CmdStopWhen(const TLine &),
         CmdKillAfter(const TLine &), CmdKillPod(const TLine &), CmdPC(const TLine &), CmdRegs(const TLine &),
         CmdArmRegs(const TLine &), CmdRegWrite(const TLine &), CmdAllReg(const TLine &), CmdViewItems(const TLine &),
         CmdViewSet(const TLine &), CmdTrace(const TLine &), CmdHist(const TLine &), CmdNotes(const TLine &),
         CmdWindows(const TLine &), CmdPress(const TLine &), CmdAnswer(const TLine &), CmdPodOutput(const TLine &),
         CmdPath(const TLine &), CmdRecordFiles(const TLine &), CmdTracer(const TLine &), CmdHelp(const TLine &);
    // A failure of the script's line number (its command first): printed
    // as an error line and counted.
    void Fail(int number, const std::string &line, const std::string &what);
    // An export of the library reported failure through its result: said
    // on stderr after the line, and a failure of the line unless the
    // script asked to keep going.
    void ExportFailed(const std::string &exportName, uint64_t result);
    void ExportFailed(const std::string &exportName, uint32_t code, uint64_t result);
    std::vector<std::string> exportFailures_;
    bool keepGoing_ = false;
    void CmdKeepGoing(const TLine &);
    // The library's boxes: an error box that no sink takes is the failure
    // of the command that caused it.
    void BoxShown(uint32_t number, int kind, const std::string &text);
    std::mutex boxLock_;
    std::vector<std::string> boxErrors_;

    // Lines that orlo-podsim printed so far holding text.
    static int PodCount(const TPod &pod, const std::string &text);
    static std::string PodLast(const TPod &pod, const std::string &text);

    // Runs f on the GUI thread and waits for it.
    void OnGui(const std::function<void()> &f);

    // The library's windows (on the GUI thread).
    void Windows(const std::string &cmd, const std::vector<std::string> &a);

    void RecordFiles(const std::string &dir);

    // The tracer window's state, read on the GUI thread: "visible=V
    // count=C:n rows=R" and the rows (cells joined by '|').
    struct TTracerState {
        bool Found = false, Visible = false, Idle = false;
        int Selected = -1; // row
        std::string Count;
        std::vector<std::string> Rows;
    };
    static QWidget *TracerWindow();
    TTracerState TracerState();
    static std::string Cell0(const std::string &row) { return row.substr(0, row.find('|')); }

    void Tracer(const std::string &cmd, const std::vector<std::string> &a);

    int Present();

    void Load(const std::string &file);

    // The ranges of a HEX file, adjacent records joined.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> HexRanges(const std::string &file);

    std::string ArmRegisters();
    std::string Registers();
    uint8_t *ViewItem(uint16_t id);
    std::string ItemText(uint16_t id);
    void View(bool print);
    // PC A B PSW SP DPTR R0-R7 of the current stop, through AG_RegAcc and
    // the register view.
    std::string State();

    // The settings dialog opens on the GUI thread, where a timer started at
    // start-up answers it (DialogAnswerer).
    void AnswerDialog(bool ok, const std::string &shot, const std::vector<std::pair<std::string, std::string>> &fields = {});
    void AnswerDialog(bool ok) { AnswerDialog(ok, Screenshot); }
    // From the script's words from first on: FIELD=VALUE words set fields,
    // another word is the picture's path.
    void AnswerDialog(bool ok, const std::vector<std::string> &words, size_t first);
    // Prints what the answerer reported of the dialogs it answered.
    void PrintDialogReport();
    // Whether the answer set by AnswerDialog is still waiting for a dialog.
    bool DialogPending();
};

// Starts the GUI thread's timer that answers the next modal dialog as the
// script asked (TScript::AnswerDialog).
void StartDialogAnswerer(QApplication &app);
// Whether the answerer wrote a dialog's picture to path.
bool PictureSaved(const std::string &path);
// A picture of the screen into path (from any thread): "" or why not.
std::string SaveScreenPicture(const std::string &path);

} // namespace orlo::agdihost
