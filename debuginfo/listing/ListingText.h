#pragma once
// Small text helpers of the listing readers.
#include <string>

namespace orlo {

// Tabs expanded to the next multiple of width columns.
inline std::string ExpandTabs(const std::string &s, size_t width)
{
    std::string out;
    for (char c : s) {
        if (c == '\t') {
            do
                out += ' ';
            while (out.size() % width != 0);
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace orlo
