#pragma once
// The code views over a simulator session of an sdcc C program with its
// loaded debug information, with stand-ins for the main window: the
// end-to-end test and the screenshots build on it.
#include "tests/run/Programs.h"
#include "tests/run/RunPrograms.h"

#include "common/Platform.h"
#include "common/Prompt.h"
#include "debuginfo/DebugInfo.h"
#include "editor/forms/CodeViews.h"
#include "link/run/RunControl.h"
#include "link/session/DebugSession.h"
#include "mcs51/MemoryImages.h"

#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orlo::test {

// The main window stand-in: children shown as they come, one active.
struct TCodeViewShell : ICodeViewShell {
    // The hint's evaluator (the IDE's is the watch evaluator).
    std::function<std::optional<std::string>(const std::string &)> evaluate;
    QWidget *active = nullptr;
    QSize childSize{720, 420};
    bool Chinese() const override { return SystemLanguageIsChinese(); }
    std::optional<std::string> ValueHint(const std::string &expr, int) override
    {
        return evaluate ? evaluate(expr) : std::nullopt;
    }
    void AddChild(QWidget *w, int) override
    {
        w->resize(childSize);
        w->show();
    }
    void ActivateChild(QWidget *w) override { active = w; }
    QWidget *ActiveChild() const override { return active; }
    // No status bar, tool bar, keys of its own, project or find box; an
    // information box goes through the prompt as the main window's does.
    void SetStatusPanel(int, const std::string &) override {}
    void UpdateButtons() override {}
    bool FormKeyDown(int, int) override { return false; }
    void SaveSource(TSRCForm &) override {}
    void BreakpointsDropped(const std::string &, const std::vector<int> &) override {}
    void TraceListAdd() override {}
    void SourceEdited() override {}
    void UpdateLocalsScope(uint16_t) override {}
    void Inform(const std::string &text) override
    {
        Prompt().Message(PromptKind::Information, "OrloSTC", text, BtnOk);
    }
    std::string OperandHint(uint16_t) override { return {}; }
    bool HintChanged() const override { return false; }
    void MainCommand(const std::string &) override {}
    bool FindTextSet() const override { return false; }
};

// The main window's IRunHost: the code views answer the editor questions.
struct TCodeViewRunHost : IRunHost {
    TCodeViews *views = nullptr;
    TRunState *state = nullptr;
    bool Chinese() const override { return SystemLanguageIsChinese(); }
    void UpdateButtons() override {}
    void Make() override { state->RebuildPending = 0; }
    void ComBtnClick() override {}
    void TraceListAdd() override {}
    void SetTimer1Enabled(bool) override {}
    bool DasmActive() const override { return views->DasmActive(); }
    bool SourceWindowActive() const override { return views->SourceWindowActive(); }
    bool ProjectHasModules() const override { return true; }
    int32_t CaretLine() const override { return views->CaretLine(); }
    int32_t GetPC(int32_t line, bool exact) override { return views->GetPC(line, exact); }
    int32_t DasmLineToAddr(int32_t line) override { return views->DasmLineToAddr(line); }
    void ResetDasmWindow() override { views->ResetDasmWindow(); }
    bool KeepingActiveWindow(const std::function<bool()> &check) override { return check(); }
    bool LineOfAddress(uint16_t, std::string &, int32_t &) const override { return false; }
    void Refresh(uint8_t) override {}
    void ReportCoveredRun(const std::string &) override {}
};

// The program test::CProgram compiled, loaded and wired; Ok() false when
// sdcc or the load failed.
struct TCodeViewSession {
    TProgram p = CompileProgram(CProgram);
    TDebugInfo info;
    bool loaded = p.Ok && LoadObjectFile(p, info);
    TModuleLineQueries stepLines = DebugInfoLineQueries(info, false);
    TCodeViewShell shell;
    TCodeViewRunHost runHost;
    TDebugSession sim{runHost};
    TCodeViews views{shell, [this](uint16_t a) { return sim.Images().CodeImage[a]; }};
    std::unique_ptr<ISourceLines> lines =
        DebugInfoSourceLines(info, p.Folder.string(), [](const std::string &) { return 1; });

    TCodeViewSession()
    {
        runHost.state = &sim.State();
        runHost.views = &views;
        views.SetSourceLines(lines.get());
        views.SetControl(&sim.Control());
        views.ProjectDir = p.Folder.string();
        sim.LoadCode(0, p.Code);
        sim.SetLines(&stepLines);
        sim.State().DebugInfoLoaded = 1;
        // The hint's value: a global variable's byte in the simulator's RAM.
        shell.evaluate = [this](const std::string &expr) -> std::optional<std::string> {
            std::string name = expr;
            for (auto &c : name)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (!p.Symbols.count(name))
                return std::nullopt;
            return std::to_string(sim.Images().DataImage[p[name]]);
        };
    }
    bool Ok() const { return loaded; }
    // Waits for the request's end and shows the stop as the message hook does.
    bool Stop()
    {
        if (!sim.Control().WaitForIdle(std::chrono::seconds(60)))
            return false;
        sim.Control().AppMessage();
        views.ShowExecutionPoint(uint16_t(sim.State().TargetPC));
        return true;
    }
};

} // namespace orlo::test
