#pragma once
// A main window stand-in for the views' tests: counts refreshes and
// evaluates plain hexadecimal numbers ("1234H") and a few names.
#include "views/ViewHost.h"

#include "common/Helpers.h"

#include <map>

namespace orlo::test {

class FakeViewHost : public TNullViewHost {
public:
    int Refreshes = 0;
    int DasmRepaints = 0;
    uint16_t PC = 0;
    std::string Caret;
    bool Zh = false;
    std::map<std::string, uint32_t> Names;

    void RefreshAllViews() override { ++Refreshes; }
    bool EvaluateText(const std::string &text, uint32_t &value) override
    {
        if (auto it = Names.find(text); it != Names.end()) {
            value = it->second;
            return true;
        }
        auto v = HexTextToValueChecked(text);
        if (!v)
            return false;
        value = *v;
        return true;
    }
    uint16_t TargetPC() const override { return PC; }
    std::string CaretExpr() const override { return Caret; }
    void RepaintDisassembly() override { ++DasmRepaints; }
    bool Chinese() const override { return Zh; }
};

} // namespace orlo::test
