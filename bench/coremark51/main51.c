/* CoreMark's performance run (seeds 0, 0, 0x66; 2000 bytes of data) for ITERATIONS
 * iterations, in place of core_main.c: no timing or printing on the target.
 * The CRCs are left in XDATA at FF00h (list, matrix, state, final, little
 * endian), then the program calls Done at FFF0h, an SJMP to itself where the
 * benchmark stops both simulators. */
#include "coremark.h"

#ifndef ITERATIONS
#define ITERATIONS 1
#endif

volatile ee_s32 seed1_volatile = 0x0;
volatile ee_s32 seed2_volatile = 0x0;
volatile ee_s32 seed3_volatile = 0x66;
volatile ee_s32 seed4_volatile = ITERATIONS;
volatile ee_s32 seed5_volatile = 0;
ee_u32 default_num_contexts = 1;

ee_s32 get_seed_32(int i);

static ee_u8 __xdata memory[TOTAL_DATA_SIZE];
static core_results results;
__xdata __at(0xFF00) volatile ee_u16 crcs[4];
__code __at(0xFFF0) const unsigned char Done[2] = {0x80, 0xFE};

int ee_printf(const char *fmt, ...)
{
    (void)fmt;
    return 0;
}

void portable_init(core_portable *p, int *argc, char *argv[])
{
    (void)argc;
    (void)argv;
    p->portable_id = 1;
}

void portable_fini(core_portable *p)
{
    p->portable_id = 0;
}

int main(void)
{
    ee_u32 i;
    ee_u16 crc;
    results.seed1 = (ee_s16)get_seed_32(1);
    results.seed2 = (ee_s16)get_seed_32(2);
    results.seed3 = (ee_s16)get_seed_32(3);
    results.iterations = get_seed_32(4);
    results.execs = ALL_ALGORITHMS_MASK;
    results.size = TOTAL_DATA_SIZE / NUM_ALGORITHMS;
    results.memblock[0] = memory;
    for (i = 0; i < NUM_ALGORITHMS; i++)
        results.memblock[i + 1] = memory + results.size * i;
    results.crc = results.crclist = results.crcmatrix = results.crcstate = 0;
    results.err = 0;
    results.list = core_list_init(results.size, results.memblock[1], results.seed1);
    core_init_matrix(results.size, results.memblock[2],
                     (ee_s32)results.seed1 | (((ee_s32)results.seed2) << 16), &results.mat);
    core_init_state(results.size, results.seed1, results.memblock[3]);
    for (i = 0; i < results.iterations; i++) {
        crc = core_bench_list(&results, 1);
        results.crc = crcu16(crc, results.crc);
        crc = core_bench_list(&results, -1);
        results.crc = crcu16(crc, results.crc);
        if (i == 0)
            results.crclist = results.crc;
    }
    crcs[0] = results.crclist;
    crcs[1] = results.crcmatrix;
    crcs[2] = results.crcstate;
    crcs[3] = results.crc;
    ((void (__code *)(void))0xFFF0)();
    return 0;
}
