#pragma once
// The message window's list: groups of items, each optionally tied to a
// file position or a view. Every subsystem reports into it through
// IMessageSink; the window (ide/forms) shows it as a tree and is told to
// rebuild through Changed.
#include "toolchain/project/MessageSink.h"

#include <functional>
#include <string>
#include <vector>

namespace orlo {

struct TMessageNode {
    bool IsGroup = false;
    uint8_t Link = MsgLinkNone;
    std::string FileName; // whole, so that a double click opens that very file
    int32_t Line = -1;
    int32_t Column = -1;
    uint8_t Kind = MsgKindInformation;
    std::string Text; // ends in "  <FileName>" when a file is named
    uint16_t Number = 0;
};

struct TMessageGroup {
    TMessageNode Node;
    std::vector<TMessageNode> Items;
};

class TMessageList : public IMessageSink {
public:
    static constexpr size_t MaxText = 255;

    void AddMessageGroup(uint8_t Kind, uint8_t Link, const std::string &FileName, const std::string &Text,
                         uint16_t Number = 0) override;
    // Ignored without a current group.
    void AddMessageItem(uint8_t Kind, uint8_t Link, const std::string &FileName, int32_t Line, int32_t Column,
                        const std::string &Text, uint16_t Number = 0) override;
    // Sets the current group's kind from its items; true when it holds an
    // error (MessageErrors). The window is shown when Show or an error.
    void CloseMessageGroup(bool Show);
    void ClearMessages();

    const std::vector<TMessageGroup> &Groups() const { return groups_; }
    bool MessageErrors() const { return errors_; }
    bool BuildFailed = false;
    int ToolExitCode = 0;
    // Asks the window to show itself (CloseMessageGroup with Show or errors).
    std::function<void()> ShowWindow;
    // The list changed (cleared or grown); the window rebuilds its tree.
    std::function<void()> Changed;

    // The image index of a kind (bit 7 ignored).
    static int MessageKindImage(uint8_t Kind);
    // The plain text of every entry, one a line, items indented by two
    // blanks (the window's Copy).
    std::string PlainText() const;

private:
    static TMessageNode Make(bool group, uint8_t Kind, uint8_t Link, const std::string &FileName, int32_t Line,
                             int32_t Column, const std::string &Text, uint16_t Number);
    std::vector<TMessageGroup> groups_;
    bool errors_ = false;
};

} // namespace orlo
