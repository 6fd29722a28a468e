// Screenshots of the editor control for a person to look at: an assembler
// and a C source with syntax colours, a breakpoint, a bookmark, an error
// line, the execution line and a selection, Chinese comments (GBK files),
// and a disassembly editor. scripts/screenshots.sh runs it under Xvfb.
//
//   editor_screenshots OUTPUT-FOLDER
#include "common/Platform.h"
#include "support/ScreenshotProgram.h"
#include "common/TextCodec.h"
#include "editor/forms/TextEditor.h"

#include <QApplication>
#include <QPainter>

#include <cstdio>
#include <fstream>

namespace orlo {
namespace {

struct DemoHost : IEditorHost {
    bool DebugStarted() const override { return true; }
    bool DebugInfoLoaded() const override { return true; }
    int GetNPC(const std::string &, int line) const override { return line % 3 ? 0x100 + line : 0xFFFF; }
    uint8_t BreakStateOfLine(const std::string &, int) const override { return 1; }
    // 0x0106 is the only break address, and the target PC is 0x0109.
    bool IsBreakAddress(int address) const override { return address == 0x0106; }
    int TargetPC() const override { return 0x0109; }
};

struct DemoDasm : IDasmSource {
    int LineToAddr(int line) override { return line <= 12 ? 0x0100 + (line - 1) * 3 : -1; }
    std::string Disassemble(int address) override
    {
        static const char *const text[] = {"MOV A,#01H", "MOV R0,#30H", "INC @R0", "DJNZ R7,0106H"};
        char buf[64];
        // The text is chosen by (address / 3) % 4. For example, 0x0106 is 262, 262 / 3 is 87, and
        // 87 % 4 is 3, which gives "DJNZ R7,0106H".
        std::snprintf(buf, sizeof buf, "%04XH  %s", address, text[(address / 3) % 4]);
        return buf;
    }
    std::optional<std::string> SourceLine(int address) override
    {
        // Odd addresses get no source line, and every even address gets the same line.
        if (address % 2)
            return std::nullopt;
        return "        inc   @r0";
    }
};

// The text is written GBK-encoded, or as its UTF-8 bytes when Utf8ToGbk yields nothing. The path
// is returned so the editor loads the text from disk, as it would a real file.
std::string WriteGbk(const test::TScreenshotProgram &shots, const QString &name, const std::string &utf8)
{
    const std::string path = shots.PathOf(name).toStdString();
    std::ofstream(path, std::ios::binary) << Utf8ToGbk(utf8).value_or(utf8);
    return path;
}

// The five line numbers place the breakpoint, bookmark 1, an error mark, the execution line and a
// selection. The selection runs from column 3 of selLine to column 8 of the next line.
void Source(const test::TScreenshotProgram &shots, DemoHost &host, const QString &name, const std::string &utf8Text, int lang_, int breakLine,
            int bookLine, int errorLine, int execLine, int selLine)
{
    TOvcTextFileEditor e;
    e.setWindowTitle(name);
    e.SetLeftMargin(30);
    e.SetFixedFont(QFont("Courier New", 11));
    // This keeps the selection drawn in the saved image.
    e.SetHideSelection(false);
    e.SetHost(&host);
    e.resize(640, 420);
    e.LoadFromFile(WriteGbk(shots, name, utf8Text));
    e.SetLanguage(lang_);
    // The marks are set after LoadFromFile, so they sit on the loaded file's lines.
    e.Core().AddBreakMark(breakLine);
    e.Core().SetBookmark(bookLine, 1);
    e.Core().AddErrorMark(errorLine, 1);
    e.Core().SetExecLine(execLine);
    e.Core().SetSelection(selLine, 3, selLine + 1, 8, true);
    e.show();
    // The image name comes from the file name and its suffix, both lower-cased: "BLINK.A51"
    // becomes "blink-a51".
    shots.Save(e, QFileInfo(name).completeBaseName().toLower() + "-" + QFileInfo(name).suffix().toLower());
}

} // namespace
} // namespace orlo

int main(int argc, char **argv)
{
    using namespace orlo;
    QApplication app(argc, argv);
    const test::TScreenshotProgram shots(argc, argv, "editor_screenshots", "editor");
    if (!shots.Ok())
        return shots.Usage();
    DemoHost host;
    Source(shots, host, "BLINK.A51",
           "; 闪烁发光二极管 (P1.0)\n"
           "        ORG     0000H\n"
           "        LJMP    START\n"
           "        ORG     0100H\n"
           "START:  MOV     SP,#5FH         ; 堆栈指针\n"
           "        MOV     R7,#0FFH\n"
           "LOOP:   CPL     P1.0            ; 翻转端口\n"
           "        ACALL   DELAY\n"
           "        SJMP    LOOP\n"
           "DELAY:  MOV     R6,#200\n"
           "D1:     DJNZ    R6,D1\n"
           "        DJNZ    R7,DELAY\n"
           "        RET\n"
           "        END\n",
           3, 7, 9, 12, 5, 10);
    Source(shots, host, "MAIN.C",
           "/* 主程序: 定时器0 中断 */\n"
           "#include <reg51.h>\n"
           "\n"
           "unsigned char count = 0;   // 计数器\n"
           "\n"
           "void timer0(void) interrupt 1 using 1\n"
           "{\n"
           "    TH0 = 0x3C; TL0 = 0xB0;\n"
           "    if (++count == 20) {\n"
           "        count = 0;\n"
           "        P1 ^= 0x01;        /* LED */\n"
           "    }\n"
           "}\n"
           "\n"
           "void main(void)\n"
           "{\n"
           "    TMOD = 0x01; ET0 = 1; EA = 1; TR0 = 1;\n"
           "    while (1) ;\n"
           "}\n",
           2, 9, 4, 17, 10, 15);
    DemoDasm dasm;
    TOvcTextFileEditor d;
    d.setWindowTitle("Disassembly");
    d.SetLeftMargin(30);
    d.SetFixedFont(QFont("Courier New", 11));
    d.SetHost(&host);
    d.SetDasmSource(&dasm);
    d.resize(640, 300);
    // Twelve empty paragraphs are appended, the same count as the lines DemoDasm maps to
    // addresses.
    for (int i = 0; i < 12; ++i)
        d.Core().AppendPara("");
    d.show();
    shots.Save(d, "disassembly");
    // The program returns once the images are saved and never enters the Qt event loop.
    return 0;
}
