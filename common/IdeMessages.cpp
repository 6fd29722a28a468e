#include "common/Messages.h"

#include "common/TextCodec.h"

namespace orlo {

std::string GetMessageText(uint16_t Number, bool Chinese, std::string_view reportedSymbol)
{
    if (Number == 344 || Number == 353) {
        std::string fixed = Chinese ? (Number == 344 ? "过程名未定义: " : "符号未定义: ")
                                    : (Number == 344 ? "PROC symbol not define: " : "Symbol not define: ");
        return CutUtf8(fixed + std::string(reportedSymbol), MaxMessageBytes);
    }
    return IdeMessages().Text(Number, Chinese);
}

} // namespace orlo
