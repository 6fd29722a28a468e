#pragma once
// A core editor filled with lines, for the editor's tests.
#include "editor/EditorCore.h"

#include <string>
#include <vector>

namespace orlo::test {

inline void Fill(TEditorCore &e, const std::vector<std::string> &lines)
{
    e.Clear();
    for (const auto &l : lines)
        e.AppendPara(l);
}

inline std::vector<std::string> Lines(const TEditorCore &e)
{
    std::vector<std::string> out;
    for (int l = 1; l <= e.GetLineCount(); ++l)
        out.push_back(e.Text().Para(l));
    return out;
}

} // namespace orlo::test
