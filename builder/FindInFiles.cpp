/*
 * Builds grep argument vectors for find in files, runs grep once per list entry and turns its
 * output into message items. FindInFiles splits each entry into folder and mask and reports a
 * missing place itself. It then takes the arguments from GrepArguments, which rewrites the mask
 * through CaseInsensitiveMask, and runs the process with RunToolProcess. ParseGrepOutput reads the
 * file name up to the NUL that -Z writes, then the line number, and finds the column by searching
 * the text again. Every item goes into the one message group opened when the search starts.
 */
#include "builder/FindInFiles.h"

#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/TextCodec.h"

#include <QString>

#include <algorithm>
#include <filesystem>
#include <fnmatch.h>

namespace fs = std::filesystem;

namespace orlo {

std::string FindInFileSwitches(const TFindOptions &o)
{
    std::string s;
    // The sign is inverted against the option: a case-sensitive search writes "-i-", because "+"
    // here means that case is ignored.
    s += o.CaseSensitive ? " -i-" : " -i+";
    s += o.WholeWord ? " -w+" : " -w-";
    s += o.RegularExpressions ? " -r+" : " -r-";
    s += o.Subdirectories ? " -d+" : " -d-";
    return s + " ";
}

void SplitFindEntry(const std::string &entry, std::string &folder, std::string &mask)
{
    size_t sep = entry.find_last_of("/\\");
    std::string last = sep == std::string::npos ? entry : entry.substr(sep + 1);
    if (last.find_first_of("*?[") == std::string::npos) {
        folder = entry;
        mask.clear();
        return;
    }
    folder = sep == std::string::npos ? "." : entry.substr(0, sep);
    if (folder.empty())
        folder = "/";
    mask = last;
}

namespace {
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Only meaningful for ASCII letters; every caller checks for a letter, or for a range inside one
// case, first.
char OtherCase(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c - 'A' + 'a'); }
} // namespace

std::string CaseInsensitiveMask(const std::string &mask)
{
    std::string out;
    size_t i = 0;
    while (i < mask.size()) {
        const char c = mask[i];
        // A backslash at the very end has no character to escape and falls through to the
        // plain-character branch.
        if (c == '\\' && i + 1 < mask.size()) {
            // An escaped character stands for itself; a letter still takes both cases.
            const char e = mask[i + 1];
            if (IsAsciiLetter(e))
                out += std::string("[") + e + OtherCase(e) + "]";
            else
                out += mask.substr(i, 2);
            i += 2;
            continue;
        }
        if (c == '[') {
            // A bracket expression: find its end (a ']' right after '[' or
            // '[!' / '[^' belongs to the set).
            size_t j = i + 1;
            // A ']' right after "[", "[!" or "[^" is a member of the set, so the search for the
            // closing bracket starts past it: "[]a]" ends at its last ']'.
            if (j < mask.size() && (mask[j] == '!' || mask[j] == '^'))
                ++j;
            if (j < mask.size() && mask[j] == ']')
                ++j;
            while (j < mask.size() && mask[j] != ']')
                ++j;
            if (j >= mask.size()) {
                // No closing bracket: the '[' is an ordinary character.
                out += "\\[";
                ++i;
                continue;
            }
            size_t k = i + 1;
            std::string head = "[";
            if (mask[k] == '!' || mask[k] == '^')
                head += mask[k++];
            std::string set, extra;
            while (k < j) {
                // A range needs its end before the closing bracket. In "[a-c]", k is at 'a' and
                // k+2 at 'c', which is before j. In "[a-]" the '-' is an ordinary member.
                if (k + 2 < j && mask[k + 1] == '-') {
                    const char lo = mask[k], hi = mask[k + 2];
                    set += mask.substr(k, 3);
                    // Only a range wholly inside one case is mirrored: "a-c" adds "A-C", while
                    // "0-9" or "A-z" add nothing.
                    const bool lower = lo >= 'a' && hi <= 'z' && lo <= hi;
                    const bool upper = lo >= 'A' && hi <= 'Z' && lo <= hi;
                    if (lower || upper)
                        extra += std::string(1, OtherCase(lo)) + "-" + OtherCase(hi);
                    k += 3;
                    continue;
                }
                set += mask[k];
                if (IsAsciiLetter(mask[k]))
                    extra += OtherCase(mask[k]);
                ++k;
            }
            // Mirrored letters go after the original members and before ']', so "[!a-c_]" gives
            // "[!a-c_A-C]" and the negation still covers both cases.
            out += head + set + extra + "]";
            i = j + 1;
            continue;
        }
        // Outside brackets each letter becomes a two-case set: "*.C" gives "*.[Cc]".
        if (IsAsciiLetter(c))
            out += std::string("[") + c + OtherCase(c) + "]";
        else
            out += c;
        ++i;
    }
    return out;
}

std::vector<std::string> GrepArguments(const TFindOptions &o, const std::string &entry)
{
    // -n gives line numbers and -H names the file even when there is only one. -Z writes a NUL
    // after the name, where ParseGrepOutput cuts it.
    std::vector<std::string> args{"-n", "-H", "-Z"};
    if (!o.CaseSensitive)
        args.push_back("-i");
    if (o.WholeWord)
        args.push_back("-w");
    // -F takes the text literally, so characters such as '.' or '*' match only themselves.
    args.push_back(o.RegularExpressions ? "-E" : "-F");
    std::string folder, mask;
    SplitFindEntry(entry, folder, mask);
    // With subfolders grep walks the folder itself and --include filters file names by the mask.
    // Without subfolders the program expands the mask itself, further below.
    if (!mask.empty() && o.Subdirectories) {
        args.push_back("-r");
        args.push_back("--include=" + CaseInsensitiveMask(mask));
        // "-e" lets a text that starts with '-' still be the pattern. "--" ends the options, so a
        // path that starts with '-' is read as a name.
        args.push_back("-e");
        args.push_back(o.Text);
        args.push_back("--");
        args.push_back(folder);
        return args;
    }
    args.push_back("-e");
    args.push_back(o.Text);
    args.push_back("--");
    if (mask.empty()) {
        args.push_back(entry);
        return args;
    }
    // One folder: its files that match the mask, in name order (what a
    // shell's wildcard would give, without a shell).
    std::vector<std::string> files;
    const std::string pattern = CaseInsensitiveMask(mask);
    // The error_code keeps a missing or unreadable folder from throwing; the loop then yields no
    // files.
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec)) {
        std::string name = e.path().filename().string();
        if (e.is_regular_file(ec) && fnmatch(pattern.c_str(), name.c_str(), 0) == 0)
            files.push_back((fs::path(folder) / name).string());
    }
    // Directory order is unspecified, so sorting gives a stable name order.
    std::sort(files.begin(), files.end());
    args.insert(args.end(), files.begin(), files.end());
    return args;
}

TFindInFiles::TFindInFiles(IMessageSink &sink, std::function<bool()> chinese)
    : sink_(sink), chinese_(std::move(chinese))
{
}

void TFindInFiles::FindInFiles(const TFindOptions &options)
{
    // With no language callback set, the texts are English.
    bool zh = chinese_ && chinese_();
    std::string caption = GetMessageText(MsgFindInFile, zh) + ": '" + options.Text + "'";
    sink_.AddMessageGroup(MsgKindInformation, MsgLinkNote, "", caption, MsgFindInFile);
    const size_t count = FindInFileList.size();
    // The maximum is one more than the number of entries.
    if (StartProgress)
        StartProgress(caption, int(count) + 1);
    // A bare name is looked up in PATH's full entries only: a "." there
    // would run a grep of the folder the program was started in.
    std::string program = GrepProgram;
    // Only a bare name is looked up. A name with '/' is used as given. If the lookup finds nothing
    // the bare name is kept, and a start failure is reported per entry below.
    if (program.find('/') == std::string::npos)
        if (std::string found = FindProgramInPath(program); !found.empty())
            program = found;
    for (size_t i = 0; i < count; ++i) {
        if (StepProgress)
            StepProgress();
        // A folder (or file) that is not there is said in the program's
        // words; grep's own line would be English and name grep.
        std::string folder, mask;
        SplitFindEntry(FindInFileList[i], folder, mask);
        // For a folder entry only the folder is checked; a mask that matches nothing is not an
        // error here.
        const std::string place = mask.empty() ? FindInFileList[i] : folder;
        std::error_code ec;
        // Only a definite absence is reported. If the existence check itself fails (ec set), grep
        // still runs.
        if (!place.empty() && !fs::exists(place, ec) && !ec) {
            sink_.AddMessageItem(MsgKindError, MsgLinkNote, "", -1, -1,
                                 GetMessageText(MsgNoSuchFileOrFolder, zh) + ": " + place, MsgNoSuchFileOrFolder);
            continue;
        }
        TToolRun run;
        run.Program = program;
        run.Arguments = GrepArguments(options, FindInFileList[i]);
        run.KeepOutput = true;
        run.TimeOut = TimeOut;
        run.OutputLimit = OutputLimit;
        TToolResult r = RunToolProcess(run);
        if (r.Outcome == TToolOutcome::NotStarted) {
            sink_.AddMessageItem(MsgKindError, MsgLinkNote, "", -1, -1,
                                 GetMessageText(MsgCommandNotFound, zh) + ": " + program, MsgCommandNotFound);
            continue;
        }
        // Output is parsed even when grep was stopped or found nothing.
        ParseGrepOutput(r.Output, options);
        // What grep wrote before it was stopped is shown; the stop is said,
        // so that a cut list of hits is never taken for the whole.
        const std::string stopped = ToolOutcomeText(r.Outcome, zh);
        // An empty text means there is no stop to report. Otherwise the warning ends with the
        // entry that was cut short.
        if (!stopped.empty())
            sink_.AddMessageItem(MsgKindWarning, MsgLinkNote, "", -1, -1, stopped + FindInFileList[i], 0);
    }
    if (ClearProgress)
        ClearProgress();
}

void TFindInFiles::ParseGrepOutput(const std::string &output, const TFindOptions &options)
{
    size_t start = 0;
    while (start < output.size()) {
        // Lines end at CR or LF. A run of line breaks is skipped as one, so CRLF endings and blank
        // lines add no items.
        size_t end = output.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = output.size();
        std::string raw = output.substr(start, end - start);
        start = output.find_first_not_of("\r\n", end);
        if (start == std::string::npos)
            start = output.size();
        if (raw.empty())
            continue;

        std::string fileName;
        int line = 1;
        int column = 1;
        std::string shown;
        size_t rest = std::string::npos;
        size_t nul = raw.find('\0');
        if (nul != std::string::npos) {
            fileName = raw.substr(0, nul);
            // The NUL is shown as ':', so the item reads the way grep writes without -Z.
            shown = fileName + ":" + raw.substr(nul + 1);
            rest = nul + 1;
        } else {
            shown = raw;
            size_t i = 0;
            // Without a NUL, the name ends at a blank or at a colon at index 3 or later. A
            // drive-letter colon at index 1 therefore stays part of the name.
            while (i < raw.size() && raw[i] != ' ' && !(raw[i] == ':' && i >= 3))
                ++i;
            fileName = raw.substr(0, i);
            if (i + 1 < raw.size())
                rest = i;
        }
        std::string text;
        if (rest != std::string::npos) {
            line = 0;
            size_t p = rest;
            while (p < raw.size() && (raw[p] == ' ' || raw[p] == ':'))
                ++p;
            long value = 0;
            while (p < raw.size() && raw[p] >= '0' && raw[p] <= '9' && value < 100000000)
                value = value * 10 + (raw[p++] - '0');
            line = int(value);
            if (p < raw.size() && raw[p] == ':')
                ++p;
            text = raw.substr(std::min(p, raw.size()));
            // Column of the text in the source line (letter case as the search).
            std::string hay = options.CaseSensitive ? text : UpperCaseAscii(text);
            std::string needle = options.CaseSensitive ? options.Text : UpperCaseAscii(options.Text);
            // The column is the first place the search text occurs, counted from 1; without -i
            // both sides are upper-cased ASCII. A regular expression that is not found literally
            // gives column 1.
            size_t at = needle.empty() ? std::string::npos : hay.find(needle);
            column = at == std::string::npos ? 1 : int(at) + 1;
        }
        if (column < 1)
            column = 1;
        if (line == 0) {
            line = 1;
            fileName.clear();
        }
        sink_.AddMessageItem(MsgKindToolOutput, MsgLinkFile, fileName, line, column, DecodeFileText(shown), 0);
    }
}

} // namespace orlo
