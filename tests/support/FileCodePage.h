#pragma once
// Sets the code page of the files' texts for the life of the object (the
// language setting decides it in the programs).
#include "common/TextCodec.h"

namespace orlo::test {

class FileCodePage {
public:
    explicit FileCodePage(bool chinese) : previous_(FileCodePageChinese()) { SetFileCodePageChinese(chinese); }
    ~FileCodePage() { SetFileCodePageChinese(previous_); }
    FileCodePage(const FileCodePage &) = delete;
    FileCodePage &operator=(const FileCodePage &) = delete;

private:
    bool previous_;
};

} // namespace orlo::test
