/*
 * Picks an IDE message's text by number and language. The two undefined-symbol messages get the
 * reported symbol appended, and the connect message is built by UpdateConnectErrorText.
 */
#include "common/Messages.h"

#include "common/MessageNumbers.h"
#include "common/TextCodec.h"

namespace orlo {

std::string GetMessageText(uint16_t Number, bool Chinese, std::string_view reportedSymbol)
{
    if (Number == MsgProcSymbolNotDefined || Number == MsgSymbolNotDefined)
        return CutGbk(IdeMessages().Text(Number, Chinese) + std::string(reportedSymbol), MaxMessageBytes);
    if (Number == MsgCannotConnect)
        return UpdateConnectErrorText(Chinese);
    return IdeMessages().Text(Number, Chinese);
}

std::string UpdateConnectErrorText(bool Chinese, std::string_view host)
{
    return FillMessageText(IdeMessages().Text(MsgCannotConnect, Chinese), host);
}

} // namespace orlo
