#pragma once
// A main window that asks nothing of the run control: instruction steps,
// no project, no lines. For tests that drive a debugging session directly.
#include "link/run/RunInterfaces.h"

namespace orlo::test {

struct QuietRunHost : IRunHost {
    bool Dasm = true;
    bool Chinese() const override { return false; }
    void UpdateButtons() override {}
    void Make() override {}
    void ComBtnClick() override {}
    void TraceListAdd() override {}
    void SetTimer1Enabled(bool) override {}
    bool DasmActive() const override { return Dasm; }
    bool SourceWindowActive() const override { return false; }
    bool ProjectHasModules() const override { return false; }
    int32_t CaretLine() const override { return 0; }
    int32_t GetPC(int32_t, bool) override { return -1; }
    int32_t DasmLineToAddr(int32_t) override { return -1; }
    void ResetDasmWindow() override {}
    void Refresh(uint8_t) override {}
};

} // namespace orlo::test
