#pragma once
// What the memory, register and peripheral views need of the main window:
// the refresh of every open view after an edit, the expression evaluator,
// the execution point and the caret's expression. The IDE implements it;
// tests install a small fake.
#include <cstdint>
#include <string>

namespace orlo {

class TObjectFiles;
class TProject;
struct TWatchItem;

class IViewHost {
public:
    virtual ~IViewHost() = default;
    // Every open view reads its values again (after a register or memory edit).
    virtual void RefreshAllViews() = 0;
    // Evaluates an expression or a label; false when it does not evaluate.
    virtual bool EvaluateText(const std::string &text, uint32_t &value) = 0;
    // Reads a typed value (a number or an expression); false on error.
    virtual bool ParseValueText(const std::string &text, uint32_t &value) = 0;
    // ParseValueText, and whether the value is a real number (REAL(...)):
    // its value then holds the single's bytes in memory order, the first
    // (sign and exponent) as the least significant byte.
    virtual bool ParseTypedValue(const std::string &text, uint32_t &value, bool &real) = 0;
    // The program counter at the last stop.
    virtual uint16_t TargetPC() const = 0;
    // The expression under the editor's caret (empty when there is none).
    virtual std::string CaretExpr() const = 0;
    // The disassembly window shows code bytes: repaint it after a change.
    virtual void RepaintDisassembly() = 0;
    // The language setting of the program.
    virtual bool Chinese() const = 0;

    // The project and the object files of the program (null when the host
    // has none), for the XDATA view's Read and Write.
    virtual TProject *Project() = 0;
    virtual TObjectFiles *ObjectFiles() = 0;
    // The main window's "Load object as..." and "Save object as..." (the
    // CODE view's Read and Write).
    virtual void LoadObjectAs() = 0;
    virtual void SaveObjectAs() = 0;
    // The message window: a new report, and the end of its group with the
    // window shown.
    virtual void ClearMessages() = 0;
    virtual void ShowMessageGroup() = 0;
    // A run is in progress (the register views then draw nothing).
    virtual bool TargetBusy() const = 0;
    // Stores a watch item in the project and shows it in the watch window.
    virtual void AddWatch(const TWatchItem &item) = 0;
    // The project's display format for new watch items.
    virtual uint8_t DisplayFormat() const = 0;
};

// The views without a main window (benchmarks, tests): nothing evaluates,
// no project, no object files, no messages, no watch window; a typed value
// is read as an expression; new watch items show hexadecimal (2).
class TNullViewHost : public IViewHost {
public:
    void RefreshAllViews() override {}
    bool EvaluateText(const std::string &, uint32_t &) override { return false; }
    bool ParseValueText(const std::string &text, uint32_t &value) override { return EvaluateText(text, value); }
    bool ParseTypedValue(const std::string &text, uint32_t &value, bool &real) override
    {
        real = false;
        return ParseValueText(text, value);
    }
    uint16_t TargetPC() const override { return 0; }
    std::string CaretExpr() const override { return {}; }
    void RepaintDisassembly() override {}
    bool Chinese() const override { return false; }
    TProject *Project() override { return nullptr; }
    TObjectFiles *ObjectFiles() override { return nullptr; }
    void LoadObjectAs() override {}
    void SaveObjectAs() override {}
    void ClearMessages() override {}
    void ShowMessageGroup() override {}
    bool TargetBusy() const override { return false; }
    void AddWatch(const TWatchItem &) override {}
    uint8_t DisplayFormat() const override { return 2; }
};

} // namespace orlo
