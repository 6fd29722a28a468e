#pragma once
// Numbers of the IDE's message catalogue (data/ide.msg) by name: the names
// are the catalogue's own (its fourth field), generated into
// catalogues/IdeMessages.h by tools/msggen. Texts are looked up with
// GetMessageText(MsgName, ...); a number the code uses gets its name there.
#include "catalogues/IdeMessages.h"
