#include "driverarm/trace/TracerTexts.h"

#include <map>
#include <utility>

namespace orlo {

namespace {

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

} // namespace

std::string TracerText(uint16_t n, bool chinese)
{
    const auto it = texts.find(n);
    if (it == texts.end())
        return chinese ? "内部错误: 未定义错误" : "undefined error";
    return chinese ? it->second.second : it->second.first;
}

} // namespace orlo
