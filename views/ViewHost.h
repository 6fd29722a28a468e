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
    virtual bool ParseValueText(const std::string &text, uint32_t &value) { return EvaluateText(text, value); }
    // ParseValueText, and whether the value is a real number (REAL(...)):
    // its value then holds the single's bytes in memory order, the first
    // (sign and exponent) as the least significant byte.
    virtual bool ParseTypedValue(const std::string &text, uint32_t &value, bool &real)
    {
        real = false;
        return ParseValueText(text, value);
    }
    // The program counter at the last stop.
    virtual uint16_t TargetPC() const = 0;
    // The expression under the editor's caret (empty when there is none).
    virtual std::string CaretExpr() const { return {}; }
    // The disassembly window shows code bytes: repaint it after a change.
    virtual void RepaintDisassembly() {}
    // The language setting of the program.
    virtual bool Chinese() const = 0;

    // The project and the object files of the program (null when the host
    // has none), for the XDATA view's Read and Write.
    virtual TProject *Project() { return nullptr; }
    virtual TObjectFiles *ObjectFiles() { return nullptr; }
    // The main window's "Load object as..." and "Save object as..." (the
    // CODE view's Read and Write).
    virtual void LoadObjectAs() {}
    virtual void SaveObjectAs() {}
    // The message window: a new report, and the end of its group with the
    // window shown.
    virtual void ClearMessages() {}
    virtual void ShowMessageGroup() {}
    // A run is in progress (the register views then draw nothing).
    virtual bool TargetBusy() const { return false; }
    // Stores a watch item in the project and shows it in the watch window.
    virtual void AddWatch(const TWatchItem &item) {}
    // The project's display format for new watch items.
    virtual uint8_t DisplayFormat() const { return 2; }
};

} // namespace orlo
