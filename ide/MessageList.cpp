/*
 * Builds the message window's list of groups and items. AddMessageGroup opens a group,
 * AddMessageItem appends to the last group opened, and CloseMessageGroup derives that group's kind
 * from its items and sets the error flags. Every change calls Changed when it is set, so the
 * window can rebuild its tree.
 */
#include "ide/MessageList.h"

#include "common/TextCodec.h"

namespace orlo {

// Group nodes always get Line and Column -1. A named file is appended to the text, and the whole
// text then passes through CutUtf8 with MaxText.
TMessageNode TMessageList::Make(bool group, uint8_t Kind, uint8_t Link, const std::string &FileName, int32_t Line,
                                int32_t Column, const std::string &Text, uint16_t Number)
{
    TMessageNode n;
    n.IsGroup = group;
    n.Kind = Kind;
    n.Link = Link;
    n.FileName = FileName;
    n.Line = group ? -1 : Line;
    n.Column = group ? -1 : Column;
    n.Text = CutUtf8(FileName.empty() ? Text : Text + "  <" + FileName + ">", MaxText);
    n.Number = Number;
    return n;
}

void TMessageList::AddMessageGroup(uint8_t Kind, uint8_t Link, const std::string &FileName, const std::string &Text,
                                   uint16_t Number)
{
    groups_.push_back({Make(true, Kind, Link, FileName, -1, -1, Text, Number), {}});
    if (Changed)
        Changed();
}

void TMessageList::AddMessageItem(uint8_t Kind, uint8_t Link, const std::string &FileName, int32_t Line,
                                  int32_t Column, const std::string &Text, uint16_t Number)
{
    if (groups_.empty())
        return;
    groups_.back().Items.push_back(Make(false, Kind, Link, FileName, Line, Column, Text, Number));
    if (Changed)
        Changed();
}

void TMessageList::CloseMessageGroup(bool Show)
{
    // Reset even when no group exists, so MessageErrors tells only about the last close.
    errors_ = false;
    if (!groups_.empty()) {
        TMessageGroup &g = groups_.back();
        bool error = false, warning = false;
        for (const auto &i : g.Items) {
            // Bit 7 is masked off, so a flagged kind still counts.
            error = error || (i.Kind & 0x7F) == MsgKindError;
            warning = warning || (i.Kind & 0x7F) == MsgKindWarning;
        }
        // A group without items keeps the kind it was opened with; otherwise error outranks
        // warning, and warning outranks information.
        if (!g.Items.empty())
            g.Node.Kind = error ? MsgKindError : warning ? MsgKindWarning : MsgKindInformation;
        if (error) {
            errors_ = true;
            // BuildFailed is only ever set here; ClearMessages leaves it as it is.
            BuildFailed = true;
        }
        if (Changed)
            Changed();
    }
    if ((Show || errors_) && ShowWindow)
        ShowWindow();
}

void TMessageList::ClearMessages()
{
    groups_.clear();
    ToolExitCode = 0;
    if (Changed)
        Changed();
}

int TMessageList::MessageKindImage(uint8_t Kind)
{
    switch (Kind & 0x7F) {
    case 0: return 2;
    case 1: return 1;
    case 2: return 0;
    case 3: return 4;
    case 4: return 3;
    // Kinds 0 to 4 map to their own images (kind 2 gives image 0), and any other kind falls back
    // to image 1.
    default: return 1;
    }
}

std::string TMessageList::PlainText() const
{
    std::string out;
    for (const auto &g : groups_) {
        out += g.Node.Text + "\n";
        for (const auto &i : g.Items)
            out += "  " + i.Text + "\n";
    }
    return out;
}

} // namespace orlo
