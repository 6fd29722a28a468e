#pragma once
// The main window's side of the code views: the source and disassembly
// windows as MDI children, the breakpoint and bookmark lists in their docks,
// the line tables of the current build (the built-in assembler's or the
// loaded debug information's), the run commands with the breakpoints
// planted from the records, the watch window and the caret value hint
// through the watch evaluator under the link lock.
#include "editor/forms/CodeViews.h"
#include "editor/forms/ColourOptions.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>

class QMdiSubWindow;

namespace orlo {

class TMANForm;
class TSessionOperations;
class TExpressionEvaluator;
class TWatchForm;
class TWatchTree;
struct TLayoutData;
struct TRegisterDefState;
struct TWatchItem;

class TMainCodeViews : public QObject, public ICodeViewShell {
    Q_OBJECT
public:
    explicit TMainCodeViews(TMANForm &form);
    ~TMainCodeViews() override;

    // The code views bound to the current session and line tables.
    TCodeViews &Views();
    TBreakLists &Lists() { return views_->Lists(); }
    // The source window in an MDI child (null for other children).
    static TSRCForm *SourceOf(QMdiSubWindow *w);
    // A child's frame title: a source window that could not read its file
    // says so in it, in the language shown.
    QString FrameTitle(const QWidget *child) const;
    TSRCForm *ActiveSource() const;
    std::vector<TSRCForm *> SourceWindows() const { return views_->SourceWindows(); }

    // The file and line of the current build whose code starts at address.
    bool LineOfAddress(uint16_t address, std::string &file, int32_t &line) const;
    // The execution point after a stop: one mark, on the stop's line.
    void ShowExecutionPoint(uint16_t pc);
    void ClearExecLines();
    // Before a build: every source window's current editor loses its error
    // marks and its execution-point mark.
    void ClearEditorMarks();
    // Empties the watch window's tree (the project it showed is gone).
    void ClearWatchTree();
    // After a build: addresses from the new line tables, planted at once.
    void CalcBreakPointer();
    // The watch window's tree again (a stop, an edit of target state).
    void RefreshWatch();
    TWatchForm *Watch() const { return watch_; }
    // After a language switch: the watch window's texts (its popup and
    // dialogs) and the breakpoint and bookmark lists' headers.
    void SetCaptions();
    // The editor colours, font and TAB size in force, and the editor options
    // command (the colour dialog); the open editors follow.
    TEditorOptionState EditorOptions;
    void ApplyEditorOptions();
    void ColorSetClick();
    // Run > Add to watch (the caret expression, or the watch dialog when
    // there is none) and Edit watch (the dialog with the caret expression;
    // with the watch window active, the dialog of its selected line).
    void AddWatch1Click();
    void EditWatch1Click();
    // The keyboard focus is in the watch window.
    bool WatchActive() const;
    // A watch item made elsewhere (the register views' "Add to watch"):
    // stored in the project and shown at the top of the watch window.
    void AddWatchItem(const TWatchItem &item);
    // The debug information was replaced: the watch window shows its tree.
    void SymbolTreeChanged();
    std::string CaretExprUpper() const;
    // The layout file's copies of the colours, the scheme and the font.
    void FromLayout(const TLayoutData &d);
    void ToLayout(TLayoutData &d) const;
    // The register definitions that the evaluator looks names up in.
    void SetRegisterDefs(const TRegisterDefState *defs);

    // ---- ICodeViewShell ----
    bool Chinese() const override;
    void AddChild(QWidget *child, int tag) override;
    void ActivateChild(QWidget *child) override;
    QWidget *ActiveChild() const override;
    void SetStatusPanel(int panel, const std::string &text) override;
    void UpdateButtons() override;
    bool FormKeyDown(int key, int modifiers) override;
    void SaveSource(TSRCForm &window) override;
    void BreakpointsDropped(const std::string &file, const std::vector<int> &lines) override;
    void TraceListAdd() override;
    void SourceEdited() override;
    void UpdateLocalsScope(uint16_t address) override;
    std::optional<std::string> ValueHint(const std::string &expr, int codeAddress) override;
    // Boxes never show while the refresh holds the locks: they follow it.
    void Inform(const std::string &text) override;
    std::string OperandHint(uint16_t address) override;
    bool HintChanged() const override { return hintChanged_; }
    void MainCommand(const std::string &name) override;
    bool FindTextSet() const override;

private:
    class TLines;
    QMdiSubWindow *SubWindowOf(QWidget *child) const;
    // A new session (simulator or pod): the evaluator and the watch tree
    // follow its target model.
    void FollowSession();
    TMANForm &form_;
    std::unique_ptr<TLines> lines_;
    std::unique_ptr<TCodeViews> views_;
    const TSessionOperations *session_ = nullptr;
    const TRegisterDefState *defs_ = nullptr;
    std::unique_ptr<TRegisterDefState> ownDefs_;
    std::unique_ptr<TExpressionEvaluator> eval_;
    std::unique_ptr<TWatchTree> tree_;
    TWatchForm *watch_ = nullptr;
    std::string status_[5];
    bool hintChanged_ = false;
};

} // namespace orlo
