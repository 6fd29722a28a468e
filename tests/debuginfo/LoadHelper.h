#pragma once
// Loads object files made in a test through the real entry point.
#include "debuginfo/DebugInfo.h"
#include "support/TestSupport.h"

#include <string>
#include <vector>

namespace orlo::test {

struct Report {
    uint16_t number;
    int kind;
    std::string file;
    std::string text;
};

class RecordingSink : public IDebugInfoSink {
public:
    void Report(uint16_t Number, int Kind, const std::string &File, int, const std::string &Text) override
    {
        reports.push_back({Number, Kind, File, Text});
    }
    void StepProgress() override { ++steps; }
    bool HasError(uint16_t number) const
    {
        for (const auto &r : reports)
            if (r.kind == 0 && r.number == number)
                return true;
        return false;
    }
    int Errors() const
    {
        int n = 0;
        for (const auto &r : reports)
            n += r.kind == 0;
        return n;
    }
    std::vector<test::Report> reports;
    int steps = 0;
};

// A project folder holding the object file DEMO (the project DEMO.PRJ).
struct LoadFixture {
    TempDir dir;
    TDebugInfo info;
    std::vector<uint8_t> image = std::vector<uint8_t>(0x10000, 0xFF);
    TCodeTarget code{image};
    RecordingSink sink;
    TDebugProject project;
    bool ok = false;

    explicit LoadFixture(std::vector<TProjectModule> modules = {{"M", LangC}})
    {
        project.ProjectDir = dir.path();
        project.ProjectFileName = "DEMO.PRJ";
        project.Modules = std::move(modules);
    }
    bool Load(const std::vector<uint8_t> &object)
    {
        WriteFileText(dir / "DEMO", std::string(object.begin(), object.end()));
        ok = LoadDebugInfo(info, project, code, &sink);
        return ok;
    }
    void Write(const std::string &name, const std::string &text) { WriteFileText(dir / name, text); }
    TScopeNode *Module(const std::string &name) const
    {
        for (TScopeNode *m = info.ScopeRoot ? info.ScopeRoot->FirstChild : nullptr; m; m = m->NextSibling)
            if (m->Name == name)
                return m;
        return nullptr;
    }
    static TScopeNode *Child(const TScopeNode *s, const std::string &name)
    {
        for (TScopeNode *c = s->FirstChild; c; c = c->NextSibling)
            if (c->Name == name)
                return c;
        return nullptr;
    }
    static const TSymbolNode *Symbol(const TScopeNode *s, const std::string &name)
    {
        for (const TSymbolNode *y = s->Symbols; y; y = y->Next)
            if (y->Name == name)
                return y;
        return nullptr;
    }
    static std::vector<std::string> SymbolNames(const TScopeNode *s)
    {
        std::vector<std::string> out;
        for (const TSymbolNode *y = s->Symbols; y; y = y->Next)
            out.push_back(y->Name);
        return out;
    }
};

} // namespace orlo::test
