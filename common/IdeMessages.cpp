#include "common/Messages.h"

#include "common/TextCodec.h"

namespace orlo {

namespace {
constexpr uint16_t ProcSymbolNotDefined = 344;
constexpr uint16_t SymbolNotDefined = 353;
constexpr uint16_t UpdateConnectError = 2120;
} // namespace

std::string GetMessageText(uint16_t Number, bool Chinese, std::string_view reportedSymbol)
{
    if (Number == ProcSymbolNotDefined || Number == SymbolNotDefined)
        return CutGbk(IdeMessages().Text(Number, Chinese) + std::string(reportedSymbol), MaxMessageBytes);
    if (Number == UpdateConnectError)
        return UpdateConnectErrorText(Chinese);
    return IdeMessages().Text(Number, Chinese);
}

std::string UpdateConnectErrorText(bool Chinese, std::string_view host)
{
    return FillMessageText(IdeMessages().Text(UpdateConnectError, Chinese), host);
}

} // namespace orlo
