#pragma once
// Where the project core and the object-file readers report their outcomes:
// groups and items of the message window. The message window implements
// this; tests and orlotool record the entries.
#include <cstdint>
#include <string>
#include <vector>

namespace orlo {

// Kinds of message-window entries.
constexpr uint8_t MsgKindError = 0;
constexpr uint8_t MsgKindWarning = 1;
constexpr uint8_t MsgKindInformation = 2;
constexpr uint8_t MsgKindToolOutput = 3;

// Links of message-window entries: what a double click leads to.
constexpr uint8_t MsgLinkProject = 0; // the project window
constexpr uint8_t MsgLinkFile = 1;    // the file named in the entry
constexpr uint8_t MsgLinkWatch = 3;   // the watch window
constexpr uint8_t MsgLinkNote = 4;    // a note that usually names no file
constexpr uint8_t MsgLinkNone = 5;    // nothing

class IMessageSink {
public:
    virtual ~IMessageSink() = default;
    // Number is the catalogue number of the entry's leading message (0 when
    // the text holds none); the window shows Text only.
    virtual void AddMessageGroup(uint8_t Kind, uint8_t Link, const std::string &FileName, const std::string &Text,
                                 uint16_t Number) = 0;
    virtual void AddMessageItem(uint8_t Kind, uint8_t Link, const std::string &FileName, int32_t Line,
                                int32_t Column, const std::string &Text, uint16_t Number) = 0;
};

// Keeps every entry in order.
class RecordingMessageSink : public IMessageSink {
public:
    struct Entry {
        bool group = false;
        uint8_t kind = 0;
        uint8_t link = 0;
        std::string fileName;
        int32_t line = -1;
        int32_t column = -1;
        std::string text;
        uint16_t number = 0;
    };
    std::vector<Entry> entries;

    void AddMessageGroup(uint8_t Kind, uint8_t Link, const std::string &FileName, const std::string &Text,
                         uint16_t Number) override
    {
        entries.push_back({true, Kind, Link, FileName, -1, -1, Text, Number});
    }
    void AddMessageItem(uint8_t Kind, uint8_t Link, const std::string &FileName, int32_t Line, int32_t Column,
                        const std::string &Text, uint16_t Number) override
    {
        entries.push_back({false, Kind, Link, FileName, Line, Column, Text, Number});
    }
};

} // namespace orlo
