/* CoreMark's port settings for an 8051 built with sdcc (large model,
 * reentrant functions), for the simulator benchmark. The benchmark's own
 * sources (coremark.h, core_list_join.c, core_matrix.c, core_state.c,
 * core_util.c) come from a CoreMark checkout; main51.c takes the place of
 * its core_main.c. */
#ifndef CORE_PORTME_H
#define CORE_PORTME_H

#include <stddef.h>
#include <stdint.h>

#define HAS_FLOAT 0
#define HAS_TIME_H 0
#define USE_CLOCK 0
#define HAS_STDIO 0
#define HAS_PRINTF 0
#define COMPILER_VERSION "sdcc"
#define COMPILER_FLAGS "--model-large --stack-auto"
#define MEM_LOCATION "STATIC"

typedef signed short ee_s16;
typedef unsigned short ee_u16;
typedef int32_t ee_s32;
typedef float ee_f32;
typedef unsigned char ee_u8;
typedef uint32_t ee_u32;
typedef ee_u32 ee_ptr_int;
typedef size_t ee_size_t;

/* The list's share per item as on the reference platforms (16 bytes of
 * pointers and the data), so that the list has its usual length. */
#ifndef POINTER_SPACE
#define POINTER_SPACE 8
#endif

/* Everything lives in XDATA: alignment on the 16-bit address. */
#define align_mem(x) ((void __xdata *)((((unsigned int)(void __xdata *)(x)) + 3u) & 0xFFFCu))

#define CORETIMETYPE ee_u32
typedef ee_u32 CORE_TICKS;

#define SEED_METHOD SEED_VOLATILE
#define MEM_METHOD MEM_STATIC
#define MULTITHREAD 1
#define USE_PTHREAD 0
#define USE_FORK 0
#define USE_SOCKET 0
#define MAIN_HAS_NOARGC 1
#define MAIN_HAS_NORETURN 0

extern ee_u32 default_num_contexts;

typedef struct CORE_PORTABLE_S {
    ee_u8 portable_id;
} core_portable;

void portable_init(core_portable *p, int *argc, char *argv[]);
void portable_fini(core_portable *p);

#if !defined(PROFILE_RUN) && !defined(PERFORMANCE_RUN) && !defined(VALIDATION_RUN)
#define PERFORMANCE_RUN 1
#endif

int ee_printf(const char *fmt, ...);

#endif
