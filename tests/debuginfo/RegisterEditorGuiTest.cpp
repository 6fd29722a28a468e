// The register definition editor and the export dialog, offscreen.
#include "debuginfo/forms/RegisterEditor.h"
#include "support/TestSupport.h"

#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Platform.h"
#include "common/Prompt.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace orlo;
using namespace orlo::test;

namespace {

// Installs a ScriptedPrompt so the dialogs record their messages and take their answers from
// buttonAnswers instead of waiting for a person. The destructor removes it so no later code
// reaches a destroyed prompt.
struct EditorFixture {
    TempDir dir;
    ScriptedPrompt prompt;
    TRegisterDefState regs;
    std::filesystem::path file;

    explicit EditorFixture(const std::string &text)
    {
        SetPrompt(&prompt);
        file = dir / "CPUSTC1T.INI";
        WriteFileText(file, text);
        // Only the [CHIP] section is loaded into regs. Other sections stay in the file for the
        // save to keep.
        LoadRegisterDefs(regs, "CHIP", file);
    }
    ~EditorFixture() { SetPrompt(nullptr); }
};

} // namespace

TEST(RegisterEditor, AppendEditDeleteAndSave)
{
    EditorFixture f("[CHIP]\nACC E0 BYTE SYMBOL+DISPLAY\nCY D7 SBIT SYMBOL\n[OTHER]\nX 80 BYTE SYMBOL\n");
    TEditReg dialog(f.regs, "CHIP");
    // Target is the file SaveAndReload writes to.
    dialog.Target = f.file;
    dialog.EditRegisterDefs(false);
    EXPECT_TRUE(f.prompt.records.empty()); // a sound file opens without a message
    ASSERT_EQ(dialog.RegList->topLevelItemCount(), 2);
    // Edit stays disabled until a row is selected.
    EXPECT_FALSE(dialog.EditBtn->isEnabled());

    // Append a BIT: address D0, bit 7.
    dialog.RunModify = [](TModifyF &m) {
        EXPECT_EQ(m.AdrS->text(), "00H");
        m.NameS->setText("f7");
        m.AdrS->setText("0D0H");
        m.TypeButtons->button(RegKindBit)->click();
        EXPECT_TRUE(m.BitS->isEnabled());
        m.BitS->setText("7");
        m.ControlButtons->button(2)->click();
        return true;
    };
    dialog.InsertBtnClick();
    ASSERT_EQ(dialog.RegList->topLevelItemCount(), 3);
    // The new entry is appended after the two loaded ones.
    EXPECT_EQ(dialog.Rows()[2], (TRegisterRow{"F7", "D0", "7", "BIT", "SYMBOL+DISPLAY"}));

    // Edit ACC: the dialog shows 0E0H; the new address is written back.
    dialog.RegList->setCurrentItem(dialog.RegList->topLevelItem(0));
    EXPECT_TRUE(dialog.EditBtn->isEnabled());
    dialog.RunModify = [](TModifyF &m) {
        EXPECT_EQ(m.NameS->text(), "ACC");
        EXPECT_EQ(m.AdrS->text(), "0E0H");
        EXPECT_FALSE(m.BitS->isEnabled());
        m.AdrS->setText("0E1H");
        return true;
    };
    dialog.EditBtnClick();
    // The row keeps the address without the H suffix and without the leading zero.
    EXPECT_EQ(dialog.Rows()[0].Address, "E1");

    // Delete CY after the confirmation.
    dialog.RegList->setCurrentItem(dialog.RegList->topLevelItem(1));
    // The first delete is answered Cancel and removes nothing. The second is answered Ok and
    // removes CY.
    f.prompt.buttonAnswers.push_back(BtnCancel);
    dialog.DeleteBtnClick();
    EXPECT_EQ(dialog.RegList->topLevelItemCount(), 3);
    f.prompt.buttonAnswers.push_back(BtnOk);
    dialog.DeleteBtnClick();
    EXPECT_EQ(dialog.RegList->topLevelItemCount(), 2);
    EXPECT_EQ(f.prompt.records.back().text, "Are you sure to delete: CY");

    // SaveAndReload writes Target and reloads regs from it. The [OTHER] section still loads its
    // one entry afterwards.
    ASSERT_TRUE(dialog.SaveAndReload());
    ASSERT_EQ(f.regs.RegisterDefs.size(), 2u);
    EXPECT_EQ(f.regs.RegisterDefs[0], (TRegisterDef{"ACC", 0xE1, RegKindByte, RegControlSymbol | RegControlDisplay}));
    EXPECT_EQ(f.regs.RegisterDefs[1], (TRegisterDef{"F7", 0xD007, RegKindBit, RegControlSymbol | RegControlDisplay}));
    TRegisterDefState other;
    EXPECT_EQ(LoadRegisterDefs(other, "OTHER", f.file), 1u);
}

TEST(RegisterEditor, ADamagedFileOpensWithAMessageAndCancelChangesNothing)
{
    const std::string text = "[CHIP]\nACC E0 BYTE SYMBOL\nBAD ZZ BYTE SYMBOL\nB F0 NIBBLE SYMBOL\n";
    EditorFixture f(text);
    TEditReg dialog(f.regs, "CHIP");
    dialog.Target = f.file;
    dialog.EditRegisterDefs(false);
    ASSERT_EQ(f.prompt.records.size(), 1u);
    EXPECT_NE(f.prompt.records[0].text.find("3: "), std::string::npos);
    EXPECT_NE(f.prompt.records[0].text.find("4: "), std::string::npos);
    EXPECT_EQ(dialog.RegList->topLevelItemCount(), 1);
    dialog.RegList->setCurrentItem(dialog.RegList->topLevelItem(0));
    f.prompt.buttonAnswers.push_back(BtnOk);
    dialog.DeleteBtnClick();
    // A delete followed by reject leaves both the file and regs as they were, so changes stay in
    // the dialog until saved.
    dialog.reject();
    EXPECT_EQ(ReadFileText(f.file), text);
    EXPECT_EQ(f.regs.RegisterDefs.size(), 1u);
}

TEST(RegisterEditor, ExportWritesTheCheckedFiles)
{
    EditorFixture f("[CHIP]\nACC E0 BYTE SYMBOL+DISPLAY\nCY D7 SBIT SYMBOL\n");
    TOUTPUT out(f.regs, "CHIP/X", false);
    out.ExecuteOutputDefine(false);
    // The default C file name is taken from the chip text up to the slash, CHIP.H.
    EXPECT_EQ(out.CCHKS->text(), "CHIP.H");
    out.CCHKS->setText(QString::fromStdString((f.dir / "c.h").string()));
    out.ACHKS->setText(QString::fromStdString((f.dir / "a.inc").string()));
    // The click turns off the PL/M export, which disables its name field, so no .DCL file is
    // written.
    out.PCHK->click();
    EXPECT_FALSE(out.PCHKS->isEnabled());
    ASSERT_TRUE(out.WriteChecked());
    EXPECT_NE(ReadFileText(f.dir / "c.h").find("sfr ACC          = 0xE0;"), std::string::npos);
    EXPECT_NE(ReadFileText(f.dir / "a.inc").find("CY           EQU 0D7H"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(f.dir / "CHIP.DCL"));
    out.CCHKS->setText(QString::fromStdString((f.dir / "no" / "c.h").string()));
    // A missing folder makes WriteChecked return false with exactly one message shown.
    EXPECT_FALSE(out.WriteChecked());
    EXPECT_EQ(f.prompt.records.size(), 1u);
}

// A file of an export's name that is there already (the user's own header)
// is replaced only after a question: Yes replaces it, No keeps it and
// writes the other files, Cancel writes nothing more and keeps the dialog.
TEST(RegisterEditor, ExportAsksBeforeReplacingAFile)
{
    // Each case gives the answer to the question, whether the user's header is replaced, whether
    // the .INC file is written, and what WriteChecked returns.
    struct Case {
        PromptButton answer;
        bool written, others, result;
    };
    const Case cases[] = {{BtnYes, true, true, true}, {BtnNo, false, true, true}, {BtnCancel, false, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        EditorFixture f("[CHIP]\nACC E0 BYTE SYMBOL+DISPLAY\n");
        const std::filesystem::path own = f.dir / "STC8C.H", inc = f.dir / "STC8C.INC";
        WriteFileText(own, "/* my own header */\n");
        TOUTPUT out(f.regs, "STC8C", false);
        out.ExecuteOutputDefine(false);
        // OutputFolder makes the default names land in the temporary folder, where STC8C.H already
        // exists.
        out.OutputFolder = f.dir.path();
        out.PCHK->click();
        f.prompt.buttonAnswers.push_back(c.answer);
        EXPECT_EQ(out.WriteChecked(), c.result);
        ASSERT_EQ(f.prompt.records.size(), 1u);
        EXPECT_EQ(f.prompt.records[0].text,
                  FillMessageText(GetMessageText(MsgReplaceDefineFile, false), own.string()));
        // The question offers Yes, No and Cancel, and the test expects exactly one question.
        EXPECT_EQ(f.prompt.records[0].buttons, unsigned(BtnYes | BtnNo | BtnCancel));
        EXPECT_EQ(ReadFileText(own) != "/* my own header */\n", c.written);
        EXPECT_EQ(std::filesystem::exists(inc), c.others);
    }
}
