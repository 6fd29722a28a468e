// Replay driver for the fuzz targets when libFuzzer is not in use: runs every
// file of the seed corpus folder given on the command line, then a fixed
// number of seeded mutations of them (byte flips, truncations, insertions,
// random bytes). A crash or hang shows as a failing or timed-out test.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    std::vector<std::vector<uint8_t>> seeds;
    if (argc > 1 && std::filesystem::is_directory(argv[1])) {
        for (const auto &e : std::filesystem::directory_iterator(argv[1])) {
            std::ifstream f(e.path(), std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
    }
    if (seeds.empty())
        seeds.emplace_back();
    for (const auto &s : seeds)
        LLVMFuzzerTestOneInput(s.data(), s.size());

    std::mt19937 rng(12345);
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20000;
    for (int i = 0; i < rounds; ++i) {
        std::vector<uint8_t> d = seeds[rng() % seeds.size()];
        int edits = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < edits; ++k) {
            switch (rng() % 5) {
            case 0:
                if (!d.empty())
                    d[rng() % d.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 1:
                if (!d.empty())
                    d.resize(rng() % d.size());
                break;
            case 2:
                d.insert(d.begin() + static_cast<long>(d.empty() ? 0 : rng() % d.size()),
                         static_cast<uint8_t>(rng()));
                break;
            case 3:
                if (!d.empty())
                    d[rng() % d.size()] = static_cast<uint8_t>(rng());
                break;
            default:
                if (!d.empty()) {
                    size_t at = rng() % d.size();
                    d[at] = (rng() & 1) ? 0xFF : 0x00;
                }
                break;
            }
        }
        LLVMFuzzerTestOneInput(d.data(), d.size());
    }
    std::printf("replayed %zu seeds and %d mutations\n", seeds.size(), rounds);
    return 0;
}
