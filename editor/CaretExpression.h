#pragma once
// The expression that ends at the caret's word in a source line: what the
// value hint evaluates and "Add to watch" adds.
#include <string>

namespace orlo {

// line: the line as stored (TABs not expanded); column: the caret's 1-based
// character column. The expression in the line's own case, at most 255
// characters; empty when there is none.
std::string CaretExpression(const std::string &line, int column);

} // namespace orlo
