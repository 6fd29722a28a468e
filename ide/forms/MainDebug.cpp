// The main window's debug commands that live in its menus and bars rather
// than in the run control: the emulator options and the connect button, and
// the disassemble-to-file command of the File menu. (Automatic trace and
// step: ide/IdeRun.h.)
#include "common/MessageNumbers.h"
#include "ide/forms/MainForm.h"

#include "common/Prompt.h"
#include "common/forms/Guarded.h"
#include "debuginfo/regdefs/RegisterDefs.h"
#include "editor/forms/DisasmDialog.h"
#include "ide/forms/IdeViews.h"
#include "ide/forms/MainSource.h"
#include "ide/forms/MessageForm.h"
#include "mcs51/MemoryImages.h"
#include "toolchain/disasm/Disassembler.h"

#include <QAction>
#include <QScopedValueRollback>
#include <QMenu>
#include <QMenuBar>

namespace orlo {

void TMANForm::CreateDebugCommands()
{
    disasmSettings_ = std::make_unique<TDisAsmSettings>();
}

bool TMANForm::ProjectOptionClick()
{
    if (Debug.State().TargetRunning || (Debug.Control() && !Debug.Control()->IsIdle())) {
        Prompt().Message(PromptKind::Information, "", Text(MsgOptionsWhileRunning), BtnOk);
        return false;
    }
    Debug.Session().SetAutoRun(false);
    const QScopedValueRollback<bool> command(optionsCommand_, true);
    const bool applied = ProjectOptionsClick();
    Debug.Session().ClearTargetLost();
    UpdateCaptions();
    if (ViewSet)
        ViewSet->ReloadRegisterDefs();
    Debug.Session().RequestRefresh(RefreshStopped);
    PostWake();
    return applied;
}

void TMANForm::DisassembleClick()
{
    Messages.ClearMessages();
    TDisAsm dialog(*disasmSettings_, Chinese(), this);
    dialog.setObjectName("DisAsm");
    const bool ok = ExecuteDisassembleDialog(dialog, Messages, DisassembleExec);
    if (ok) {
        std::lock_guard<std::recursive_mutex> link(Debug.LinkLock());
        const TMemoryImages &images = Debug.Images();
        TDisassembler dis([&images](uint16_t a) { return images.CodeImage[a]; });
        const TRegisterDefState *defs = ViewSet ? ViewSet->RegisterDefs() : nullptr;
        TRegisterDefState none;
        const TRegisterDefState &registers = defs ? *defs : none;
        UseRegisterNames(dis, registers, disasmSettings_->UseOrloDef);
        TDisasmControl control;
        // The dialog keeps the names as typed; the files lie in the project's folder.
        TDisAsmSettings settings = *disasmSettings_;
        settings.DisAsmEdit = Project.InProjectFolder(settings.DisAsmEdit);
        settings.CtrlFNEdit = Project.InProjectFolder(settings.CtrlFNEdit);
        TDisasmExportContext ctx{dis, control, registers, settings, Messages, Chinese()};
        ExportDisassembly(ctx);
    }
    Messages.CloseMessageGroup(false);
    if (MessageForm)
        MessageForm->RefreshMessageTree();
    OpenSubForm(TagMessages);
}

} // namespace orlo
