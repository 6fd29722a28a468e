/*
 * Maps each line of one text to its matching line in another, comparing lines with all whitespace
 * removed. MatchLines pops regions off a work stack and matches their common head and tail
 * directly. It then anchors on lines whose key occurs once on each side and that are in order in
 * both texts, and pushes the gaps between anchors back onto the stack. A region with no anchor
 * goes to MatchStretch, a longest-common-subsequence match with a size bound.
 */
#include "editor/LineMatch.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace orlo {

namespace {

// Removes whitespace anywhere in the line, not just at its ends, so "a = b" and "a=b" give the
// same key.
std::string KeyOf(const std::string &line)
{
    std::string key;
    key.reserve(line.size());
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v')
            key += c;
    return key;
}

struct TRegion {
    int A0, A1, B0, B1; // half-open line ranges of from and to
};

// Stretches without an anchor are matched by their longest common
// subsequence when the table stays small; larger ones keep no lines.
constexpr size_t MaxTableCells = size_t(4) << 20;

// Leaves out untouched when either side is empty or the table is too big; those lines then stay
// unmatched. For example, 3000 by 2000 lines needs about 6M cells, over the 4M bound.
void MatchStretch(const std::vector<std::string> &a, const std::vector<std::string> &b, const TRegion &r,
                  std::vector<int> &out)
{
    const size_t n = size_t(r.A1 - r.A0), m = size_t(r.B1 - r.B0);
    if (n == 0 || m == 0 || (n + 1) * (m + 1) > MaxTableCells)
        return;
    // len[i][j]: the longest common subsequence of the tails from i and j.
    std::vector<uint32_t> len((n + 1) * (m + 1), 0);
    auto at = [&](size_t i, size_t j) -> uint32_t & { return len[i * (m + 1) + j]; };
    // Filled from the bottom right so each cell's neighbours below and to the right are ready
    // first; the extra row and column stay 0 for the empty tails.
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            at(i, j) = a[size_t(r.A0) + i] == b[size_t(r.B0) + j] ? at(i + 1, j + 1) + 1
                                                                   : std::max(at(i + 1, j), at(i, j + 1));
    // On unequal lines the walk skips the side that keeps the longer remaining match, and on a tie
    // it skips a line of from.
    size_t i = 0, j = 0;
    while (i < n && j < m) {
        if (a[size_t(r.A0) + i] == b[size_t(r.B0) + j]) {
            out[size_t(r.A0) + i] = r.B0 + int(j) + 1;
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
}

} // namespace

std::vector<int> MatchLines(const std::vector<std::string> &from, const std::vector<std::string> &to)
{
    std::vector<std::string> a, b;
    a.reserve(from.size());
    b.reserve(to.size());
    for (const std::string &l : from)
        a.push_back(KeyOf(l));
    for (const std::string &l : to)
        b.push_back(KeyOf(l));
    std::vector<int> out(a.size(), 0);

    std::vector<TRegion> work{{0, int(a.size()), 0, int(b.size())}};
    while (!work.empty()) {
        TRegion r = work.back();
        work.pop_back();
        while (r.A0 < r.A1 && r.B0 < r.B1 && a[size_t(r.A0)] == b[size_t(r.B0)]) {
            out[size_t(r.A0)] = r.B0 + 1;
            ++r.A0;
            ++r.B0;
        }
        while (r.A0 < r.A1 && r.B0 < r.B1 && a[size_t(r.A1 - 1)] == b[size_t(r.B1 - 1)]) {
            out[size_t(r.A1 - 1)] = r.B1;
            --r.A1;
            --r.B1;
        }
        if (r.A0 == r.A1 || r.B0 == r.B1)
            continue;

        // Anchors: lines that occur once in each stretch.
        struct TCount {
            int InA = 0, InB = 0, AtB = -1;
        };
        // AtB keeps the last to-line with the key, which is the only one when InB is 1. Keys that
        // occur only in to are never counted.
        std::unordered_map<std::string_view, TCount> counts;
        for (int i = r.A0; i < r.A1; ++i)
            ++counts[a[size_t(i)]].InA;
        for (int j = r.B0; j < r.B1; ++j)
            if (auto it = counts.find(b[size_t(j)]); it != counts.end()) {
                ++it->second.InB;
                it->second.AtB = j;
            }
        std::vector<std::pair<int, int>> unique; // (line of from, line of to), in from's order
        for (int i = r.A0; i < r.A1; ++i) {
            const TCount &c = counts[a[size_t(i)]];
            if (c.InA == 1 && c.InB == 1)
                unique.emplace_back(i, c.AtB);
        }
        if (unique.empty()) {
            MatchStretch(a, b, r, out);
            continue;
        }
        // The longest run of anchors in the order of both texts (patience
        // sorting on the lines of to).
        std::vector<size_t> tails, prev(unique.size(), SIZE_MAX);
        for (size_t k = 0; k < unique.size(); ++k) {
            const auto pos = std::lower_bound(tails.begin(), tails.end(), k, [&](size_t t, size_t key) {
                return unique[t].second < unique[key].second;
            });
            if (pos != tails.begin())
                prev[k] = *(pos - 1);
            if (pos == tails.end())
                tails.push_back(k);
            else
                *pos = k;
        }
        std::vector<std::pair<int, int>> anchors;
        for (size_t k = tails.back(); k != SIZE_MAX; k = prev[k])
            anchors.push_back(unique[k]);
        std::reverse(anchors.begin(), anchors.end());
        int a0 = r.A0, b0 = r.B0;
        // Each anchor is matched, and the lines between it and the previous anchor become a new
        // region; the lines after the last anchor are pushed at the end.
        for (const auto &[i, j] : anchors) {
            out[size_t(i)] = j + 1;
            work.push_back({a0, i, b0, j});
            a0 = i + 1;
            b0 = j + 1;
        }
        work.push_back({a0, r.A1, b0, r.B1});
    }
    return out;
}

} // namespace orlo
