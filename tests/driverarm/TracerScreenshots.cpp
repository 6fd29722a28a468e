// Screenshots of the tracer window and its dialogs for a person to look at
// (scripts/screenshots.sh runs it under Xvfb in English and Chinese). The
// texts come from a small stand-in table here: the window takes them from
// whatever lookup the driver hands it.
//
//   tracer_screenshots OUTPUT-FOLDER
#include "driverarm/forms/TraceDialogs.h"
#include "driverarm/forms/TracerWindow.h"
#include "driverarm/trace/TraceDecoder.h"

#include "support/TestSupport.h"
#include "support/WindowPicture.h"

#include <QApplication>
#include <QTabWidget>
#include <QTimer>

#include <iostream>
#include <map>

using namespace orlo;

namespace {

QString outDir, lang;

const std::map<uint16_t, std::pair<const char *, const char *>> texts = {
    {142, {"OK", "确定"}}, {143, {"Cancel", "取消"}}, {180, {"Setting", "设置"}},
    {362, {"Timestamps", "时间戳"}}, {363, {"Enable", "使能"}}, {364, {"Prescaler", "预分频"}},
    {365, {"PC Sampling", "PC 采样"}}, {366, {"Prescaler", "预分频"}}, {367, {"Preiodic", "周期采样"}},
    {368, {"Period", "周期"}}, {370, {"Trace Events", "跟踪事件"}},
    {480, {"Empty", "空"}}, {481, {"Sync", "同步"}}, {482, {"Overflow", "溢出"}},
    {483, {"Local timestamps", "本地时间戳"}}, {484, {"Global timestamps", "全局时间戳"}},
    {485, {"ITM Output", "ITM 输出"}}, {486, {"Event Count", "事件计数"}},
    {487, {"Exception Enter", "异常进入"}}, {488, {"Exception Exit", "异常退出"}},
    {489, {"Exception Return", "异常返回"}}, {490, {"Periodic PC", "周期 PC"}},
    {491, {"Periodic PC Sleep", "周期 PC 睡眠"}}, {492, {"Unknow", "未知"}}, {494, {"Data PC", "数据 PC"}},
    {495, {"Data Address", "数据地址"}}, {496, {"Data Read", "数据读"}}, {497, {"Data Write", "数据写"}},
    {498, {"Function Enter", "函数进入"}}, {499, {"Function Exit", "函数退出"}},
    {500, {"Tracer", "跟踪器"}}, {501, {"Tracer Setting", "跟踪设置"}}, {502, {"Trace Records", "跟踪记录"}},
    {503, {"Trace Exceptions", "跟踪异常"}}, {504, {"Trace Functions", "跟踪函数"}},
    {505, {"Event Counters", "事件计数器"}}, {510, {"DWT Setting", "DWT 设置"}},
    {511, {"DWT0 Setting", "DWT0 设置"}}, {512, {"DWT1 Setting", "DWT1 设置"}},
    {513, {"DWT2 Setting", "DWT2 设置"}}, {514, {"DWT3 Setting", "DWT3 设置"}},
    {515, {"Easy Setting", "简易设置"}}, {520, {"Type", "类型"}}, {521, {"Num", "编号"}},
    {522, {"Address", "地址"}}, {523, {"Data", "数据"}}, {524, {"PC", "PC"}}, {525, {"Delay", "延迟"}},
    {526, {"Cycle", "周期数"}}, {527, {"Time", "时间"}}, {528, {"No.", "序号"}},
    {529, {"Elapsed time", "运行时间"}}, {530, {"Name", "名称"}}, {531, {"Count", "次数"}},
    {532, {"Total Time", "总时间"}}, {533, {"Min Time In", "最短进入时间"}}, {534, {"Max Time In", "最长进入时间"}},
    {535, {"Min Time Out", "最短退出时间"}}, {536, {"Max Time Out", "最长退出时间"}},
    {537, {"First Time", "首次时间"}}, {538, {"Last Time", "末次时间"}}, {539, {"%", "%"}},
    {548, {"No", "否"}}, {549, {"Yes", "是"}},
    {550, {"            Comparator disabled, or part of a LinkAddr comparison", "            比较器禁用，或属于 LinkAddr 比较"}},
    {551, {"INSTRUCTION Generate PC watchpoint debug event", "指令        产生 PC 观察点调试事件"}},
    {554, {"READ/WRITE  Generate watchpoint debug event", "读/写       产生观察点调试事件"}},
    {573, {"0: Address comparison", "0: 地址比较"}}, {574, {"1: Data comparison", "1: 数据比较"}},
    {575, {"1: Cycle comparison", "1: 周期比较"}}, {576, {"0: Byte (8 bits)", "0: 字节 (8 位)"}},
    {577, {"1: Halfword (16 bits)", "1: 半字 (16 位)"}}, {578, {"2: Word (32 bits)", "2: 字 (32 位)"}},
    {580, {"            Comparator disabled", "            比较器禁用"}},
    {581, {"            Generate Data trace PC value packet", "            产生数据跟踪 PC 值包"}},
    {584, {"            Comparator disabled", "            比较器禁用"}},
    {585, {"READ  ONLY  Generate watchpoint debug event", "只读        产生观察点调试事件"}},
    {586, {"WRITE ONLY  Generate watchpoint debug event", "只写        产生观察点调试事件"}},
    {587, {"READ/WRITE  Generate watchpoint debug event", "读/写       产生观察点调试事件"}},
    {589, {"READ  ONLY  Generate CMPMATCH[N] event", "只读        产生 CMPMATCH[N] 事件"}},
    {590, {"ACCESS      Action on successful match", "访问        匹配成功时的动作"}},
    {591, {"Comparator", "比较器"}}, {592, {"Address Comparator", "地址比较器"}},
    {593, {"Address & Data Comparator", "地址和数据比较器"}}, {594, {"Cycle Comparator", "周期比较器"}},
    {595, {"Mask", "掩码"}}, {596, {"Data Size", "数据宽度"}}, {597, {"Action", "动作"}},
};

std::string Text(uint16_t n)
{
    const auto it = texts.find(n);
    if (it == texts.end())
        return lang == "zh" ? "内部错误: 未定义错误" : "undefined error";
    return lang == "zh" ? it->second.second : it->second.first;
}

void Save(QWidget &w, const QString &name)
{
    w.show();
    test::SaveWindowPicture(w, outDir + "/tracer-" + lang + "-" + name + ".png");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::cerr << "usage: tracer_screenshots OUTPUT-FOLDER\n";
        return 2;
    }
    outDir = argv[1];
    lang = qEnvironmentVariable("ORLO_LANG", "en") == "zh" ? "zh" : "en";

    test::TempDir dir;
    TTraceStore store(dir.path());
    TTraceDecoder decoder(store);
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < 3000; ++i) {
        switch (i % 5) {
        case 0: // exception entry and exit of SysTick
            bytes.insert(bytes.end(), {0x0E, 15, uint8_t(i % 10 == 0 ? 0x10 : 0x20)});
            break;
        case 1:
            bytes.insert(bytes.end(), {0x17, uint8_t(i), 0x12, 0x00, 0x08});
            break;
        case 2:
            bytes.insert(bytes.end(), {0x47, uint8_t(i), 0x34, 0x00, 0x08, 0x86, uint8_t(i), uint8_t(i >> 8)});
            break;
        default:
            bytes.insert(bytes.end(), {uint8_t(0x85 | (i % 4) << 4), uint8_t(i)});
            break;
        }
        bytes.push_back(uint8_t(i % 50 == 0 ? 0xD0 : 0x30)); // local time stamp, some delayed
    }
    decoder.Append(bytes);
    for (int i = 0; i < 20; ++i)
        decoder.DecodeTrace();

    TTracerSettings settings{0x16, 1, 31, 72000000, 147};
    TDwtComparators comparators;
    comparators.Function[0] = 0x81;
    TEasySettings easy;
    TTraceFilter filter;
    uint64_t elapsed = 123456789, counters[6] = {987654321, 1234, 567, 89012, 345, 6};
    TTracerLinks l;
    l.Store = &store;
    l.Decoder = &decoder;
    l.Messages = Text;
    l.Settings = &settings;
    l.Comparators = &comparators;
    l.Easy = &easy;
    l.Filter = &filter;
    l.TraceElapsed = &elapsed;
    l.EventCounters = counters;
    l.Running = [] { return false; };
    TTracerWindow w(l);
    w.TraceUpdate->stop();
    w.SetupTracerWindow();
    w.InitExceptionGrid();
    w.ClearEventTotals();
    w.TraceUpdateTimer();
    w.View.Go("1234", store.TraceRecordCount());
    w.TraceUpdateTimer();
    Save(w, "records");
    w.TraceOpt->setCurrentWidget(w.TracePage);
    Save(w, "settings");
    w.TraceOpt->setCurrentWidget(w.ExceptionPage);
    Save(w, "exceptions");
    w.TraceOpt->setCurrentWidget(w.EventPage);
    Save(w, "events");

    TDwtDialog dwt(Text);
    dwt.LoadDwtDialog(comparators, 0);
    Save(dwt, "dwt");
    easy.Select = 1;
    easy.Address = 0x20001234;
    easy.Mask = 4;
    TEasyDialog e(Text, easy);
    e.LoadEasyDialog();
    Save(e, "easy");
    filter.Flags = FilterTypeBit | FilterNumberBit;
    filter.Type = 10;
    filter.Number = 1;
    TFilterDialog f(Text, filter);
    Save(f, "filter");
    return 0;
}
