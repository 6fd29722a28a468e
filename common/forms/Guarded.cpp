/*
 * Gives event filters a checked cast to mouse events, and shows what a guarded handler threw as an
 * error box through the prompt interface.
 */
#include "common/forms/Guarded.h"

#include "common/Messages.h"
#include "common/Platform.h"
#include "common/Reasons.h"
#include "common/Prompt.h"

#include <QMouseEvent>

namespace orlo {

QMouseEvent *AsMouseEvent(QEvent *event)
{
    if (!event)
        return nullptr;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        // Only these four types are treated as mouse events; any other type, wheel included, gives
        // null.
        return static_cast<QMouseEvent *>(event);
    default:
        return nullptr;
    }
}

void ShowSlotError(const char *what)
{
    // Message 0 is no catalogue entry: its text is the catalogue's
    // "undefined error".
    const std::string text = what && *what ? std::string(what) : GetMessageText(0, ProgramChinese());
    Prompt().Message(PromptKind::Error, {}, text, BtnOk);
}

} // namespace orlo
