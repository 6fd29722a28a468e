#include "common/forms/Guarded.h"

#include "common/Messages.h"
#include "common/Platform.h"
#include "common/Prompt.h"

namespace orlo {

void ShowSlotError(const char *what)
{
    // Message 0 is no catalogue entry: its text is the catalogue's
    // "undefined error".
    const std::string text = what && *what ? std::string(what) : GetMessageText(0, SystemLanguageIsChinese());
    Prompt().Message(PromptKind::Error, {}, text, BtnOk);
}

} // namespace orlo
