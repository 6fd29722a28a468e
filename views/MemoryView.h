#pragma once
// The state and rules of a memory dump view: one memory space (DATA, PDATA,
// XDATA, CODE or BIT) shown as rows of hexadecimal cells with a character
// column, in byte, word, long or real format, 4, 8 or 16 bytes a row.
// Every value is read when its cell is drawn, through the target model, and
// every change is written through it. In-place typing, the Change dialog's
// write and Goto live here; the widget draws and forwards keys.
#include <cstdint>
#include <string>

namespace orlo {

class TTargetModel;
class TMemoryImages;
class IViewHost;

enum class TDataKind : uint8_t { Data = 1, PData = 2, XData = 3, Code = 4, Bit = 5 };

// Display formats; the value is the one the layout file keeps.
enum TDataFormat : uint8_t { FormatBit = 1, FormatByte = 2, FormatWord = 4, FormatLong = 5, FormatReal = 6 };

class TMemoryView {
public:
    TMemoryView(TDataKind kind, TTargetModel &model, TMemoryImages &images, IViewHost &host);

    // Sets AddrDigits and SpaceSize by Kind and returns to the byte layout.
    void DataGridInit();
    void DrawAsByte();
    void DrawAsWord();
    void DrawAsLong();
    void DrawAsReal();
    // The "Number/Row" items: 4, 8 or 16 (anything else is 16).
    void SetPerRow(int perRow);

    // Grid layout of the current format.
    int RowCount() const { return static_cast<int>(SpaceSize / PerRow); }
    int ColumnCount() const;
    // Whether the last column is the character column.
    bool HasCharColumn() const { return Format != FormatReal; }
    // Width of a column in units of the grid font's point size (the real
    // format's address column is 4 units and 3 pixels: extraPixels says so).
    int ColumnWidthUnits(int col, int *extraPixels = nullptr) const;
    // Columns 1.. up to the last data column.
    int LastDataColumn() const { return HasCharColumn() ? ColumnCount() - 2 : ColumnCount() - 1; }

    uint8_t ReadCell(uint32_t address);
    void WriteCell(uint32_t address, uint8_t value);
    uint32_t CellAddress(uint8_t format, int row, int col) const;
    uint32_t CellValue(uint8_t format, uint32_t rowAddress, int index);
    std::string CellText(int col, int row);
    std::string CellValueText(uint8_t format, uint32_t rowAddress, int index);

    // What the widget needs to draw one cell. Reading the text clears and
    // then tests the model's ValueChanged, so a changed value is red.
    struct TCellLook {
        std::string Text;
        bool Red = false, Green = false, Blue = false;
        bool CurrentRow = false, CurrentCell = false;
    };
    TCellLook LookOfCell(int col, int row);
    bool InMarkedRun(int row, int col) const;

    // A pane's current cell changed.
    void SelectCell(int row, int col);
    // The text of the status bar after a click or a key: "Address: 0030H".
    std::string AddressStatusText(int row, int col) const;

    // In-place typing over the pane's current cell (paneRow, paneCol).
    // Returns true when the key asks for the Change dialog instead.
    bool KeyPress(char key, int paneRow, int paneCol);
    // Ends the typing: writes the value (a bad text shows message 308 and
    // writes nothing) and moves the current cell on.
    void CommitEdit(int paneRow, int paneCol);
    void WriteValue(uint8_t format, int row, uint32_t value, int col);

    // The Change dialog's caption ("Change DATA[0030H]") for the given cell
    // and the write of the value the user typed (message 316 on a bad text).
    std::string ChangeCaption(const std::string &viewCaption, int row, int col) const;
    bool ChangeValue(const std::string &text, int row, int col);

    // Goto: the proposed text, and the cell an evaluated address lands on.
    // An address beyond the view's space is refused (false).
    std::string GotoDefaultText() const;
    bool GotoCell(uint32_t address, int &row, int &col) const;
    // The whole Goto command through the prompt; false when nothing moved.
    bool GotoCommand(int &row, int &col);

    // Fields, named as the layout file and the commands know them.
    uint8_t AddrDigits = 2;
    int CurRow = 0, CurCol = 1;
    uint8_t Format = FormatByte;
    uint8_t Editing = 0;
    std::string EditBuf = std::string(17, ' ');
    int EditLen = 0, EditCol = 0, EditRow = 0;
    int SelStartCol = 0, SelEndCol = 0, SelStartRow = 0, SelEndRow = 0;
    uint32_t SpaceSize = 256;
    int PerRow = 16;
    TDataKind Kind;

    TTargetModel &Model() { return *model_; }
    // A new debugging session: the same view over its model and images.
    void Rebind(TTargetModel &model, TMemoryImages &images)
    {
        model_ = &model;
        images_ = &images;
    }
    TMemoryImages &Images() { return *images_; }
    IViewHost &Host() { return host_; }

private:
    void SetFormat(uint8_t format);
    int TypedWidth() const;
    void Advance();

    TTargetModel *model_;
    TMemoryImages *images_;
    IViewHost &host_;
};

// "0030H" style text of a 16-bit address.
std::string ViewAddressText(uint32_t address);

} // namespace orlo
