/*
 * Writes OMF-51 records into data one call at a time, each call returning the builder so a whole
 * file reads in order. Record frames content with a type byte, a little-endian length that counts
 * the checksum, and a checksum that makes all the record's bytes sum to zero modulo 256. The named
 * record methods only lay out content for Record. The static helpers build names, type operands
 * and type leaves, which callers join with Cat and pass to Types or Raw.
 */
#pragma once
// Test-only writer of OMF-51 records (type, length, content, checksum), for
// the Keil records that no tool here writes and for malformed files.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace orlo::test {

class OmfBuilder {
public:
    using Bytes = std::vector<uint8_t>;

    // A whole record: type, length (content + checksum), content, checksum.
    OmfBuilder &Record(uint8_t type, const Bytes &content)
    {
        // The length counts the checksum byte: three content bytes give length 4, written as 04
        // 00.
        size_t len = content.size() + 1;
        Bytes r{type, uint8_t(len), uint8_t(len >> 8)};
        r.insert(r.end(), content.begin(), content.end());
        // Sums type, length and content modulo 256; the negation makes the whole record sum to
        // zero. A running sum of 0x37 gives a checksum of 0xC9.
        uint8_t sum = 0;
        for (uint8_t b : r)
            sum = uint8_t(sum + b);
        r.push_back(uint8_t(-sum));
        data.insert(data.end(), r.begin(), r.end());
        return *this;
    }
    // Raw bytes, for records that are malformed on purpose.
    OmfBuilder &Raw(const Bytes &bytes)
    {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }

    OmfBuilder &Header(const std::string &name) { return Record(0x02, Cat({Name(name), {0xFF, 0x00}})); }
    // Always names the module M and adds three zero bytes, whatever module came before.
    OmfBuilder &End() { return Record(0x04, Cat({Name("M"), {0, 0, 0}})); }
    // A zero byte, then the 16-bit offset, then the bytes to load there.
    OmfBuilder &Content(uint16_t offset, const Bytes &bytes) { return Record(0x06, Cat({{0, Lo(offset), Hi(offset)}, bytes})); }
    OmfBuilder &Scope(uint8_t blockType, const std::string &name) { return Record(0x10, Cat({{blockType}, Name(name)})); }
    // Block type bytes: 0, 1 and 2 begin a module, block or procedure, and 3, 4 and 5 end them,
    // each end three above its begin.
    OmfBuilder &ModuleBegin(const std::string &name) { return Scope(0, name); }
    OmfBuilder &ModuleEnd(const std::string &name) { return Scope(3, name); }
    OmfBuilder &ProcBegin(const std::string &name) { return Scope(2, name); }
    OmfBuilder &ProcEnd(const std::string &name) { return Scope(5, name); }
    OmfBuilder &BlockBegin() { return Scope(1, ""); }
    OmfBuilder &BlockEnd() { return Scope(4, ""); }

    // 12h symbols: (scope byte, info, offset, type, name) items.
    struct Sym {
        uint8_t scope;
        uint8_t info;
        uint16_t offset;
        uint16_t type;
        std::string name;
    };
    // Each item is scope, info, 16-bit offset and a single type byte, then the name; types above
    // 255 lose their high byte.
    OmfBuilder &Symbols(uint8_t kind, const std::vector<Sym> &syms)
    {
        Bytes c{kind};
        for (const Sym &s : syms)
            c = Cat({c, {s.scope, s.info, Lo(s.offset), Hi(s.offset), uint8_t(s.type)}, Name(s.name)});
        return Record(0x12, c);
    }
    // 22h symbols: type operands with the 31 escape.
    OmfBuilder &ExtSymbols(uint8_t kind, const std::vector<Sym> &syms)
    {
        Bytes c{kind};
        for (const Sym &s : syms)
            c = Cat({c, {0, s.info, Lo(s.offset), Hi(s.offset)}, Type(s.type), Name(s.name)});
        return Record(0x22, c);
    }
    // Line items (line, address).
    OmfBuilder &Lines(const std::vector<std::pair<uint16_t, uint16_t>> &lines, bool extended = false)
    {
        // Item kind 3: each item is a zero byte, the address, then the line, both little-endian;
        // extended puts them in a 22h record instead.
        Bytes c{3};
        for (auto [line, addr] : lines)
            c = Cat({c, {0, Lo(addr), Hi(addr), Lo(line), Hi(line)}});
        return Record(extended ? 0x22 : 0x12, c);
    }
    OmfBuilder &Segment(uint8_t info, uint16_t offset, const std::string &name)
    {
        // A kind 2 item: a zero byte, the info byte, the 16-bit base and a zero byte before the
        // name.
        return Record(0x12, Cat({{2, 0, info, Lo(offset), Hi(offset), 0}, Name(name)}));
    }
    OmfBuilder &Types(const Bytes &leaves) { return Record(0x20, leaves); }

    static uint8_t Lo(uint16_t v) { return uint8_t(v); }
    static uint8_t Hi(uint16_t v) { return uint8_t(v >> 8); }
    static Bytes Name(const std::string &s)
    {
        Bytes b{uint8_t(s.size())};
        b.insert(b.end(), s.begin(), s.end());
        return b;
    }
    // Types below 31 fit in one byte; others take the 31 escape and a 16-bit index, so 32 becomes
    // 1F 20 00.
    static Bytes Type(uint16_t t)
    {
        if (t < 31)
            return {uint8_t(t)};
        return {31, Lo(t), Hi(t)};
    }
    static Bytes Cat(std::initializer_list<Bytes> parts)
    {
        Bytes out;
        for (const Bytes &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }
    // Leaves.
    static Bytes Pointer(uint16_t t) { return Cat({{0x21}, Type(t)}); }
    static Bytes Array(const std::vector<uint16_t> &dims, uint16_t element)
    {
        // Leaf 22h: the dimension count, each dimension as 16 bits, then the element type.
        Bytes b{0x22, uint8_t(dims.size())};
        for (uint16_t d : dims)
            b = Cat({b, {Lo(d), Hi(d)}});
        return Cat({b, Type(element)});
    }
    struct Member {
        uint16_t offset;
        uint16_t type;
        std::string name;
    };
    static Bytes Members(const std::vector<Member> &members)
    {
        // Leaf 20h with a 16-bit member count, then offset, type and name for each member.
        Bytes b{0x20, Lo(uint16_t(members.size())), Hi(uint16_t(members.size()))};
        for (const Member &m : members)
            b = Cat({b, {Lo(m.offset), Hi(m.offset)}, Type(m.type), Name(m.name)});
        return b;
    }
    static Bytes Tag(const std::string &name) { return Cat({{0x24, 0}, Name(name)}); }
    static Bytes Struct(uint16_t size, uint16_t members, uint16_t tag)
    {
        // Leaf 25h: the 16-bit size, then the member-list type and the tag type.
        return Cat({{0x25, Lo(size), Hi(size)}, Type(members), Type(tag)});
    }

    Bytes data;
};

} // namespace orlo::test
