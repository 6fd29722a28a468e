// The Chinese texts of every message catalogue (data/*.msg) against the
// project's Chinese terms: no rendering that the terms rule out, one
// rendering for a text that two catalogues share, and menu paths named by
// their Chinese captions. Texts whose Chinese is given as it is (listed in a
// catalogue's "# given:" line) keep their words.
#include "support/ChineseStyle.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string chinese, english; // fields as written, quotes included; "-" for none
};

struct Catalogue {
    std::string name;
    std::map<int, Entry> entries;
    std::set<int> given;
};

Catalogue Load(const fs::path &path)
{
    Catalogue c;
    c.name = path.filename().string();
    std::istringstream in(orlo::test::ReadFileText(path));
    // The last field: the number's name and its places in runs (Name[2]).
    const std::regex entry(R"(^(\d+)\t([^\t]*)\t([^\t]*)(\t[A-Za-z0-9\[\] ]+)?$)");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# given:", 0) == 0) {
            std::istringstream numbers(line.substr(8));
            for (int n; numbers >> n;)
                c.given.insert(n);
            continue;
        }
        std::smatch m;
        if (std::regex_match(line, m, entry))
            c.entries[std::stoi(m[1])] = {m[2], m[3]};
    }
    return c;
}

std::vector<Catalogue> AllCatalogues()
{
    std::vector<Catalogue> out;
    for (const auto &f : fs::directory_iterator(orlo::test::SourceDir() / "data"))
        if (f.path().extension() == ".msg")
            out.push_back(Load(f.path()));
    return out;
}

// A rendering the terms rule out, and what they use instead.
struct Forbidden {
    const char *pattern;
    const char *use;
};
const Forbidden kForbidden[] = {
    {"项目", "工程 (project)"},
    {"辅助存储器", "扩展 RAM (auxiliary RAM)"},
    {"覆盖定义", "定义重叠 (overlapping definitions)"},
    {"立即值", "立即数 (immediate)"},
    {"目标电压", "目标板电压 (target voltage)"},
    {"信号发生器|信号输出|信号发生", "波形发生器 (signal generator)"},
    {"载入|加载", "装入 (load)"},
    {"逻辑分析(?!仪|窗口)", "逻辑分析仪 (logic analyser)"},
    {"上升(?!沿)", "上升沿 (rising edge)"},
    {"下降(?!沿)", "下降沿 (falling edge)"},
    {"内存", "存储器 (memory)"},
    {"掉电检测", "欠压检测 (brown-out detect)"},
    {R"(\[OK\]|按 OK)", "[确定] (the OK button)"},
    {"时中断", "暂停运行 (a break is not an interrupt)"},
    {"Cur", "光标 (cursor)"},
    {"ORLO 文件|ORLO 长度|Orlo 长度", "波形文件, 波形长度 (generator file and length)"},
    {"(^|[^0-9A-Za-z])LA ", "逻辑分析仪 (logic analyser)"},
    {"MCU", "芯片 (target chip)"},
    {"目标(?!板|文件|芯片|位置|地址)", "目标板, 目标位置, 目标文件 (never 目标 alone)"},
    {"计数(?!器|值|\")", "计数器 (counter)"},
    {"转储", "存储器 (the memory view)"},
    {"跟踪进入", "单步跟踪 (step into; 跟踪 alone is the tracer)"},
    {"找不到|没有找到", "未找到 (one wording for not found)"},
    {"。|，|；|：|！|？", "ASCII punctuation, \", \" between clauses"},
    // A menu path inside a text names the Chinese captions.
    {R"("(Emulator|Help|File|Edit|View|Project|Debug|Tools|Options)\\)", "the Chinese menu captions"},
};

TEST(CatalogueTerms, NoRenderingTheTermsRuleOut)
{
    const auto catalogues = AllCatalogues();
    ASSERT_GE(catalogues.size(), 2u);
    for (const auto &c : catalogues) {
        for (const auto &[number, e] : c.entries) {
            if (c.given.count(number) || e.chinese == "-")
                continue;
            for (const auto &f : kForbidden)
                EXPECT_FALSE(std::regex_search(e.chinese, std::regex(f.pattern)))
                    << c.name << " " << number << " " << e.chinese << ": use " << f.use;
        }
    }
}

// Whether a text has an ASCII full stop right after a Chinese character (a
// clause ended the English way); "..." after a caption is an ellipsis.
bool FullStopAfterChinese(const std::string &text)
{
    char32_t previous = 0;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t cp = lead < 0x80 ? lead : lead < 0xE0 ? lead & 0x1F : lead < 0xF0 ? lead & 0x0F : lead & 0x07;
        for (size_t k = 1; k < length && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        const bool chinese = (previous >= 0x3400 && previous <= 0x9FFF) || (previous >= 0xF900 && previous <= 0xFAFF);
        if (cp == '.' && chinese && text.compare(i, 3, "...") != 0)
            return true;
        previous = cp;
        i += length;
    }
    return false;
}

TEST(CatalogueTerms, NoFullStopAfterAChineseCharacter)
{
    struct Case {
        const char *text;
        bool found;
    } cases[] = {
        {"会覆盖寄存器. 运行前", true}, {"未找到文件.", true},   {"打开工程...", false},
        {"设为 F6H 或更低", false},      {"版本 1.5 停止位", false}, {"正在测试 USB ...", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FullStopAfterChinese(c.text), c.found) << c.text;
    for (const auto &c : AllCatalogues())
        for (const auto &[number, e] : c.entries)
            if (!c.given.count(number)) {
                EXPECT_FALSE(FullStopAfterChinese(e.chinese)) << c.name << " " << number << " " << e.chinese;
            }
}

// The house style's punctuation: ASCII marks among the Chinese, a blank
// before a bracket that follows a Chinese word, none before an ellipsis.
TEST(CatalogueTerms, ChineseTextsKeepTheHouseStylesPunctuation)
{
    struct Case {
        const char *text;
        bool fault;
    } cases[] = {
        {"逻辑分析仪窗口只用于“逻辑分析仪”模式", true},
        {"只用于 \"逻辑分析仪\" 模式", false},
        {"芯片非空（未擦除）", true},
        {"定时值(us)", true},
        {"定时值 (us)", false},
        {"撤销(&U)", false},
        {"使用外部 EE RAM(AT28C256)", false}, // Latin before the bracket
        {"正在更新断点 ...", true},
        {"正在更新断点...", false},
        {"正在测试 CPU ...", false}, // Latin before the ellipsis keeps its blank
        {"程序已改变，需要下载吗?", true},
        {"Keil C (V4 或更低版本), Intel PL/M51", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(!orlo::test::StyleFaultOf(c.text).empty(), c.fault) << c.text;
    for (const auto &c : AllCatalogues())
        for (const auto &[number, e] : c.entries)
            if (!c.given.count(number) && e.chinese != "-") {
                EXPECT_EQ(orlo::test::StyleFaultOf(e.chinese), "") << c.name << " " << number << " " << e.chinese;
            }
}

TEST(CatalogueTerms, SharedTextsReadTheSameInEveryCatalogue)
{
    const auto catalogues = AllCatalogues();
    for (size_t i = 0; i < catalogues.size(); ++i)
        for (size_t j = i + 1; j < catalogues.size(); ++j) {
            const Catalogue &a = catalogues[i], &b = catalogues[j];
            for (const auto &[number, ea] : a.entries) {
                auto it = b.entries.find(number);
                if (it == b.entries.end() || it->second.english != ea.english || ea.chinese == "-" ||
                    it->second.chinese == "-")
                    continue;
                // A text given as it is in one catalogue (a window title,
                // say) need not be copied by the other; the installer's 137
                // follows "Keil " and names Keil's folder, not a copy's
                // destination.
                if (a.given.count(number) || b.given.count(number) ||
                    (number == 137 && (a.name == "install.msg" || b.name == "install.msg")))
                    continue;
                EXPECT_EQ(ea.chinese, it->second.chinese)
                    << number << " " << ea.english << " (" << a.name << " / " << b.name << ")";
            }
        }
}

// Neighbouring captions padded with blanks to one width in English (841
// "Timer" and 842 "Tracer" of the mode list, say) line up in Chinese too.
TEST(CatalogueTerms, PaddedNeighboursKeepOneDisplayWidth)
{
    int pairs = 0;
    for (const auto &c : AllCatalogues()) {
        for (const auto &[number, e] : c.entries) {
            auto next = c.entries.find(number + 1);
            if (next == c.entries.end() || e.chinese == "-" || next->second.chinese == "-" ||
                c.given.count(number) || c.given.count(number + 1))
                continue;
            const std::string &a = e.english, &b = next->second.english;
            if (a.size() != b.size() || a.size() < 4 || a.compare(a.size() - 3, 3, "  \"") != 0 ||
                b.compare(b.size() - 3, 3, "  \"") != 0)
                continue;
            ++pairs;
            EXPECT_EQ(orlo::test::DisplayWidth(e.chinese), orlo::test::DisplayWidth(next->second.chinese))
                << c.name << " " << number << " " << e.chinese << " / " << next->second.chinese;
        }
    }
    EXPECT_GT(pairs, 0);
}

TEST(CatalogueTerms, GivenNumbersAreInTheirCatalogue)
{
    for (const auto &c : AllCatalogues())
        for (int n : c.given)
            EXPECT_TRUE(c.entries.count(n)) << c.name << " " << n;
}

} // namespace
