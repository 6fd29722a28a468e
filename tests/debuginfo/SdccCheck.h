#pragma once
// Checks a load of an sdcc-made OMF-51 file against sdcc's own answers: the
// code bytes of its .ihx, and the symbol and line addresses of its .cdb and
// .map.
#include "LoadHelper.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace orlo::test {

// Runs sdcc for the 8051 with debug records (-mmcs51 --debug and Args)
// inside Dir: it writes its outputs beside its inputs.
inline ProcessResult RunSdcc(const std::filesystem::path &dir, const std::vector<std::string> &args)
{
    std::vector<std::string> full{"-mmcs51", "--debug"};
    full.insert(full.end(), args.begin(), args.end());
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    ProcessResult r = RunProgram("sdcc", full);
    std::filesystem::current_path(old);
    return r;
}

inline std::string UpperText(std::string s)
{
    for (char &c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Loads <dir>/<name>.omf with the given C modules and compares.
inline void CheckAgainstSdcc(const std::filesystem::path &dir, const std::string &name,
                             const std::vector<std::string> &modules)
{
    TDebugInfo info;
    std::vector<uint8_t> image(0x10000, 0xFF);
    TCodeTarget code{image};
    RecordingSink sink;
    TDebugProject project;
    project.ProjectDir = dir;
    project.ProjectFileName = name + ".PRJ";
    std::vector<TestModule> list;
    for (const auto &m : modules)
        list.push_back({m, LanguageC});
    project.FindModuleLanguage = ModuleLanguages(list);
    ASSERT_TRUE(LoadDebugInfoFile(info, project, dir / (name + ".omf"), code, &sink));
    EXPECT_EQ(sink.Errors(), 0);

    // Code bytes: every data record of the .ihx.
    std::istringstream ihx(ReadFileText(dir / (name + ".ihx")));
    std::string rec;
    unsigned low = 0xFFFF, high = 0, bytes = 0;
    while (std::getline(ihx, rec)) {
        if (rec.size() < 11 || rec[0] != ':')
            continue;
        auto hex = [&](size_t at, size_t n) { return unsigned(std::stoul(rec.substr(at, n), nullptr, 16)); };
        unsigned count = hex(1, 2), addr = hex(3, 4), type = hex(7, 2);
        if (type != 0)
            continue;
        for (unsigned i = 0; i < count; ++i, ++bytes) {
            EXPECT_EQ(image[(addr + i) & 0xFFFF], hex(9 + 2 * i, 2)) << std::hex << addr + i;
            low = std::min(low, addr + i);
            high = std::max(high, addr + i);
        }
    }
    ASSERT_GT(bytes, 0u);
    EXPECT_EQ(code.CodeLow, low);
    EXPECT_EQ(code.CodeHigh, high);

    // The .cdb: L: records give addresses of lines (C$file$line$...) and of
    // symbols (G$name, F<module>$name, L<module>.<function>$name); S: records
    // of register-held locals give their first register, or none when sdcc
    // kept the local nowhere (its address in the object file means nothing).
    std::istringstream cdb(ReadFileText(dir / (name + ".cdb")));
    std::multimap<std::string, unsigned> lines, symbols;
    std::regex lineRe(R"(^L:C\$([^$]+)\.c\$(\d+)\$[^:]*:([0-9A-F]+)$)");
    std::regex symRe(R"(^L:(?:G|F[^$]*|L[^$]*)\$([^$]+)\$[^:]*:([0-9A-F]+)$)");
    std::regex regRe(R"(^S:L[^$]*\$([^$]+)\$.*,\[(?:r(\d)[^\]]*)?\]$)");
    std::set<std::string> nowhere;
    std::smatch mm;
    while (std::getline(cdb, rec)) {
        if (std::regex_match(rec, mm, lineRe))
            lines.emplace(UpperText(mm[1]) + ":" + mm[2].str(), unsigned(std::stoul(mm[3], nullptr, 16)));
        else if (std::regex_match(rec, mm, symRe))
            symbols.emplace(UpperText(mm[1]), unsigned(std::stoul(mm[2], nullptr, 16)));
        else if (std::regex_match(rec, mm, regRe) && mm[2].matched)
            symbols.emplace(UpperText(mm[1]), unsigned(std::stoul(mm[2])));
        else if (std::regex_match(rec, mm, regRe))
            nowhere.insert(UpperText(mm[1]));
    }
    auto listed = [](const std::multimap<std::string, unsigned> &table, const std::string &key, unsigned value) {
        auto [a, b] = table.equal_range(key);
        for (auto it = a; it != b; ++it)
            if (it->second == value)
                return true;
        return false;
    };

    int modulesSeen = 0;
    for (const TScopeNode *m = info.ScopeRoot->FirstChild; m; m = m->NextSibling) {
        bool isProjectModule = false;
        for (const auto &name : modules)
            isProjectModule |= UpperText(name) == UpperText(m->Name);
        if (!isProjectModule)
            continue;
        ++modulesSeen;
        int codeLines = 0;
        for (size_t l = 0; l < m->Lines.size(); ++l) {
            if (m->Lines[l] == 0xFFFF)
                continue;
            ++codeLines;
            EXPECT_TRUE(listed(lines, UpperText(m->Name) + ":" + std::to_string(l), m->Lines[l]))
                << m->Name << " line " << l << " at " << std::hex << m->Lines[l];
        }
        EXPECT_GT(codeLines, 0) << m->Name;
        // Symbols of the module and its procedures; procedures at their entry.
        std::function<void(const TScopeNode *)> check = [&](const TScopeNode *s) {
            for (const TSymbolNode *y = s->Symbols; y; y = y->Next) {
                if (!nowhere.count(y->Name)) {
                    EXPECT_TRUE(listed(symbols, y->Name, y->Address)) << y->Name << " at " << std::hex << y->Address;
                }
            }
            for (const TScopeNode *c = s->FirstChild; c; c = c->NextSibling) {
                EXPECT_TRUE(listed(symbols, UpperText(c->Name), c->Entry)) << c->Name;
                check(c);
            }
        };
        check(m);
    }
    EXPECT_EQ(modulesSeen, int(modules.size()));

    // The .map: public symbols of the root and the modules.
    std::istringstream map(ReadFileText(dir / (name + ".map")));
    std::map<std::string, unsigned> mapped;
    std::regex mapRe(R"(^\s*(?:[A-Z]:)?\s+([0-9A-F]{8})\s+_(\w+)\s+\w+\s*$)");
    while (std::getline(map, rec))
        if (std::regex_match(rec, mm, mapRe))
            mapped.emplace(UpperText(mm[2]), unsigned(std::stoul(mm[1], nullptr, 16)));
    int publics = 0;
    for (const TScopeNode *m = info.ScopeRoot->FirstChild; m; m = m->NextSibling) {
        std::vector<const TScopeNode *> scopes{m};
        for (const TScopeNode *c = m->FirstChild; c; c = c->NextSibling)
            scopes.push_back(c);
        for (const TScopeNode *s : scopes) {
            if (s != m && mapped.count(UpperText(s->Name))) {
                EXPECT_EQ(s->Entry, mapped[UpperText(s->Name)]) << s->Name;
                ++publics;
            }
            for (const TSymbolNode *y = s->Symbols; y; y = y->Next)
                if (mapped.count(y->Name)) {
                    EXPECT_EQ(y->Address, mapped[y->Name]) << y->Name;
                    ++publics;
                }
        }
    }
    EXPECT_GT(publics, 0);
}

} // namespace orlo::test
