#pragma once
// The installer's own message table (137..202).
#include "common/Messages.h"
// The numbers by name (InstallerMsg...), from the fourth field of
// data/install.msg.
#include "catalogues/InstallerMessages.h"

namespace orlo {

const TMessageCatalogue &InstallerMessages();

// The text of Number in the installer's language (Chinese when chinese).
std::string GetInstallerText(uint16_t Number, bool chinese);

} // namespace orlo
