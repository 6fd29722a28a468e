// A stand-alone driver for the fuzz targets when libFuzzer is not at hand:
// replays the seed files given, then runs random mutations of them (byte
// flips, insertions, deletions, splices, length and checksum fixes) for a
// bounded number of runs or seconds. Deterministic for a given seed.
//
//   fuzz_<name> [-runs=N] [-max_total_time=S] [-seed=N] SEED_FILE_OR_DIR...
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Recomputes the length and checksum of the OMF record at pos, so that
// mutations also reach the record handlers behind the checksum test.
void FixRecord(Bytes &b, size_t pos)
{
    if (pos + 3 > b.size())
        return;
    size_t len = b.size() - pos - 3;
    size_t declared = size_t(b[pos + 1]) | size_t(b[pos + 2]) << 8;
    if (declared == 0 || declared > len)
        declared = len;
    if (declared == 0)
        return;
    uint8_t sum = 0;
    for (size_t i = pos; i < pos + 3 + declared - 1; ++i)
        sum = uint8_t(sum + b[i]);
    b[pos + 3 + declared - 1] = uint8_t(-sum);
}

// Fixes the record that holds byte at.
void FixRecordAt(Bytes &b, size_t at)
{
    size_t pos = 0;
    while (pos + 3 <= b.size()) {
        size_t len = size_t(b[pos + 1]) | size_t(b[pos + 2]) << 8;
        if (at < pos + 3 + len || pos + 3 + len > b.size()) {
            FixRecord(b, pos);
            return;
        }
        pos += 3 + len;
    }
}

Bytes Mutate(const std::vector<Bytes> &seeds, std::mt19937 &rng)
{
    static const uint16_t values[] = {0x0000, 0x0001, 0x001F, 0x0020, 0x00FF, 0x0100,
                                      0x3FFF, 0x4000, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
    Bytes b = seeds[rng() % seeds.size()];
    int steps = 1 + int(rng() % 4);
    for (int s = 0; s < steps; ++s) {
        size_t n = b.size();
        size_t at = n ? rng() % n : 0;
        switch (rng() % 7) {
        case 0:
            if (n)
                b[at] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1:
            if (n)
                b[at] = uint8_t(rng());
            break;
        case 2:
            b.insert(b.begin() + at, uint8_t(rng()));
            break;
        case 3:
            if (n)
                b.erase(b.begin() + at);
            break;
        case 4: {
            const Bytes &o = seeds[rng() % seeds.size()];
            if (!o.empty()) {
                size_t from = rng() % o.size(), len = 1 + rng() % std::min<size_t>(64, o.size() - from);
                b.insert(b.begin() + at, o.begin() + from, o.begin() + from + len);
            }
            break;
        }
        default:
            // A boundary value in a 16-bit field.
            if (n >= 2) {
                uint16_t v = values[rng() % (sizeof values / sizeof values[0])];
                at = rng() % (n - 1);
                b[at] = uint8_t(v);
                b[at + 1] = uint8_t(v >> 8);
            }
            break;
        }
        // Most mutants get the record they touched made whole again, so that
        // they pass the checksum test and reach the record handlers.
        if (rng() % 4 != 0)
            FixRecordAt(b, at);
    }
    return b;
}

} // namespace

int main(int argc, char **argv)
{
    long runs = 10000, seconds = 60;
    unsigned seed = 1;
    std::vector<Bytes> seeds;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("-runs=", 0) == 0)
            runs = std::stol(a.substr(6));
        else if (a.rfind("-max_total_time=", 0) == 0)
            seconds = std::stol(a.substr(16));
        else if (a.rfind("-seed=", 0) == 0)
            seed = unsigned(std::stoul(a.substr(6)));
        else if (std::filesystem::is_directory(a)) {
            for (const auto &e : std::filesystem::directory_iterator(a))
                if (e.is_regular_file())
                    seeds.push_back(ReadAll(e.path()));
        } else {
            seeds.push_back(ReadAll(a));
        }
    }
    if (seeds.empty())
        seeds.push_back({});
    for (const Bytes &s : seeds)
        LLVMFuzzerTestOneInput(s.data(), s.size());
    std::mt19937 rng(seed);
    auto start = std::chrono::steady_clock::now();
    long done = 0;
    for (; done < runs; ++done) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds))
            break;
        Bytes b = Mutate(seeds, rng);
        LLVMFuzzerTestOneInput(b.data(), b.size());
    }
    std::printf("fuzz: %zu seeds, %ld runs\n", seeds.size(), done);
    return 0;
}
