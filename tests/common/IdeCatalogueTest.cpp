// The IDE's catalogue data (data/ide.msg) and the table generated from it.
#include "common/Messages.h"
#include "common/TextCodec.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <sstream>

using namespace orlo;

namespace {

// Each field is nullopt for a "-" in the file and an empty string for a field written as two
// quotes; the tests tell these two cases apart.
struct DataEntry {
    std::optional<std::string> chinese, english;
};

// The enclosing quotes are checked, then dropped. Only \r and \n become control characters, and
// any other backslash stays as written, as in 1177's folder paths. The i + 2 bound keeps a
// backslash just before the closing quote as a plain character.
std::optional<std::string> FieldText(const std::string &field)
{
    if (field == "-")
        return std::nullopt;
    // A malformed field is reported but still read; a field shorter than two characters gives an
    // empty text because the loop never runs.
    EXPECT_GE(field.size(), 2u);
    EXPECT_EQ(field.front(), '"');
    EXPECT_EQ(field.back(), '"');
    std::string out;
    for (size_t i = 1; i + 1 < field.size(); ++i) {
        if (field[i] == '\\' && i + 2 < field.size() && (field[i + 1] == 'r' || field[i + 1] == 'n')) {
            out += field[i + 1] == 'r' ? '\r' : '\n';
            ++i;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The data file read on its own, not through the generator.
const std::map<int, DataEntry> &DataFile()
{
    // The file is parsed once, on the first call, and every test shares the result. A fault found
    // while parsing is therefore reported in whichever test calls first.
    static const std::map<int, DataEntry> entries = [] {
        std::map<int, DataEntry> out;
        std::istringstream in(test::ReadFileText(test::SourceDir() / "data" / "ide.msg"));
        std::string line;
        while (std::getline(in, line)) {
            // Blank lines and '#' lines, such as "# given:", hold no entry.
            if (line.empty() || line[0] == '#')
                continue;
            // NUMBER, CHINESE, ENGLISH and the number's name if it has one.
            const size_t a = line.find('\t'), b = line.find('\t', a + 1);
            EXPECT_NE(b, std::string::npos) << line;
            // A line with fewer than two tabs is skipped once it has been reported.
            if (b == std::string::npos)
                continue;
            // When no name follows, c is npos and the English field runs to the end of the line.
            const size_t c = line.find('\t', b + 1);
            const int number = std::stoi(line.substr(0, a));
            // A duplicate number is reported, and the later line replaces the earlier one.
            EXPECT_FALSE(out.count(number)) << number;
            out[number] = {FieldText(line.substr(a + 1, b - a - 1)),
                           FieldText(line.substr(b + 1, c == std::string::npos ? c : c - b - 1))};
        }
        return out;
    }();
    return entries;
}

// Only lead bytes are checked: E5..E9, or E4 followed by B8 or more, as in "中" (E4 B8 AD). The
// loop stops while a whole three-byte sequence still fits.
bool HasCjk(const std::string &s)
{
    // U+4E00..U+9FFF are encoded E4 B8 80 .. E9 BF BF.
    for (size_t i = 0; i + 2 < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if ((c >= 0xE4 && c <= 0xE9) && !(c == 0xE4 && static_cast<unsigned char>(s[i + 1]) < 0xB8))
            return true;
    }
    return false;
}

// An empty or all-blank string counts every character, so two all-blank texts compare equal by
// length.
size_t LeadingBlanks(const std::string &s) { return s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '); }
// Only ' ' counts as a blank, so a trailing tab or line break gives 0.
size_t TrailingBlanks(const std::string &s)
{
    const size_t last = s.find_last_not_of(' ');
    return last == std::string::npos ? s.size() : s.size() - 1 - last;
}

// The letter after each '&' is upper-cased and collected in order, so "&File" and "文件(&F)" both
// give "F". A '&' at the very end adds nothing.
std::string Accelerators(const std::string &s)
{
    std::string out;
    for (size_t i = s.find('&'); i != std::string::npos && i + 1 < s.size(); i = s.find('&', i + 1))
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(s[i + 1])));
    return out;
}

// Matches never overlap, since the search restarts after each one. what must not be empty, or the
// search never advances.
size_t Count(const std::string &s, const std::string &what)
{
    size_t n = 0;
    for (size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + what.size()))
        ++n;
    return n;
}

// For every number in the generated range, Has in each language (true for Chinese) must match
// whether the file gave a text, and the texts must be equal. A number the file skips becomes an
// empty DataEntry, so the table must lack it in both languages. The last loop is the reverse
// check: no file entry lies outside the table's range.
TEST(IdeCatalogue, GeneratedTableMatchesTheDataFile)
{
    const auto &data = DataFile();
    const TMessageCatalogue &cat = IdeMessages();
    ASSERT_EQ(cat.First(), 101);
    // 101..2123, and above it the texts the program adds of its own.
    ASSERT_EQ(cat.Last(), 2599);
    for (int n = 101; n <= cat.Last(); ++n) {
        const auto it = data.find(n);
        const DataEntry e = it == data.end() ? DataEntry{} : it->second;
        const auto number = static_cast<uint16_t>(n);
        EXPECT_EQ(cat.Has(number, true), e.chinese.has_value()) << n;
        EXPECT_EQ(cat.Has(number, false), e.english.has_value()) << n;
        if (e.chinese) {
            EXPECT_EQ(cat.Text(number, true), *e.chinese) << n;
        }
        if (e.english) {
            EXPECT_EQ(cat.Text(number, false), *e.english) << n;
        }
    }
    for (const auto &[n, e] : data)
        EXPECT_TRUE(n >= 101 && n <= cat.Last()) << n;
}

// The limit applies to the GBK bytes, where a Chinese character takes two bytes. The ASSERT stops
// the test at the first text that cannot be converted at all.
TEST(IdeCatalogue, EveryTextIsAGbkShortString)
{
    for (const auto &[n, e] : DataFile()) {
        for (const auto &text : {e.chinese, e.english}) {
            if (!text)
                continue;
            const auto gbk = Utf8ToGbk(*text);
            ASSERT_TRUE(gbk.has_value()) << n;
            EXPECT_LE(gbk->size(), MaxMessageBytes) << n;
        }
        // English texts are ASCII, but for the two assembler variants named in Chinese.
        if (e.english && n != 1801 && n != 1802) {
            for (char c : *e.english)
                EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80) << n;
        }
    }
}

// Every entry outside the three lists must have non-empty text in both languages. Here "empty"
// means a field of two quotes and "absent" means "-". The loops after the main one make sure each
// listed number is still in the file, so a stale list is caught.
TEST(IdeCatalogue, AbsentAndEmptyTextsAreWhereTheyBelong)
{
    const std::set<int> emptyInBoth = {374,  396,  1309, 1461, 1462, 1463, 1465, 1476,
                                       1608, 1609, 1610, 1611, 1612, 1615, 1697};
    const std::set<int> emptyEnglishOnly = {1155, 1156, 1157, 1158, 1159};
    const std::set<int> chineseOnly = {302, 1007};
    for (const auto &[n, e] : DataFile()) {
        if (emptyInBoth.count(n)) {
            EXPECT_EQ(e.chinese, std::string()) << n;
            EXPECT_EQ(e.english, std::string()) << n;
        } else if (emptyEnglishOnly.count(n)) {
            EXPECT_FALSE(e.chinese.has_value()) << n;
            EXPECT_EQ(e.english, std::string()) << n;
        } else if (chineseOnly.count(n)) {
            EXPECT_TRUE(e.chinese && !e.chinese->empty()) << n;
            EXPECT_FALSE(e.english.has_value()) << n;
        } else {
            EXPECT_TRUE(e.chinese && !e.chinese->empty()) << n;
            EXPECT_TRUE(e.english && !e.english->empty()) << n;
        }
    }
    for (int n : emptyInBoth)
        EXPECT_TRUE(DataFile().count(n)) << n;
    for (int n : emptyEnglishOnly)
        EXPECT_TRUE(DataFile().count(n)) << n;
    for (int n : chineseOnly)
        EXPECT_TRUE(DataFile().count(n)) << n;
    // Numbers of 101..2123 that hold a text (the program's own texts follow).
    EXPECT_EQ(std::count_if(DataFile().begin(), DataFile().end(), [](const auto &e) { return e.first <= 2123; }),
              1116);
}

// Accelerators, %s count and leading blanks must always match. Trailing blanks are excused only
// when the English has two or more and the display widths agree: English "Timer" padded with
// blanks is 14 columns wide, and its Chinese may reach 14 with fewer blanks. Line-break counts are
// skipped for ownLines.
TEST(IdeCatalogue, ChineseTextsKeepTheShapeOfTheEnglish)
{
    // Chinese texts that say more than their English twins, with lines of their own.
    const std::set<int> ownLines = {1679, 1913, 1914};
    for (const auto &[n, e] : DataFile()) {
        if (!e.chinese || !e.english || e.english->empty())
            continue;
        const std::string &zh = *e.chinese, &en = *e.english;
        EXPECT_EQ(Accelerators(zh), Accelerators(en)) << n << " " << zh;
        EXPECT_EQ(Count(zh, "%s"), Count(en, "%s")) << n;
        EXPECT_EQ(LeadingBlanks(zh), LeadingBlanks(en)) << n << " [" << zh << "]";
        // A caption padded to line up with its neighbours keeps its display
        // width instead (a Chinese character takes two columns).
        if (TrailingBlanks(en) < 2 || test::DisplayWidth(zh) != test::DisplayWidth(en)) {
            EXPECT_EQ(TrailingBlanks(zh), TrailingBlanks(en)) << n << " [" << zh << "]";
        }
        if (!ownLines.count(n)) {
            EXPECT_EQ(Count(zh, "\r"), Count(en, "\r")) << n;
            EXPECT_EQ(Count(zh, "\n"), Count(en, "\n")) << n;
        }
    }
}

// A word: three or more letters, one of them lower case ("Freq", "bits"), as
// against names that stay as they are in Chinese ("XDATA", "SFR", "UCFG").
bool HasWord(const std::string &s)
{
    size_t run = 0;
    bool lower = false;
    // The loop runs one step past the end with a blank, so a word that closes the string is judged
    // too. "7 bits" ends with a run of four letters that includes lower case.
    for (size_t i = 0; i <= s.size(); ++i) {
        const char c = i < s.size() ? s[i] : ' ';
        if (std::isalpha(static_cast<unsigned char>(c))) {
            ++run;
            lower = lower || std::islower(static_cast<unsigned char>(c));
        } else {
            if (run >= 3 && lower)
                return true;
            run = 0;
            lower = false;
        }
    }
    return false;
}

// The first four checks pin HasWord's rule. After that, any English holding a word needs a CJK
// character in its Chinese.
TEST(IdeCatalogue, ChineseTextIsChineseWhereTheEnglishIsAWord)
{
    EXPECT_TRUE(HasWord("Freq"));
    EXPECT_TRUE(HasWord("7 bits"));
    EXPECT_FALSE(HasWord("XDATA"));
    EXPECT_FALSE(HasWord("  9600 (  104us -0.2%)"));
    for (const auto &[n, e] : DataFile()) {
        if (e.english && e.chinese && HasWord(*e.english)) {
            EXPECT_TRUE(HasCjk(*e.chinese)) << n << " " << *e.chinese;
        }
    }
}

TEST(IdeCatalogue, EnglishTextsStandAsTheProgramShowsThem)
{
    // Blanks at either end, inner quotes, literal backslashes, line breaks and
    // misspellings are all part of the text.
    const std::map<int, std::string> cases = {
        {123, " <not exist>"},
        {315, "Invalid operator   "},
        {841, "Timer         "},
        {373, "            Symbol                     Value  Type"},
        {306, "\"'\" expected"},
        {392, "\"5\", \"6\" or \"7\" expected"},
        {821, "Please set MBC, TMS to GND\r\n\nReset target board and press [OK]"},
        {1177, "  Please copy all files under \\ORLO\\BIN\\COMPPIC\\ to C:\\COMPPIC directory,"},
        {1677, "Can not modify KEIL\\TOOLS.INI, Install Driver failed"},
        {1913, "Download Monitor failed, please press \"Yes\" try again\r\nPlease power on user baord in 8 second"},
        {1041, " 57600 (17400ns +0.2%)"},
        {1801, "ORLO assembler (M 格式)"},
        {798, "%s has changed ,do you wish to save?"},
        {101, "File writting error: "},
    };
    // at() throws for a number missing from the file, which fails the test.
    for (const auto &[n, text] : cases)
        EXPECT_EQ(DataFile().at(n).english, text) << n;
    // The listing banner starts with the assembler's version.
    EXPECT_EQ(DataFile().at(372).english->rfind("ORLO assembler version 5.00" + std::string(17, ' '), 0), 0u);
}

// These Chinese texts are matched exactly, punctuation and blanks included. at() makes a missing
// number a failure.
TEST(IdeCatalogue, ChineseTextsThatSayMoreStandAsGiven)
{
    const std::map<int, std::string> cases = {
        {108, "列表文件未找到(.LST), 请检查信息窗口中编译信息"},
        {109, "映象文件未找到(.M51, .M96), 请检查信息窗口中连接信息"},
        {390, "应为0至255"},
        {652, "缺省地址 (由编译结果确定)"},
        {653, "用户设定 (请在下面填入开始,结束地址)"},
        {820, "字符间间隔 ( 小 -> 大 )"},
        {823, "程序运行时不能修改仿真器设置"},
        {863, "刷新CPU窗口"},
        {908, "2 分频 (1/12)"},
        {909, "1 分频 (1/6)"},
        {1152, "待查目录(&M):"},
        {1204, "你的计算机上必须安装有Keil C51编译器, 请先安装Keil编译器"},
        {1424, "不工作"},
        {1425, "工作"},
        {1505, "使用软件模拟器"},
        {1508, "程序已改变，需要下载FLASH吗?"},
        {1515, "Pyxis 输出电源"},
        {1516, "Pyxis 输出复位"},
        {1679, "KEIL 驱动已安装成功\r\n\r\n请在KEIL软件中选择: \"PX2 DEZ1O   Driver\""},
        {1699, "不支持仿真功能"},
        {1913, "下载监控失败"},
        {1914, "不能中断用户程序运行, 可能是: \r\n\r\n1. 没有使用中断输入脚进行调试\r\n\r\n2. "
               "用户程序关闭了中断。\r\n\r\n按 \"Ok\" 键复位用户芯片"},
        {302, "内部错误: 表达式错误"},
        {1007, "波形文件|*.WG|*.*|*.*"},
        {1247, "T1脚"},
        {1248, "T2脚"},
        {1918, "请在按键后的5秒钟内给用户板上电"},
    };
    for (const auto &[n, text] : cases)
        EXPECT_EQ(DataFile().at(n).chinese, text) << n;
}

// Each number must have non-empty English and Chinese that holds a CJK character.
TEST(IdeCatalogue, TextsOfOurOwnAreThere)
{
    for (int n : {957, 1183, 1247, 1248, 1466, 1672, 1918, 1940, 1941, 1942}) {
        ASSERT_TRUE(DataFile().at(n).english.has_value()) << n;
        EXPECT_FALSE(DataFile().at(n).english->empty()) << n;
        EXPECT_TRUE(HasCjk(*DataFile().at(n).chinese)) << n;
    }
}

} // namespace
