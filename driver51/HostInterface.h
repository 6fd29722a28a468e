/* The boundary between a debugger host and the Vasko driver libraries
 * (libVSK_51.so, libVSK_ARM.so): the exported functions, the host records
 * as the drivers read and write them, the callback codes and the host's
 * notifications. Plain C so that a host in any language can use it.
 *
 * Records are arrays of pointer-sized slots (THostSlot): "word n" of a
 * record is slot n, so pointers (list links, texts, function pointers, the
 * attribute-word pointer of AG_MemAtt code 2) fit on 64-bit Linux. Numbers
 * stored in a slot use its low 32 bits unless a field is a pointer.
 * Exceptions: the enumeration record keeps its text fields at fixed byte
 * offsets, and a register-view item is a byte-exact 65-byte record.
 *
 * The host window is not a window here: it is a host-owned THostWindow
 * {ctx, post, send}. The driver "posts" a notification by calling post
 * (the host queues it and returns at once) and "sends" one by calling send
 * (the host handles it before returning). AG_Init 0x030A hands over a
 * pointer to it; the host keeps it alive until the library is unloaded.
 */
#ifndef ORLO_DRIVER_HOST_INTERFACE_H
#define ORLO_DRIVER_HOST_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t THostSlot;

/* THostBreakpoint: one node of the host's breakpoint list (at least 14 slots). */
enum {
    hbNext = 0,      /* next node or 0 */
    hbFlags = 2,     /* bit 4 enabled; bits 0-3 kind: 0 execution, 1 and 2 single-step kinds */
    hbAddress = 3,   /* target address (VSK_51: low 24 bits are a CODE offset) */
    hbCount = 10,    /* passes left; 1 stops on this hit */
    hbTemporary = 11,/* 1 in the driver's own temporary node */
    hbCommand = 13,  /* const char * command line for the host, or 0 */
    hbSlots = 14
};
#define HB_ENABLED 0x10u
#define HB_KIND_MASK 0x0Fu

/* Address record of AG_MemAcc, AG_BreakFunc, AG_GoStep. */
enum { arAddress = 0, arErrorAddress = 1, arSlots = 2 };
/* Attribute range record of AG_MemAtt (code 2 puts a pointer to the
 * attribute word into slot 0). */
enum { rrAddress = 0, rrResult = 1, rrLength = 2, rrSlots = 3 };
/* THostProgress. */
enum { hpJob = 0, hpPosition = 1, hpLow = 2, hpHigh = 3, hpLabel = 4, hpSlots = 5 };
enum { hpStart = 1, hpEnd = 2, hpSetPosition = 3 };
/* THostRegisterView. */
enum { rvGroupCount = 0, rvItemCount = 1, rvGroups = 2, rvItems = 3, rvGetValue = 4, rvSetValue = 5, rvSlots = 6 };
/* THostLoadRange: one node of the host's download list. */
enum { lrStart = 0, lrLength = 1, lrData = 2, lrTotal = 3, lrSlots = 4 };
/* THostSession (VSK_ARM). */
enum { hsModeBits = 30, hsIdle = 151, hsSlots = 152 };
/* TUvCapRecord (DllUv3Cap). OptionText points to a buffer of 1024 bytes. */
enum { ucPathText = 1, ucOptionText = 5, ucProjectPath = 6, ucSlots = 7 };
#define UC_OPTION_BUFFER 1024
/* TUvEnumRecord: texts at byte offsets. */
#define UE_PATH_TEXT 1040
#define UE_OPTION_TEXT 1300
#define UE_PROJECT_PATH 2588
#define UE_RECORD_SIZE 2848

/* Register view tables. A group entry is {0, 1, name}; an item is 65 bytes:
 * 0 = 1, 1 group, 2 = 0, 3-4 identifier (little endian), 5-22 name,
 * 23 Changed, 24 Updated, 25-56 value text, 57-60 last value (little
 * endian), 61-64 = 0. */
typedef struct THostRegGroup {
    uint8_t Zero;
    uint8_t One;
    const char *Name;
} THostRegGroup;
#define RV_ITEM_SIZE 65
#define RV_ITEM_ID 3
#define RV_ITEM_NAME 5
#define RV_ITEM_CHANGED 23
#define RV_ITEM_UPDATED 24
#define RV_ITEM_TEXT 25
#define RV_ITEM_LAST 57
/* GetValue(item, code): code 0x80000000 refreshes the view (item may be 0),
 * other codes format the item. SetValue(item, value): 1 when stored. */
typedef uint32_t (*THostRegGetValue)(uint8_t *item, uint32_t code);
typedef uint32_t (*THostRegSetValue)(uint8_t *item, uint32_t value);
/* VSK_ARM's SetValue takes a pointer to the value: one 32-bit word, two
 * words (low first) for a 64-bit register, or a double for Float items. */
typedef uint32_t (*THostRegSetValueArm)(uint8_t *item, const void *value);

/* Callback codes; THostCallback(code, argument) returns a pointer. */
enum {
    hcProgress = 2,      /* THostProgress * */
    hcRegisterView = 3,  /* THostRegisterView * */
    hcRunCommand = 4,    /* const char * */
    hcNextLoadRange = 15,/* previous THostLoadRange * or 0; returns the next or 0 */
    hcSessionInfo = 16   /* 0; returns the THostSession (VSK_ARM) */
};
typedef void *(*THostCallback)(uint32_t code, void *argument);
typedef void (*THostIdle)(uint32_t a, uint32_t b);

/* The host window. */
typedef struct THostWindow {
    void *ctx;
    void (*post)(void *ctx, uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t (*send)(void *ctx, uint32_t message, uintptr_t wParam, intptr_t lParam);
} THostWindow;
enum { hnShutdown = 5, hnOutputText = 6 };

/* AG_Init hand-over items (code 0x03nn): 7, 8 write 0 into the uint32_t at
 * the argument; 9, 11 handles; 10 THostWindow *; 14 THostSlot * (the host's
 * breakpoint-list head variable); 15 THostSlot * (the PC cell); 17 a
 * pointer to a uint32_t holding the notification message number; 18 the
 * THostCallback; 20 prepares a download. */

/* The twelve exports. */
typedef uint32_t (*TAG_HistFunc)(uint32_t code, int32_t index, int32_t direction);
typedef uint32_t (*TAG_Serial)(uint32_t code, uint32_t a, uint32_t b, uint32_t c);
typedef uint32_t (*TAG_GoStep)(uint32_t code, uint32_t count, THostSlot *addressRecord);
typedef THostSlot *(*TAG_BreakFunc)(uint32_t code, uint32_t unused, THostSlot *addressRecord, THostSlot *node);
typedef uint32_t (*TAG_BpInfo)(uint32_t code, THostSlot *address);
typedef uint32_t (*TAG_MemAtt)(uint32_t code, uint32_t bits, THostSlot *rangeRecord);
typedef uint32_t (*TAG_RegAcc)(uint32_t code, uint32_t index, void *value);
typedef uint32_t (*TAG_AllReg)(uint32_t code, void *pointer);
typedef uint32_t (*TAG_MemAcc)(uint32_t code, uint8_t *buffer, THostSlot *addressRecord, uint32_t count);
typedef uint32_t (*TAG_Init)(uint32_t code, void *argument);
typedef uint32_t (*TEnumUv)(uint8_t *enumRecord, uint32_t code);
typedef uint32_t (*TDllUv3Cap)(uint32_t code, THostSlot *capRecord);

/* Not part of the host boundary: a sink for the driver's message boxes, for
 * hosts and tests without a screen. While one is set every box is handed to
 * it (number and composed text in UTF-8) and its result is taken as the
 * button pressed (1 OK, 4 Yes, 2 Cancel); the settings dialog is handed
 * over as number 132 and is accepted when the result is 1. 0 removes it. */
typedef uint32_t (*TDriverMessageSink)(void *ctx, uint32_t number, const char *text);
typedef void (*TDriverSetMessageSink)(TDriverMessageSink sink, void *ctx);

#define HOST_EXPORT_NAMES_51                                                                             \
    "AG_HistFunc", "AG_Serial", "AG_GoStep", "AG_BreakFunc", "AG_BpInfo", "AG_MemAtt", "AG_RegAcc",       \
        "AG_AllReg", "AG_MemAcc", "AG_Init", "EnumUv351", "DllUv3Cap"
#define DRIVER_SINK_EXPORT "OrloDriverSetMessageSink"

/* Not part of the host boundary either: an observer told of every box the
 * driver shows, before it is shown and whoever answers it (a sink, the
 * user): number, kind (0 information, 1 warning, 2 error, 3 question) and
 * the composed text in UTF-8. It answers nothing and changes nothing of the
 * box. 0 removes it. */
typedef void (*TDriverMessageObserver)(void *ctx, uint32_t number, int kind, const char *text);
typedef void (*TDriverSetMessageObserver)(TDriverMessageObserver observer, void *ctx);
#define DRIVER_OBSERVER_EXPORT "OrloDriverSetMessageObserver"

#ifdef __cplusplus
}
#endif

#endif
