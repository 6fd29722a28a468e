#pragma once
// The memory views' block commands: the number syntax of their dialogs,
// the checks of a fill or move dialog, fill and move over a memory space,
// and the address texts of the object-file dialog.
#include "views/MemoryView.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orlo {

// Fill modes of the fill dialog.
enum TFillMode : uint8_t { FillByteConstant = 0, FillWordConstant = 1, FillByteIncrease = 2, FillWordIncrease = 3 };

struct TBlockParams {
    uint32_t BlockStart = 0, BlockEnd = 0, BlockDest = 0;
    uint32_t FillValue = 0;
    uint8_t FillMode = FillByteConstant;
};

// Leading blanks and tabs skipped; a number begins with a decimal digit and
// runs over 0-9, A-F and H (upper-cased), ended by a blank or the text's
// end. "...H" is hexadecimal, "...B" binary, anything else decimal; 32 bits
// wrapping.
bool ParseBlockNumber(const std::string &text, uint32_t &value);

// The highest address of a kind's space for the block commands.
uint32_t BlockSpaceTop(TDataKind kind);

// The address range of a dialog, start and end texts in ParseBlockNumber's
// syntax: 0 when both lie in 0..spaceTop and the end is not below the start
// (first and last set), else the message to show: MsgStartAddressError,
// MsgEndAddressError (also for an end past the space's top) or
// MsgEndBeforeStart. first and last are left as they were on a refusal.
uint16_t CheckAddressRange(const std::string &start, const std::string &end, uint32_t spaceTop, uint32_t &first,
                           uint32_t &last);

// The fill dialog's OK: 0 when every field is valid (params filled), else
// the number of the message to show: the range's (CheckAddressRange) or
// MsgFillValueError. A mode above 3 is taken as 0.
uint16_t CheckFillDialog(const std::string &start, const std::string &end, const std::string &fill, int mode,
                         uint32_t spaceTop, TBlockParams &params);
// The move dialog's OK: 0, or the range's message, or MsgMoveAddressError
// (destination, also when the moved range would run past the space).
uint16_t CheckMoveDialog(const std::string &start, const std::string &end, const std::string &dest,
                         uint32_t spaceTop, TBlockParams &params);

// Fill and move in the view's space. The new bytes go through the target
// model's writers (so a pod receives XDATA at once, in one block); PDATA
// and BIT change nothing. Return whether anything was written.
bool FillBlock(TDataKind kind, TTargetModel &model, TMemoryImages &images, const TBlockParams &params);
bool MoveBlock(TDataKind kind, TTargetModel &model, TMemoryImages &images, const TBlockParams &params);

// An address of the object-file dialog: trailing blanks removed; a final H
// or h means hexadecimal, else decimal (a leading "$" also hexadecimal).
// nullopt for a bad text or a value past FFFFh.
std::optional<uint16_t> ParseObjectAddress(const std::string &text);

} // namespace orlo
