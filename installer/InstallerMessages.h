#pragma once
// The installer's own message table (137..202).
#include "common/Messages.h"

namespace orlo {

const TMessageCatalogue &InstallerMessages();

// The text of Number in the installer's language (Chinese when chinese).
std::string GetInstallerText(uint16_t Number, bool chinese);

} // namespace orlo
