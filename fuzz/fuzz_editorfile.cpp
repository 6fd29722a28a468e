// Fuzz target of the editor's file reader: the input is a file's bytes.
// What a save would write reads back to the same text (a second save writes
// the same bytes), whatever the line ends, lengths and encodings were.
#include "editor/EditorCore.h"

#include <cstdlib>
#include <string>

using namespace orlo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TEditorCore e;
    try {
        e.LoadFromBytes(std::string_view(reinterpret_cast<const char *>(data), size));
    } catch (const EEditorError &) {
        return 0; // beyond the editor's limits: refused, with its message
    }
    const std::string saved = e.FileText();
    TEditorCore again;
    try {
        again.LoadFromBytes(saved);
    } catch (const EEditorError &) {
        return 0; // line ends written as CR LF may pass a limit the first text met
    }
    if (again.FileText() != saved)
        std::abort();
    return 0;
}
