#pragma once
// Test helper: sdcc's .cdb file as the outside statement of each symbol's
// type, memory space and address, turned into an OMF-51 object file with the
// record builder (sdcc's own object file carries no type records).
//
// Read: structure definitions (T:), symbols (S:) with their type strings
// ("({6}DA2d,DA3d,SC:U)": size, declarators, base type, sign), linker
// addresses (L:G$, L:L...), procedure ranges (L:G$f$0$0 and L:XG$f$0$0) and
// C line addresses (L:C$file$line$level_block$...). Bit variables, which the
// .cdb gives no address, take theirs from the relocated listing (.rst).
#include "OmfBuilder.h"

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace orlo::test {

struct CdbType {
    std::vector<std::string> declarators; // outermost first: "DA3d", "DG", "DX", ...
    std::string base;                     // "SC", "SI", "SL", "SF", "SB0$1", "STname", "SV"
    bool isUnsigned = false;
    int size = 0;
};

struct CdbMember {
    int offset = 0;
    std::string name;
    CdbType type;
};

struct CdbSymbol {
    std::string name;      // as written
    std::string function;  // empty for globals
    int level = 0;         // block level of a local
    char space = 0;        // E data, G idata, F xdata, D code, H bit, R register, ...
    CdbType type;
    int address = -1;
};

struct CdbLine {
    int line = 0;
    int level = 0;
    uint16_t address = 0;
};

struct CdbProgram {
    std::map<std::string, std::vector<CdbMember>> structs;
    std::vector<CdbSymbol> symbols;
    std::map<std::string, std::pair<uint16_t, uint16_t>> functions; // start, end
    std::vector<CdbLine> lines;

    // The code address of the source line marked "/* STOP */" in Source; 0
    // when there is none.
    uint16_t StopAddress(const std::string &source) const
    {
        int stopLine = 0;
        std::istringstream src(source);
        std::string l;
        for (int n = 1; std::getline(src, l); ++n)
            if (l.find("/* STOP */") != std::string::npos)
                stopLine = n;
        uint16_t stop = 0;
        for (const CdbLine &l : lines)
            if (l.line == stopLine)
                stop = l.address;
        return stop;
    }

    CdbSymbol *Find(const std::string &name, const std::string &function = {})
    {
        for (CdbSymbol &s : symbols)
            if (s.name == name && s.function == function)
                return &s;
        return nullptr;
    }
};

inline CdbType ParseCdbType(const std::string &text)
{
    // "({size}parts,...:S)"
    CdbType t;
    const size_t open = text.find('{'), close = text.find('}');
    t.size = std::stoi(text.substr(open + 1, close - open - 1));
    const size_t colon = text.rfind(':');
    t.isUnsigned = text[colon + 1] == 'U';
    std::string parts = text.substr(close + 1, colon - close - 1);
    std::stringstream ss(parts);
    std::string part;
    while (std::getline(ss, part, ',')) {
        if (part[0] == 'D')
            t.declarators.push_back(part);
        else
            t.base = part;
    }
    return t;
}

inline CdbProgram ReadCdb(const std::string &cdb, const std::string &rst)
{
    CdbProgram p;
    std::istringstream in(cdb);
    std::string line;
    const std::regex structDef(R"(^T:F\w+\$(\w+)\[(.*)\]$)");
    const std::regex member(R"(\(\{(\d+)\}S:S\$(\w+)\$\w+\$\w+(\(\{\d+\}[^)]*\)),Z,0,0\))");
    // S:G$name$0_0$0(type),space,... ; S:Fmodule$name$... ; S:Lmodule.function$name$level_block$...
    const std::regex global(R"(^(?:S|L):(?:G|F\w+)\$(\w+)\$0_0\$0(\(\{\d+\}[^)]*\))?(?:,(\w),|:([0-9A-F]+)$))");
    const std::regex local(R"(^(?:S|L):L\w+\.(\w+)\$(\w+)\$(\d+)_\d+\$\d+(\(\{\d+\}[^)]*\))?(?:,(\w),|:([0-9A-F]+)$))");
    const std::regex functionStart(R"(^L:G\$(\w+)\$0\$0:([0-9A-F]+)$)");
    const std::regex functionEnd(R"(^L:XG\$(\w+)\$0\$0:([0-9A-F]+)$)");
    const std::regex cline(R"(^L:C\$[\w.]+\$(\d+)\$(\d+)_\d+\$\d+:([0-9A-F]+)$)");
    std::map<std::string, int> addresses;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, structDef)) {
            std::vector<CdbMember> members;
            const std::string body = m[2];
            for (std::sregex_iterator it(body.begin(), body.end(), member), end; it != end; ++it)
                members.push_back({std::stoi((*it)[1]), (*it)[2], ParseCdbType((*it)[3])});
            p.structs[m[1]] = members;
        } else if (std::regex_match(line, m, functionStart)) {
            p.functions[m[1]].first = uint16_t(std::stoul(m[2], nullptr, 16));
        } else if (std::regex_match(line, m, functionEnd)) {
            p.functions[m[1]].second = uint16_t(std::stoul(m[2], nullptr, 16));
        } else if (std::regex_search(line, m, global) || std::regex_search(line, m, local)) {
            // global: 1 name, 2 type, 3 space, 4 address; local: 1 function,
            // 2 name, 3 level, 4 type, 5 space, 6 address.
            const bool isLocal = m.size() == 7;
            CdbSymbol s;
            s.name = isLocal ? m[2] : m[1];
            if (isLocal) {
                s.function = m[1];
                s.level = std::stoi(m[3]);
            }
            const std::string key = isLocal ? s.function + "$" + s.name : s.name;
            const size_t type = isLocal ? 4 : 2;
            if (m[type + 2].matched) {
                addresses[key] = int(std::stoul(m[type + 2], nullptr, 16));
            } else if (m[type].matched) {
                s.type = ParseCdbType(m[type]);
                s.space = m[type + 1].str()[0];
                p.symbols.push_back(s);
            }
        } else if (std::regex_match(line, m, cline)) {
            p.lines.push_back({std::stoi(m[1]), std::stoi(m[2]), uint16_t(std::stoul(m[3], nullptr, 16))});
        }
    }
    // Bit variables: "      000000   143 G$flag1$0_0$0==." in the listing.
    const std::regex rstBit(R"(^\s+([0-9A-F]{6})\s+\d+\s+G\$(\w+)\$0_0\$0==\.)");
    std::istringstream r(rst);
    while (std::getline(r, line)) {
        std::smatch m;
        if (std::regex_search(line, m, rstBit) && !addresses.count(m[2]))
            addresses[m[2]] = int(std::stoul(m[1], nullptr, 16));
    }
    for (CdbSymbol &s : p.symbols) {
        const std::string key = s.function.empty() ? s.name : s.function + "$" + s.name;
        if (addresses.count(key))
            s.address = addresses[key];
    }
    return p;
}

// The OMF-51 file of a CdbProgram: one C module, every structure and symbol
// type as type records, globals in the module, each function a procedure
// with its lines and level-1 locals, and a block inside it for the lines and
// locals of deeper levels.
class CdbOmf {
    using B = OmfBuilder;

public:
    explicit CdbOmf(CdbProgram &program, const std::string &module) : p_(program)
    {
        for (auto &[name, members] : p_.structs)
            StructType(name);
        B b;
        b.ModuleBegin(module);
        std::vector<B::Sym> globals;
        std::map<std::string, std::vector<B::Sym>> locals[2];
        for (CdbSymbol &s : p_.symbols) {
            const int space = Space(s.space);
            if (space < 0 || s.address < 0 || (!s.type.declarators.empty() && s.type.declarators[0] == "DF"))
                continue;
            const uint16_t type = TypeOf(s.type, s.space == 'H');
            B::Sym sym{0, uint8_t(space), uint16_t(s.address), type, s.name};
            if (s.function.empty())
                globals.push_back(sym);
            else
                locals[s.level > 1 ? 1 : 0][s.function].push_back(sym);
        }
        b.Types(leaves_);
        b.ExtSymbols(0, globals);
        for (auto &[name, range] : p_.functions) {
            std::vector<std::pair<uint16_t, uint16_t>> outer, inner;
            for (const CdbLine &l : p_.lines)
                if (l.address >= range.first && l.address < range.second && l.level > 0)
                    (l.level > 1 ? inner : outer).push_back({uint16_t(l.line), l.address});
            b.ProcBegin(name);
            if (!outer.empty())
                b.Lines(outer);
            if (!locals[0][name].empty())
                b.ExtSymbols(0, locals[0][name]);
            if (!inner.empty() || !locals[1][name].empty()) {
                b.BlockBegin();
                if (!inner.empty())
                    b.Lines(inner);
                if (!locals[1][name].empty())
                    b.ExtSymbols(0, locals[1][name]);
                b.BlockEnd();
            }
            b.ProcEnd(name);
        }
        b.ModuleEnd(module).End();
        data = b.data;
    }

    // The OMF space code of a .cdb address space, -1 for none we load.
    static int Space(char c)
    {
        switch (c) {
        case 'E': return 2; // internal RAM, direct
        case 'G': return 3; // internal RAM, indirect
        case 'F': return 1; // external RAM
        case 'D': case 'C': return 0;
        case 'H': return 4;
        default: return -1;
        }
    }

    uint16_t TypeOf(const CdbType &t, bool bitVariable = false, size_t from = 0)
    {
        if (from == t.declarators.size())
            return BaseType(t, bitVariable);
        const std::string &d = t.declarators[from];
        if (d.rfind("DA", 0) == 0) {
            std::vector<uint16_t> dims;
            size_t k = from;
            while (k < t.declarators.size() && t.declarators[k].rfind("DA", 0) == 0)
                dims.push_back(uint16_t(std::stoi(t.declarators[k++].substr(2))));
            const uint16_t element = TypeOf(t, bitVariable, k);
            return Add(B::Array(dims, element));
        }
        const uint16_t target = TypeOf(t, bitVariable, from + 1);
        if (d == "DG")
            return Add(B::Pointer(target));
        // Memory-specific pointers carry the older compilers' memory type.
        static const std::map<std::string, std::pair<uint8_t, uint8_t>> kinds = {
            {"DD", {1, 4}}, {"DI", {1, 1}}, {"DP", {1, 3}}, {"DX", {2, 2}}, {"DC", {2, 5}}};
        const auto [size, memoryType] = kinds.at(d);
        return Add(B::Cat({{0x27}, B::Type(target), {size, memoryType}}));
    }

    B::Bytes data;

private:
    uint16_t Add(const B::Bytes &leaf)
    {
        leaves_ = B::Cat({leaves_, leaf});
        return next_++;
    }
    uint16_t BaseType(const CdbType &t, bool bitVariable)
    {
        const std::string &b = t.base;
        if (b.rfind("ST", 0) == 0)
            return StructType(b.substr(2));
        if (b.rfind("SB", 0) == 0 && bitVariable)
            return 1;
        if (b == "SC")
            return t.isUnsigned ? 3 : 2;
        if (b == "SI" || b == "SS")
            return t.isUnsigned ? 5 : 4;
        if (b == "SL")
            return t.isUnsigned ? 7 : 6;
        if (b == "SF")
            return 8;
        return 11; // void
    }
    uint16_t StructType(const std::string &name)
    {
        if (structs_.count(name))
            return structs_[name];
        std::vector<B::Member> members;
        int size = 0;
        for (const CdbMember &m : p_.structs.at(name)) {
            members.push_back({uint16_t(m.offset), TypeOf(m.type), m.name});
            size = std::max(size, m.offset + m.type.size);
        }
        const uint16_t list = Add(B::Members(members));
        const uint16_t tag = Add(B::Tag(name));
        return structs_[name] = Add(B::Struct(uint16_t(size), list, tag));
    }

    CdbProgram &p_;
    B::Bytes leaves_;
    uint16_t next_ = 32;
    std::map<std::string, uint16_t> structs_;
};

} // namespace orlo::test
