#pragma once
// The real main window on a temporary project, offscreen, with a scripted
// prompt; waits run the event loop until a condition holds.
#include "common/Prompt.h"
#include "common/forms/ModalRunner.h"
#include "ide/CommonState.h"
#include "ide/DemoProject.h"
#include "ide/forms/MainForm.h"
// The tests reach the pod link under the IDE directly (its latches, its log).
#include "link/pod/PodLink.h"
#include "support/TestSupport.h"

#include <QMessageBox>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

namespace orlo::test {

class TIdeBench {
public:
    TIdeBench();
    ~TIdeBench();
    // Writes the demo project into the bench's folder (once) and returns it.
    std::string DemoProject();
    // The demo project written, the window started on the simulator on it
    // and the demo source opened at line.
    struct TDemoStart {
        std::string project, source;
        std::filesystem::path dir; // the project's folder
        TMANForm *form = nullptr;
        TSRCForm *window = nullptr; // the source's window; null when it did not open
    };
    TDemoStart StartOnDemoSource(int line = 1);
    // A fresh main window (the previous one closed first). keepBounds: the
    // window keeps the bounds of the layout file (else a small one).
    TMANForm &Start(bool simulator, const std::string &projectPath, bool layoutFile = false, bool keepBounds = false);
    // Closes the window as the user would (close query, files written).
    bool Close();
    // Runs the event loop until cond holds; false after the deadline.
    bool WaitFor(const std::function<bool()> &cond, int ms = 60000);
    // The menu of the main window's menu bar that holds item (none: nullptr).
    QMenu *BarMenuOf(QAction *item) const;
    // An item of the main window's menu bar chosen with the mouse: its menu
    // opened from the bar, the item clicked once (when it shows); true when
    // the command has returned and the menu is gone within ms, and, with
    // noModalLeft, no modal window is left either.
    bool ChooseFromMenu(QAction *item, int ms, bool noModalLeft);
    // The tab of the window with that caption clicked with the mouse in the
    // main window's tab row; true once that window is the active one.
    bool ClickWindowTab(const std::string &caption);
    // Waits until the request has ended and its refresh has been applied.
    bool WaitForStop(int refreshesBefore);
    // WaitForStop, and the target stopped too: on the pod the worker is
    // idle while the chip runs, so a run ends only when the chip stopped.
    bool WaitForTargetStop(int refreshesBefore);
    // Make in the window, waited for until its refresh has been applied.
    bool Make();
    // Opens the demo source at line and runs to the cursor there: the
    // source window stopped on that line, or null when the stop never came.
    TSRCForm *RunToDemoLine(int line);
    // The registers after a stop: "PC=xxxx A=xx B=xx PSW=xx SP=xx DPTR=xxxx R0=xx ... R7=xx".
    std::string Registers();
    // Runs body against orlo-podsim with the demo chip and its monitor (the
    // IDE's ports in the bench's folder); the pod's errors are checked after.
    // extra: further options of the pod (an analyser signal, a clock mode).
    void OnPodSim(const std::function<void()> &body, const std::vector<std::string> &extra = {});
    // OnPodSim with the demo project's window started on the pod first (a
    // fatal failure when the pod did not answer); body gets the window.
    void OnPodSimDemo(const std::function<void(TMANForm &)> &body, const std::vector<std::string> &extra = {});
    // The monitor file the demo chip is programmed with, as the chip
    // vendor's tool would (orlotool pod monitor file); empty, with a
    // failure, when orlotool could not say.
    static std::string MonitorFile();
    // The 1-based line of the demo source that holds text.
    static int DemoLine(const std::string &text);

    TempDir dir;
    TCommonState common;
    ScriptedPrompt prompt;
    std::unique_ptr<ScopedPrompt> scoped;
    std::unique_ptr<TMANForm> form;
    // The start-up information box as each connect since Start showed it;
    // the bench closes it with OK.
    struct AboutBox {
        std::string caption, mode, model, ok, help;
        bool helpEnabled = false;
    };
    std::vector<AboutBox> AboutBoxes;
    // The language the window started in (the system's), before Start
    // switched it to English.
    bool StartedInChinese = false;
    // The language Start asks for (-1: as the layout says).
    int startLanguage = -1;
    // Start leaves the window in the language it started in (else English).
    bool keepLanguage = false;
    // Changes the start options before the window is made (a command line's).
    std::function<void(TIdeOptions &)> Options;
    // Called once the window has started, before Start switches it to English.
    std::function<void(TMANForm &)> AfterStartUp;
    // Answers the information box for every connect, tests' own runners
    // or not; other dialogs run as they would without it.
    std::unique_ptr<ScopedModalRunner> modal;
};

// Everything the user was told, for a failure's message: each prompt
// ("kind: text") and the message window's groups and items.
std::string Told(const TIdeBench &b);

// Search > Find in files from the main window's menu, its dialog filled as
// a user fills it: text in the files the mask names, in the project's
// folder (the dialog's third place).
void FindInFiles(TMANForm &f, const QString &text, const QString &mask);

// A box as the user sees it: its text and its buttons' captions noted, its
// picture saved as PICTURE-en.png or -zh.png when ORLO_SCREENSHOT_DIR names
// a folder, and its Cancel button clicked.
void NoteAndCancel(QMessageBox &box, bool zh, const QString &picture, std::string &text, QStringList &buttons);

} // namespace orlo::test
