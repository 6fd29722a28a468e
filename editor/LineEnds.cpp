#include "editor/LineEnds.h"

#include <algorithm>

namespace orlo {

namespace {

using TLines = std::vector<std::string_view>;

// Edits beyond which the lines between the first and the last change are
// paired by position instead (a text rewritten throughout: the search
// would cost more than the line ends are worth).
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
    MatchMiddle(base, pre, na - suf, now, pre, nb - suf, match);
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
