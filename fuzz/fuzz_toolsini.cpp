// Fuzz target of the TOOLS.INI edit: the first byte picks the request (the
// C51 section, or an ARM section that also names the driver in its CPUDLL
// lines), the rest is the file's text. An edit that adds the driver only
// adds to the text.
#include "update/ToolsIni.h"

#include <cstdlib>
#include <string>

using namespace orlo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    const bool arm = data[0] & 1;
    const TToolsIniRequest request =
        arm ? TToolsIniRequest{"[ARM]", "libVSK_ARM.so", "/opt/keil/ARM/BIN/libVSK_ARM.so(\"ARM Driver\")", true, true}
            : TToolsIniRequest{"[C51]", "libVSK_51.so", "/opt/keil/C51/BIN/libVSK_51.so(\"8051 Driver\")", false,
                               false};
    std::string out;
    const TToolsIniResult r = EditToolsIniText(text, request, out);
    if (r.Status == TToolsIniStatus::Added) {
        if (out.size() < text.size())
            std::abort();
    }
    return 0;
}
