// Fuzz target of the update check's reply handling: the first byte picks
// the part (the version list, the mirror list, the status line, the
// signature check), the rest is the server's text. The tables stay within
// their bounds and a signature never verifies for bytes it was not made for.
#include "update/UpdateCheck.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace orlo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    TUpdateTarget target;
    target.OwnName = "ORLOSTC.EXE";
    target.OwnVersion = 0x285;
    // A folder that cannot exist: the mirror list's write fails at once.
    target.Folder = "/nonexistent/orlo-fuzz";
    TUpdateCheck c({}, target);
    switch (data[0] % 4) {
    case 0:
        c.HttpBody = text;
        c.ParseUpdateList();
        if (c.UpdateTable.size() > MaxUpdateEntries)
            std::abort();
        for (const TUpdateEntry &e : c.UpdateTable)
            if (e.Name.empty() || e.Version == 0)
                std::abort();
        break;
    case 1:
        c.HttpBody = text;
        c.SaveMirrorList();
        break;
    case 2:
        c.HttpHeader = text;
        c.ParseHttpStatus();
        if ((c.HttpFailed == 0) != (c.HttpStatus == 200))
            std::abort();
        break;
    default: {
        // A key from the input, then a signature and the signed bytes.
        const size_t keyLength = std::min<size_t>(text.size(), 64);
        const std::string key = text.substr(0, keyLength);
        const std::string rest = text.substr(keyLength);
        const size_t sigLength = std::min<size_t>(rest.size(), 64);
        const std::vector<uint8_t> signature(rest.begin(), rest.begin() + long(sigLength));
        const std::vector<uint8_t> signedBytes(rest.begin() + long(sigLength), rest.end());
        std::string why;
        if (VerifyEd25519(signedBytes, signature, key, &why) == false && why.empty())
            std::abort();
        // The maker's key never accepts a signature of zeros.
        if (VerifyEd25519(signedBytes, std::vector<uint8_t>(64, 0), DefaultUpdatePublicKey))
            std::abort();
        break;
    }
    }
    return 0;
}
