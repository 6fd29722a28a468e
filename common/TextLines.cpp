/*
 * Splits text at each LF and drops one trailing CR from each piece. The loop ends when the
 * position reaches the end of the text, so a final LF adds no empty line and empty text gives no
 * lines.
 */
#include "common/TextLines.h"

namespace orlo {

std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
}

} // namespace orlo
