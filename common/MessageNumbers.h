#pragma once
// Numbers of the IDE's message catalogue (data/ide.msg) that the code uses
// in more than one place, by name. Texts are looked up with GetMessageText.
#include <cstdint>

namespace orlo {

// Files and the project.
constexpr uint16_t MsgFileWriteError = 101, MsgFileReadError = 102, MsgCommandNotFound = 107, MsgOverwrite = 127,
                   MsgUserCanceled = 128, MsgProject = 757;

// The dialogs' buttons.
constexpr uint16_t MsgOk = 138, MsgCancel = 139, MsgHelp = 140, MsgBrowse = 145;

// The debug information loaders.
constexpr uint16_t MsgUndefinedType = 301, MsgTooDeep = 401, MsgTooManyTypes = 403, MsgTooManyVariables = 404,
                   MsgOmfFileError = 405, MsgTooManyLines = 406, MsgProcessingModule = 501;

// The expression evaluator (and the assembler's expressions).
constexpr uint16_t MsgUnknownIdentifier = 303, MsgInvalidConstant = 304, MsgInvalidCharacter = 308,
                   MsgTypeMismatch = 309, MsgIdentifierExpected = 310, MsgOperandTypesMismatch = 313,
                   MsgArrayNotAllowed = 314, MsgInvalidOperator = 315, MsgErrorInExpression = 316,
                   MsgInvalidPointer = 323, MsgError = 324, MsgInternalError = 325, MsgDivideByZero = 335,
                   MsgOutOfRange = 369;

// The assembler and the disassembler.
constexpr uint16_t MsgLine = 326, MsgBadOperand = 331, MsgBadConstant = 332, MsgRepeatDefine = 334,
                   MsgCloseParenExpected = 339, MsgUnexpectedCharacter = 341, MsgProcedureNameError = 343,
                   MsgFileNameExpected = 345, MsgJumpOutOfRange = 347, MsgTooManySymbols = 348,
                   MsgProgramOutOfRange = 354, MsgIfTooDeep = 359, MsgIfExpected = 362, MsgEndifExpected = 363,
                   MsgLabel = 379, MsgImmediate = 786;

// The views and the pod link.
constexpr uint16_t MsgChange = 614, MsgInitialisingPod = 1750;

} // namespace orlo
