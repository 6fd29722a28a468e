#pragma once
// Explicit little-endian serialisation of record layouts. Records are written
// and read field by field at their offsets, never by copying C++ structs.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orlo {

using Bytes = std::vector<uint8_t>;

// Little-endian words in raw buffers (frames, images): the one set of helpers.
inline uint16_t GetLe16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t GetLe32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void SetLe32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline void AppendLe32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// Writes into a fixed-size record; every write is bounds-checked.
class ByteWriter {
public:
    explicit ByteWriter(Bytes &out) : out_(out) {}
    void U8(size_t off, uint8_t v) { Check(off, 1); out_[off] = v; }
    void U16(size_t off, uint16_t v) { Check(off, 2); out_[off] = uint8_t(v); out_[off + 1] = uint8_t(v >> 8); }
    void U32(size_t off, uint32_t v)
    {
        Check(off, 4);
        for (int i = 0; i < 4; ++i)
            out_[off + i] = uint8_t(v >> (8 * i));
    }
    void I32(size_t off, int32_t v) { U32(off, static_cast<uint32_t>(v)); }
    // A Pascal short string: length byte, then the characters, in a slot of
    // 1 + capacity bytes. Text longer than capacity is cut.
    void ShortString(size_t off, std::string_view s, size_t capacity)
    {
        Check(off, capacity + 1);
        size_t n = s.size() < capacity ? s.size() : capacity;
        out_[off] = uint8_t(n);
        std::memcpy(out_.data() + off + 1, s.data(), n);
        std::memset(out_.data() + off + 1 + n, 0, capacity - n);
    }
    void Raw(size_t off, const uint8_t *p, size_t n) { Check(off, n); std::memcpy(out_.data() + off, p, n); }

private:
    void Check(size_t off, size_t n) const
    {
        if (off > out_.size() || n > out_.size() - off)
            throw std::out_of_range("record write outside its size");
    }
    Bytes &out_;
};

// Reads from a byte range; every read is bounds-checked against the data.
class ByteReader {
public:
    ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    explicit ByteReader(const Bytes &b) : data_(b.data()), size_(b.size()) {}
    size_t size() const { return size_; }
    bool Has(size_t off, size_t n) const { return off <= size_ && n <= size_ - off; }
    uint8_t U8(size_t off) const { Check(off, 1); return data_[off]; }
    uint16_t U16(size_t off) const { Check(off, 2); return uint16_t(data_[off] | (data_[off + 1] << 8)); }
    uint32_t U32(size_t off) const
    {
        Check(off, 4);
        return uint32_t(data_[off]) | uint32_t(data_[off + 1]) << 8 | uint32_t(data_[off + 2]) << 16 |
               uint32_t(data_[off + 3]) << 24;
    }
    int32_t I32(size_t off) const { return static_cast<int32_t>(U32(off)); }
    // A Pascal short string in a slot of 1 + capacity bytes; a length byte
    // larger than the slot is cut to the slot.
    std::string ShortString(size_t off, size_t capacity) const
    {
        Check(off, capacity + 1);
        size_t n = data_[off];
        if (n > capacity)
            n = capacity;
        return std::string(reinterpret_cast<const char *>(data_ + off + 1), n);
    }
    const uint8_t *Ptr(size_t off, size_t n) const { Check(off, n); return data_ + off; }

private:
    void Check(size_t off, size_t n) const
    {
        if (!Has(off, n))
            throw std::out_of_range("record read outside its data");
    }
    const uint8_t *data_;
    size_t size_;
};

} // namespace orlo
