/*
 * Returns the text of a message number for the host: the profile's own Texts function comes first,
 * then the analyser catalogue with some numbers redirected on Vsk51.
 */
#include "analyser/core/AnalyserMessages.h"

namespace orlo {

std::string AnalyserMessageText(const THostProfile &profile, uint16_t number, bool chinese)
{
    if (profile.Texts)
        return profile.Texts(number, chinese);
    if (profile.Host == AnalyserHost::Vsk51) {
        // On Vsk51 these two numbers give the catalogue's text of number 0.
        if (number == 135 || number == 1699)
            return AnalyserMessages().Text(0, chinese);
        if (number >= 2120 && number <= 2123)
            return IdeMessages().Text(number, chinese);
    }
    return AnalyserMessages().Text(number, chinese);
}

} // namespace orlo
