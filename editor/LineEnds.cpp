#include "editor/LineEnds.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace orlo {

namespace {

using TLines = std::vector<std::string_view>;

// Edits beyond which the shortest edit script is not searched (it would
// cost more than the line ends are worth): the lines that occur once are
// matched instead (MatchByUniqueLines).
constexpr int MaxEdits = 500;

// Marks in match (indexed by the lines of b) the lines of a[a0, a1) that
// b[b0, b1) keeps, by a shortest edit script (Myers' search, O((N + M) D)
// time, O(D^2) room); false when more than MaxEdits edits are needed.
bool MatchMiddle(const TLines &a, size_t a0, size_t a1, const TLines &b, size_t b0, size_t b1, std::vector<int> &match)
{
    const int n = int(a1 - a0), m = int(b1 - b0);
    const int max = std::min(n + m, MaxEdits);
    const int offset = max + 1;
    // v[offset + k]: the furthest x reached on diagonal k = x - y.
    std::vector<int> v(size_t(2 * max + 3), 0);
    std::vector<std::vector<int>> trace;
    for (int d = 0; d <= max; ++d) {
        trace.push_back(v);
        for (int k = -d; k <= d; k += 2) {
            int x = k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1]
                                                                                 : v[offset + k - 1] + 1;
            int y = x - k;
            while (x < n && y < m && a[a0 + size_t(x)] == b[b0 + size_t(y)]) {
                ++x;
                ++y;
            }
            v[offset + k] = x;
            if (x < n || y < m)
                continue;
            // Back from the end, step by step: the diagonal runs are the
            // lines kept.
            int cx = n, cy = m;
            for (int e = d; e >= 0; --e) {
                const std::vector<int> &before = trace[size_t(e)];
                const int kk = cx - cy;
                const int pk = kk == -e || (kk != e && before[offset + kk - 1] < before[offset + kk + 1]) ? kk + 1
                                                                                                          : kk - 1;
                const int px = before[offset + pk], py = px - pk;
                while (cx > px && cy > py) {
                    --cx;
                    --cy;
                    match[b0 + size_t(cy)] = int(a0 + size_t(cx));
                }
                cx = px;
                cy = py;
            }
            return true;
        }
    }
    return false;
}

// Marks in match the lines of a[a0, a1) that b[b0, b1) keeps when the
// shortest edit script is too costly (edits all through a long text, as a
// Replace All makes): the lines that occur once in each range and in the
// same order in both are kept (the longest such run, patience sorting), and
// the stretches between them are matched again the same way, by the edit
// script where it is short. A line the user did not touch keeps its line
// end however many others changed.
void MatchByUniqueLines(const TLines &a, size_t a0, size_t a1, const TLines &b, size_t b0, size_t b1,
                        std::vector<int> &match, int depth)
{
    // Equal lines at both ends of the stretch first.
    while (a0 < a1 && b0 < b1 && a[a0] == b[b0])
        match[b0++] = int(a0++);
    while (a0 < a1 && b0 < b1 && a[a1 - 1] == b[b1 - 1])
        match[--b1] = int(--a1);
    if (a0 == a1 || b0 == b1 || MatchMiddle(a, a0, a1, b, b0, b1, match) || depth > 8)
        return;
    // Lines that occur once in each: a's index by text.
    std::unordered_map<std::string_view, std::pair<int, size_t>> inA, inB;
    for (size_t i = a0; i < a1; ++i) {
        auto &e = inA[a[i]];
        ++e.first;
        e.second = i;
    }
    for (size_t j = b0; j < b1; ++j) {
        auto &e = inB[b[j]];
        ++e.first;
        e.second = j;
    }
    std::vector<std::pair<size_t, size_t>> pairs; // (j in b, i in a), in b's order
    for (size_t j = b0; j < b1; ++j) {
        const auto ia = inA.find(b[j]);
        if (ia != inA.end() && ia->second.first == 1 && inB[b[j]].first == 1)
            pairs.emplace_back(j, ia->second.second);
    }
    if (pairs.empty())
        return;
    // The longest run of pairs in a's order too (patience sorting).
    std::vector<size_t> tops, back(pairs.size(), SIZE_MAX);
    for (size_t k = 0; k < pairs.size(); ++k) {
        const auto pos = std::lower_bound(tops.begin(), tops.end(), pairs[k].second,
                                          [&](size_t t, size_t i) { return pairs[t].second < i; });
        if (pos != tops.begin())
            back[k] = *(pos - 1);
        if (pos == tops.end())
            tops.push_back(k);
        else
            *pos = k;
    }
    std::vector<size_t> kept;
    for (size_t k = tops.back(); k != SIZE_MAX; k = back[k])
        kept.push_back(k);
    std::reverse(kept.begin(), kept.end());
    size_t ia = a0, jb = b0;
    for (size_t k : kept) {
        const auto [j, i] = pairs[k];
        MatchByUniqueLines(a, ia, i, b, jb, j, match, depth + 1);
        match[j] = int(i);
        ia = i + 1;
        jb = j + 1;
    }
    MatchByUniqueLines(a, ia, a1, b, jb, b1, match, depth + 1);
}

} // namespace

std::vector<std::string_view> LineEndsFor(const TLines &base, const TLines &baseEnds, const TLines &now,
                                          std::string_view fallback)
{
    const size_t na = base.size(), nb = now.size();
    std::vector<int> match(nb, -1);
    // The lines before the first change and after the last are kept.
    size_t pre = 0;
    while (pre < na && pre < nb && base[pre] == now[pre]) {
        match[pre] = int(pre);
        ++pre;
    }
    size_t suf = 0;
    while (suf < na - pre && suf < nb - pre && base[na - 1 - suf] == now[nb - 1 - suf]) {
        match[nb - 1 - suf] = int(na - 1 - suf);
        ++suf;
    }
    if (!MatchMiddle(base, pre, na - suf, now, pre, nb - suf, match))
        MatchByUniqueLines(base, pre, na - suf, now, pre, nb - suf, match, 0);
    std::vector<std::string_view> ends(nb);
    size_t nextBase = 0; // the first line of base after the last one kept
    for (size_t j = 0; j < nb;) {
        if (match[j] >= 0) {
            ends[j] = baseEnds[size_t(match[j])];
            nextBase = size_t(match[j]) + 1;
            ++j;
            continue;
        }
        // A run of new lines in place of base[nextBase, replacedEnd).
        size_t k = j;
        while (k < nb && match[k] < 0)
            ++k;
        const size_t replacedEnd = k < nb ? size_t(match[k]) : na;
        for (size_t t = 0; j + t < k; ++t) {
            const size_t replaced = nextBase + t;
            ends[j + t] = replaced < replacedEnd     ? baseEnds[replaced]
                          : replacedEnd > nextBase ? baseEnds[replacedEnd - 1]
                                                   : fallback;
        }
        j = k;
    }
    return ends;
}

} // namespace orlo
