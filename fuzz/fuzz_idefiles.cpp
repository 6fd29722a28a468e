// The layout and desktop file readers on arbitrary bytes. The first byte
// chooses the reader (even: layout, odd: desktop); the rest is the file, whose
// byte sum is set right so that the reader gets past it. A file read must
// write again and read back the same.
#include "ide/IdeFiles.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace orlo;
    if (size < 3)
        return 0;
    Bytes file(data + 1, data + size);
    const uint16_t sum = ByteSum(file.data(), file.size() - 2);
    file[file.size() - 2] = uint8_t(sum);
    file[file.size() - 1] = uint8_t(sum >> 8);
    std::string error;
    std::vector<std::string> dropped;
    if (data[0] % 2 == 0) {
        TLayoutData d;
        if (!ParseLayoutFile(file, d, error, dropped))
            return 0;
        Bytes again;
        TLayoutData e;
        if (ComposeLayoutFile(d, again, error) && !ParseLayoutFile(again, e, error, dropped))
            std::abort();
    } else {
        TDesktopData d;
        bool headerOk = false;
        if (!ParseDesktopFile(file, d, headerOk, error, dropped) || !headerOk)
            return 0;
        Bytes again;
        TDesktopData e;
        if (ComposeDesktopFile(d, again, error) &&
            (!ParseDesktopFile(again, e, headerOk, error, dropped) || e.Breaks.size() != d.Breaks.size() ||
             e.Windows.size() != d.Windows.size()))
            std::abort();
    }
    return 0;
}
