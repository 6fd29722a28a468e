// Screenshots of the code views for a person to look at: a source window of
// an sdcc C program stopped at a breakpoint in the simulator, the
// disassembly window at the stop, and the breakpoint and bookmark lists.
// scripts/screenshots.sh runs it under Xvfb.
//
//   codeviews_screenshots OUTPUT-FOLDER
#include "tests/run/Programs.h"
#include "tests/run/RunPrograms.h"

#include "common/MemoryImages.h"
#include "common/Platform.h"
#include "debuginfo/DebugInfo.h"
#include "editor/forms/CodeViews.h"
#include "link/run/RunControl.h"
#include "link/session/DebugSession.h"
#include "support/WindowPicture.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QThread>

#include <iostream>

namespace orlo {
namespace {

struct TShell : ICodeViewShell {
    std::function<std::optional<std::string>(const std::string &)> evaluate;
    std::optional<std::string> ValueHint(const std::string &expr, int) override
    {
        return evaluate ? evaluate(expr) : std::nullopt;
    }
    QWidget *active = nullptr;
    bool Chinese() const override { return SystemLanguageIsChinese(); }
    void AddChild(QWidget *w, int) override
    {
        w->resize(720, 420);
        w->show();
    }
    void ActivateChild(QWidget *w) override { active = w; }
    QWidget *ActiveChild() const override { return active; }
};

struct TRunHost : IRunHost {
    TCodeViews *views = nullptr;
    bool Chinese() const override { return SystemLanguageIsChinese(); }
    void UpdateButtons() override {}
    void Make() override {}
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
    void Refresh(uint8_t) override {}
};

} // namespace
} // namespace orlo

int main(int argc, char **argv)
{
    using namespace orlo;
    QApplication app(argc, argv);
    if (argc < 2) {
        std::cerr << "usage: codeviews_screenshots OUTPUT-FOLDER\n";
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const QString lang = SystemLanguageIsChinese() ? "zh" : "en";
    auto save = [&](QWidget &w, const char *name) {
        test::SaveWindowPicture(w, out + "/codeviews-" + lang + "-" + name + ".png");
    };

    test::TProgram p = test::CompileProgram(test::CProgram);
    if (!p.Ok) {
        std::cerr << "codeviews_screenshots: sdcc failed: " << p.Error << "\n";
        return 1;
    }
    TDebugInfo info;
    if (!test::LoadObjectFile(p, info))
        return 1;
    const TModuleLineQueries stepLines = DebugInfoLineQueries(info, false);
    TShell shell;
    TRunHost runHost;
    TDebugSession sim(runHost);
    TCodeViews views(shell, [&sim](uint16_t a) { return sim.Images().CodeImage[a]; });
    runHost.views = &views;
    auto lines = DebugInfoSourceLines(info, p.Folder.string(), [](const std::string &) { return 1; });
    views.SetSourceLines(lines.get());
    views.SetSession(&sim);
    views.ProjectDir = p.Folder.string();
    sim.LoadCode(0, p.Code);
    sim.SetLines(&stepLines);
    sim.State().DebugInfoLoaded = 1;

    views.OpenSource("prog.c", 1, 1, -1);
    TSRCForm *w = views.ActiveSource();
    for (int line : {8, 16}) {
        w->Memo1()->GotoLineCol(line, 1);
        w->ToggleBreakPoint();
    }
    w->Memo1()->GotoLineCol(6, 1);
    w->Memo1()->Core().SetBookmark(6, 1);
    w->BookmarkChanged(6, 1, 0);
    w->Memo1()->Core().SetBookmark(19, 2);
    w->BookmarkChanged(19, 2, 0);
    auto stop = [&] {
        sim.Control().WaitForIdle(std::chrono::seconds(60));
        sim.Control().AppMessage();
        views.ShowExecutionPoint();
    };
    views.ResetBtnClick();
    stop();
    views.RunBtnClick(); // stops on line 8, first pass of the loop
    stop();
    views.RunBtnClick();
    stop();
    views.RunBtnClick();
    stop();
    views.RunBtnClick(); // line 16
    stop();
    w->resize(720, 420);
    w->move(0, 0);
    shell.evaluate = [&](const std::string &expr) -> std::optional<std::string> {
        std::string name = expr;
        for (auto &c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!p.Symbols.count(name))
            return std::nullopt;
        return std::to_string(sim.Images().DataImage[p[name]]);
    };
    QApplication::processEvents();
    w->Memo1()->setFocus();
    w->Memo1()->GotoLineCol(16, 7);
    w->CaretStep(16, 7);
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    // The hint is a window of its own: the picture is taken from the screen.
    const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
    QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height())
        .save(out + "/codeviews-" + lang + "-source-stopped.png");

    TDASMForm *d = views.OpenDasmWindow();
    d->resize(720, 420);
    d->ShowDasmAt(uint16_t(sim.State().TargetPC.load()), true);
    views.Lists().ToggleDasmBreak(sim.State().TargetPC.load() + 2);
    QApplication::processEvents();
    save(*d, "disassembly");

    TBRKForm *b = views.BreakListWindow();
    b->RefreshList();
    b->resize(900, 160);
    b->show();
    QApplication::processEvents();
    save(*b, "breakpoints");
    TMRKForm *m = views.BookListWindow();
    m->RefreshList();
    m->resize(900, 160);
    m->show();
    QApplication::processEvents();
    save(*m, "bookmarks");
    w->Memo1()->Core().SetModified(false);
    return 0;
}
