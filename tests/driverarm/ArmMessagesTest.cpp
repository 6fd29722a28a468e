// The ARM driver's message table in both languages, and the language the
// driver takes from the system.
#include "analyser/core/AnalyserMessages.h"
#include "driverarm/ArmMessages.h"
#include "driverarm/VskArmDriver.h"
#include "driverarm/trace/TraceView.h"
#include "driverarm/trace/TracerTexts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

using orlo::VskArmMessages;
using orlo::driver::arm::GetMessageText;
using orlo::driver::arm::MsgMemoryCacheFull;
using orlo::DwtFunctionList;
using orlo::TDwtList;
using orlo::TracerText;

TEST(ArmMessages, NumbersWithoutATextGiveTheLanguagesDefault)
{
    for (uint16_t n : {0, 10, 119, 493, 572, 579, 588, 2124, 65535}) {
        EXPECT_EQ(GetMessageText(n, false), "undefined error") << n;
        EXPECT_EQ(GetMessageText(n, true), "内部错误: 未定义错误") << n;
    }
    for (uint16_t n : {947, 948, 949, 951, 952, 988, 1032, 1668, 1900, 1901, 1902, 1910}) {
        EXPECT_EQ(GetMessageText(n, true), "内部错误: 未定义错误") << n;
        EXPECT_NE(GetMessageText(n, false), "undefined error") << n;
    }
    EXPECT_EQ(GetMessageText(763, true), "逻辑分析窗口");
    EXPECT_EQ(GetMessageText(763, false), "undefined error");
    EXPECT_EQ(GetMessageText(1918, false), "undefined error");
    EXPECT_EQ(GetMessageText(325, false), "Internal error: undefined error"); // an entry of its own
}

TEST(ArmMessages, TheTableIsCompleteInBothLanguages)
{
    int english = 0, chinese = 0;
    // The table's own numbers (the library's texts of its own follow 2123).
    for (uint32_t n = 0; n <= 2123; ++n) {
        english += VskArmMessages().Has(uint16_t(n), false);
        chinese += VskArmMessages().Has(uint16_t(n), true);
    }
    EXPECT_EQ(english, 397); // 399 numbers, two with a Chinese text only
    EXPECT_EQ(chinese, 387); // twelve with an English text only
    struct Case {
        uint16_t Number;
        const char *English;
    } cases[] = {
        {1, "Vasko not found"},
        {8, "Communcation error"},
        {100, "Vasko ARM Driver Setup"},
        {248, "Output (1000m ON delay)"},
        {306, "\"'\" expected"},
        {1006, "LA WAVE file|*.LA|*.*|*.*"},
        {1913, "Download Monitor failed, please press \"Yes\" try again\r\nPlease power on user baord in 8 second"},
        {2120, "Can not connect update.orlostc.org"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetMessageText(c.Number, false), c.English) << c.Number;
}

TEST(ArmMessages, ListEntriesKeepTheirBlanks)
{
    for (uint16_t n : {550, 580, 581, 582, 583, 584}) {
        EXPECT_EQ(GetMessageText(n, false).rfind(std::string(12, ' '), 0), 0u) << n;
        EXPECT_NE(GetMessageText(n, false)[12], ' ') << n;
        EXPECT_EQ(GetMessageText(n, true).rfind(std::string(12, ' '), 0), 0u) << n;
    }
    EXPECT_EQ(GetMessageText(841, false), "Timer         ");
    EXPECT_EQ(GetMessageText(842, false), "Tracer        ");
    EXPECT_EQ(GetMessageText(191, false), "Breakpoints > ");
    EXPECT_EQ(GetMessageText(193, true), " 或此地址不能设置硬件断点");
    // the access column of the comparator functions lines up in Chinese too
    // (a Chinese character is two columns wide)
    EXPECT_EQ(GetMessageText(552, true).rfind("只读        产生", 0), 0u);
}

// The driver takes its language from the system-wide setting once, when it
// is made: ORLO_LANG, else the locale variables in their order of weight.
TEST(ArmMessages, TheDriverFollowsTheSystemsLanguage)
{
    const char *names[] = {"ORLO_LANG", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<std::string>> saved;
    for (const char *n : names)
        saved.push_back(std::getenv(n) ? std::optional<std::string>(std::getenv(n)) : std::nullopt);
    struct Case {
        const char *orlo, *all, *messages, *lang;
        bool chinese;
    };
    const Case cases[] = {
        {"zh", "", "", "en_US.UTF-8", true},
        {"en", "zh_CN.UTF-8", "", "", false},
        {"", "zh_CN.UTF-8", "", "en_US.UTF-8", true},
        {"", "", "zh_CN.GBK", "en_US.UTF-8", true},
        {"", "en_US.UTF-8", "", "zh_CN.UTF-8", false},
        {"", "", "", "zh_TW.UTF-8", true},
        {"", "", "", "", false},
    };
    for (const Case &c : cases) {
        const char *values[] = {c.orlo, c.all, c.messages, c.lang};
        for (size_t i = 0; i < 4; ++i)
            setenv(names[i], values[i], 1);
        orlo::driver::TVskArmDriver d;
        EXPECT_EQ(d.UseChinese, c.chinese) << c.orlo << "|" << c.all << "|" << c.messages << "|" << c.lang;
        EXPECT_EQ(d.Text(2), c.chinese ? GetMessageText(2, true) : "No chip found");
    }
    for (size_t i = 0; i < 4; ++i) {
        if (saved[i])
            setenv(names[i], saved[i]->c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

// The tracer and its dialogs read this table: every DWT function row and
// the statistics headers have their texts in both languages.
TEST(ArmMessages, TheTracerReadsTheLibrarysTable)
{
    for (auto list : {TDwtList::Address, TDwtList::DataValue, TDwtList::Cycle})
        for (const auto &entry : DwtFunctionList(list))
            for (bool chinese : {false, true}) {
                EXPECT_EQ(TracerText(entry.Message, chinese), GetMessageText(entry.Message, chinese));
                EXPECT_EQ(TracerText(entry.Message, chinese).find("undefined"), std::string::npos) << entry.Message;
                EXPECT_EQ(TracerText(entry.Message, chinese).find("未定义"), std::string::npos) << entry.Message;
            }
    struct Case {
        uint16_t Number;
        const char *Chinese;
    } cases[] = {{367, "周期采样"},     {521, "编号"},         {526, "周期数"},      {533, "最短执行时间"},
                 {534, "最长执行时间"}, {535, "最短间隔时间"}, {536, "最长间隔时间"}};
    for (const Case &c : cases)
        EXPECT_EQ(TracerText(c.Number, true), c.Chinese) << c.Number;
    EXPECT_EQ(GetMessageText(MsgMemoryCacheFull, false), "Memory cache full: at most ");
}

namespace {

// The analyser program's numbers by their names in the code (AnalyserMsg and
// the name field of data/analyser.msg).
std::map<std::string, std::set<uint16_t>> AnalyserNumberNames()
{
    std::map<std::string, std::set<uint16_t>> names;
    std::ifstream in(std::filesystem::path(ORLO_TREE) / "data" / "analyser.msg");
    // The last field: the number's name and its places in runs (Name[2]).
    const std::regex entry(R"(^(\d+)\t[^\t]*\t[^\t]*\t([A-Za-z0-9\[\] ]+)$)");
    const std::regex name(R"(([A-Za-z0-9]+)(\[\d+\])?)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, entry))
            continue;
        const std::string field = m[2];
        for (std::sregex_iterator n(field.begin(), field.end(), name), end; n != end; ++n)
            names["AnalyserMsg" + (*n)[1].str()].insert(uint16_t(std::stoi(m[1])));
    }
    return names;
}

// Every analyser program number the analyser and generator windows ask for:
// the numbers, bare or by name, in the lines of their sources that look a
// text up.
std::set<uint16_t> AnalyserWindowNumbers()
{
    namespace fs = std::filesystem;
    const std::regex lookup(R"(Msg|msg|MessageText|errorMessage|uint16_t n :)");
    const std::regex number(R"(\b[1-9][0-9]{2,3}\b|\bAnalyserMsg[A-Za-z0-9]+\b)");
    const auto names = AnalyserNumberNames();
    std::set<uint16_t> numbers;
    for (const auto &entry : fs::recursive_directory_iterator(fs::path(ORLO_TREE) / "analyser")) {
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h")
            continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            if (!std::regex_search(line, lookup))
                continue;
            for (std::sregex_iterator m(line.begin(), line.end(), number), end; m != end; ++m) {
                const auto named = names.find(m->str());
                if (m->str()[0] == 'A' && named == names.end())
                    ADD_FAILURE() << entry.path() << ": " << m->str() << " names no number";
                const auto all = named != names.end() ? named->second
                                                      : std::set<uint16_t>{uint16_t(std::stoi(m->str()))};
                for (uint16_t n : all)
                    if (orlo::AnalyserMessages().Has(n, false))
                        numbers.insert(n);
            }
        }
    }
    return numbers;
}

// This library names the generator "Wave" where the analyser program says
// "Orlo", and its pod Vasko.
std::string OwnNames(std::string s)
{
    for (auto [from, to] : {std::pair{"ORLO", "WAVE"}, {"Orlo", "Wave"}, {"Pyxis", "Vasko"}})
        for (size_t at; (at = s.find(from)) != std::string::npos;)
            s.replace(at, std::string(from).size(), to);
    return s;
}

} // namespace

// The windows ask for the analyser program's numbers; through this
// library's profile each gives a text that says what the analyser program's
// says, in both languages.
TEST(ArmMessages, TheAnalyserWindowsSayWhatTheAnalyserProgramSays)
{
    const auto numbers = AnalyserWindowNumbers();
    // the scan finds the buttons, the file prompts, the titles and the
    // script errors
    for (uint16_t n : {101, 102, 127, 135, 138, 139, 140, 307, 763, 944, 1035, 1040, 1990})
        EXPECT_TRUE(numbers.count(n)) << n;
    const orlo::THostProfile arm = orlo::driver::arm::AnalyserProfile();
    for (uint16_t n : numbers) {
        const std::string english = orlo::AnalyserMessageText(arm, n, false);
        EXPECT_EQ(english, OwnNames(orlo::AnalyserMessages().Text(n, false))) << n;
        // a Chinese text wherever the analyser program has one
        const std::string fallback = "内部错误: 未定义错误";
        EXPECT_EQ(orlo::AnalyserMessageText(arm, n, true) == fallback,
                  orlo::AnalyserMessages().Text(n, true) == fallback)
            << n;
    }
    struct Case {
        uint16_t Number;
        const char *Chinese, *English;
    } cases[] = {
        {138, "确定", "OK"},
        {139, "取消", "Cancel"},
        {140, "帮助", "Help"},
        {127, "文件已存在, 覆盖吗? ", "File exist, overwrite ? "},
        {135, "未连接 Vasko", "No Vasko connected"},
        {763, "逻辑分析窗口", "Logic Analyzer"},
        {1035, "波形发生器窗口", "Wave generator"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(orlo::AnalyserMessageText(arm, c.Number, true), c.Chinese) << c.Number;
        EXPECT_EQ(orlo::AnalyserMessageText(arm, c.Number, false), c.English) << c.Number;
    }
}
