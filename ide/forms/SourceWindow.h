#pragma once
// A source window (window tag 17) as the main window needs it until the
// editor's windows take its place: one file in a plain text view with the
// caret, the execution-point line and the breakpoint lines marked.
#include <QMdiSubWindow>

#include <set>
#include <string>

class QPlainTextEdit;

namespace orlo {

class TSourceWindow : public QMdiSubWindow {
    Q_OBJECT
public:
    static constexpr int Tag = 17;
    // Loads fileName (UTF-8, else GBK); Loaded() tells whether it could.
    explicit TSourceWindow(const std::string &fileName, QWidget *parent = nullptr);

    const std::string &FileName() const { return fileName_; }
    bool Loaded() const { return loaded_; }
    QPlainTextEdit *Editor() const { return editor_; }
    bool Modified() const;
    void SetModified(bool modified);
    bool Save(std::string *error = nullptr);
    // The file the window saves to from now on (Save as); the caption follows.
    void SetFileName(const std::string &name);
    // 1-based caret line and column.
    int CaretLine() const;
    int CaretColumn() const;
    void GotoLineCol(int line, int column);
    // 0: no execution point.
    void SetExecLine(int line);
    void ClearExecLine() { SetExecLine(0); }
    int ExecLine() const { return execLine_; }
    void SetBreakLines(std::set<int> lines);

private:
    void Decorate();
    std::string fileName_;
    QPlainTextEdit *editor_;
    bool loaded_ = false;
    int execLine_ = 0;
    std::set<int> breakLines_;
};

} // namespace orlo
