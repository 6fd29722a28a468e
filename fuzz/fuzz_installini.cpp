// Fuzz target of the installer's INSTALL.INI reader: the input is the
// file's text (in a program folder that holds nothing else). The menu never
// has more rows than the reader keeps, and no caption or file name carries
// a control character into TOOLS.INI or onto a button.
#include "installer/InstallMenu.h"

#include <cstdlib>
#include <string>

using namespace orlo;

namespace {

bool HasControl(const std::string &s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    TInstallFolders folders;
    folders.ProgramFolder = "/nonexistent/orlo-fuzz";
    const TInstallMenu menu = BuildInstallMenu(folders, text);
    if (menu.Rows.size() > size_t(MaxInstallRows) + 2)
        std::abort();
    for (const auto *rows : {&menu.Rows, &menu.KeilDrivers})
        for (const TInstallMenuRow &row : *rows)
            if (HasControl(row.FileName) || HasControl(row.CaptionChinese) || HasControl(row.CaptionEnglish))
                std::abort();
    return 0;
}
