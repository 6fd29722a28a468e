/*
 * Helpers that run the real LoadDebugInfo entry point. RecordingSink keeps every message the
 * loader sends, and ModuleLanguages turns a list of module names into the project's language
 * lookup. LoadFixture owns a temporary project folder, a 64 KB code image, the debug info and the
 * project settings. Load writes the object bytes as DEMO in that folder and loads it; Module,
 * Child, Symbol and SymbolNames then search the scope tree by exact name.
 */
#pragma once
// Loads object files made in a test through the real entry point.
#include "debuginfo/DebugInfo.h"
#include "support/TestSupport.h"

#include "common/Platform.h"

#include <string>
#include <vector>

namespace orlo::test {

// One captured message; kind 0 is what HasError and Errors count as an error.
struct Report {
    uint16_t number;
    int kind;
    std::string file;
    std::string text;
};

class RecordingSink : public IMessageSink {
public:
    // Groups and items are recorded alike, and the item's two position numbers are dropped.
    void AddMessageGroup(uint8_t Kind, uint8_t, const std::string &File, const std::string &Text,
                         uint16_t Number) override
    {
        reports.push_back({Number, Kind, File, Text});
    }
    void AddMessageItem(uint8_t Kind, uint8_t, const std::string &File, int32_t, int32_t, const std::string &Text,
                        uint16_t Number) override
    {
        reports.push_back({Number, Kind, File, Text});
    }
    bool HasError(uint16_t number) const
    {
        for (const auto &r : reports)
            if (r.kind == 0 && r.number == number)
                return true;
        return false;
    }
    // Returns an empty string when nothing was reported, so it can follow a failed assertion even
    // on a silent load.
    std::string LastText() const { return reports.empty() ? std::string() : reports.back().text; }
    int Errors() const
    {
        int n = 0;
        for (const auto &r : reports)
            n += r.kind == 0;
        return n;
    }
    std::vector<test::Report> reports;
};

struct TestModule {
    std::string name;
    uint8_t language;
};

// A project's FindModuleLanguage over a list of modules (names compared
// without regard to case).
inline std::function<uint8_t(const std::string &)> ModuleLanguages(const std::vector<TestModule> &modules)
{
    // Captures the list by value, so the lookup outlives the caller's vector; an unknown name
    // yields LanguageNone.
    return [modules](const std::string &name) -> uint8_t {
        for (const TestModule &m : modules)
            if (SameTextIgnoringCase(m.name, name))
                return m.language;
        return LanguageNone;
    };
}

// A project folder holding the object file DEMO (the project DEMO.PRJ).
struct LoadFixture {
    TempDir dir;
    TDebugInfo info;
    // Filled with 0xFF so bytes written by content records stand out from untouched ones.
    std::vector<uint8_t> image = std::vector<uint8_t>(0x10000, 0xFF);
    // Refers to image, so it must stay declared after image to be built on an initialised vector.
    TCodeTarget code{image};
    RecordingSink sink;
    TDebugProject project;
    int steps = 0;
    bool ok = false;

    explicit LoadFixture(std::vector<TestModule> modules = {{"M", LanguageC}})
    {
        project.ProjectDir = dir.path();
        project.ProjectFileName = "DEMO.PRJ";
        project.FindModuleLanguage = ModuleLanguages(modules);
        // Counts progress steps; one module is expected to give one step.
        project.StepProgress = [this] { ++steps; };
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
        // Looks only at modules directly under the root, and returns null when there is no root.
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
