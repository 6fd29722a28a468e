/*
 * Looks up an installer message number in the installer's catalogue, in Chinese or English.
 */
#include "installer/InstallerMessages.h"

namespace orlo {

std::string GetInstallerText(uint16_t Number, bool chinese) { return InstallerMessages().Text(Number, chinese); }

} // namespace orlo
