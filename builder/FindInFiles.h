#pragma once
// Find in files: searches a text in files through GNU grep, one run per
// entry of the list (a file, or a folder with a mask such as src/*.c), and
// turns every line grep prints into a message-window item with file, line and
// column, so that a double click opens the hit.
//
// grep runs as a child process with an argument vector (the text is one
// argument, never seen by a shell): -n -H -Z, -i unless case-sensitive, -w
// for whole words, -E for regular expressions (else -F, the text as it
// stands), and for a folder with subfolders -r --include=<mask>; the mask
// matches names whatever their letter case (CaseInsensitiveMask). The file
// name ends at the NUL that -Z writes, so names with blanks and colons come
// back whole.
#include "builder/ToolRunner.h"
#include "toolchain/project/MessageSink.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace orlo {

struct TFindOptions {
    std::string Text;
    bool CaseSensitive = false;
    bool WholeWord = false;
    bool RegularExpressions = false;
    bool Subdirectories = false;
};

// The switch text of the search (" -i+ -w- -r- -d- ": i+ ignores case).
std::string FindInFileSwitches(const TFindOptions &options);

// Splits a folder-and-mask entry: "src/*.c" gives "src" and "*.c"; an entry
// without a wildcard in its last part is a file (empty mask).
void SplitFindEntry(const std::string &entry, std::string &folder, std::string &mask);

// A file mask that matches names whatever their letter case, in the
// bracket form that fnmatch and grep's --include understand: "*.C" gives
// "*.[Cc]", "[a-c]?" gives "[a-cA-C]?". File masks of the projects this IDE
// opens were written for a file system that ignores case.
std::string CaseInsensitiveMask(const std::string &mask);

// The arguments of grep for one entry (after the program name).
std::vector<std::string> GrepArguments(const TFindOptions &options, const std::string &entry);

class TFindInFiles {
public:
    TFindInFiles(IMessageSink &sink, std::function<bool()> chinese = {});

    std::string GrepProgram = "grep"; // found in PATH's full entries when it has no folder
    // Per entry: grep is stopped after this time or this much output; what
    // it wrote until then is shown, with a warning that says so.
    std::chrono::milliseconds TimeOut{18000};
    size_t OutputLimit = 200000;
    // Every entry is searched, however many a project or the open windows
    // give: a list cut short would hide hits without a word.
    std::vector<std::string> FindInFileList;
    std::function<void(const std::string &caption, int maximum)> StartProgress;
    std::function<void()> StepProgress;
    std::function<void()> ClearProgress;

    // Runs the search over FindInFileList; the items go into one group.
    void FindInFiles(const TFindOptions &options);
    // Turns grep's output into items (Kind 3, Link 1).
    void ParseGrepOutput(const std::string &output, const TFindOptions &options);

private:
    IMessageSink &sink_;
    std::function<bool()> chinese_;
};

} // namespace orlo
