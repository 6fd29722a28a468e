// The trace list's cycle sums against s51: the same program run for the same
// number of instructions in our simulator (its trace snapshot) and in s51
// (its tick count at 12 clocks a cycle).
#include "views/TraceList.h"

#include "mcs51/MemoryImages.h"
#include "sim51/Sim8051.h"
#include "support/TestSupport.h"
#include "toolchain/asm/Assembler.h"
#include "toolchain/hex/ObjectFiles.h"
#include "toolchain/project/MessageSink.h"

#include <gtest/gtest.h>

#include <numeric>
#include <regex>

namespace orlo {

TEST(TraceOracle, CycleSumsEqualS51)
{
    // Without s51 on the path the test is skipped instead of failing.
    if (!test::HaveProgram("s51"))
        GTEST_SKIP() << "s51 is needed";
    test::TempDir dir;
    const auto src = dir / "TRACE.ASM";
    test::WriteFileText(src, "CSEG AT 0\n"
                             "      MOV A,#5\n"
                             "      MOV 0F0H,#3\n"
                             "LOOP: MUL AB\n"
                             "      DIV AB\n"
                             "      MOVX A,@DPTR\n"
                             "      INC DPTR\n"
                             "      NOP\n"
                             "      LCALL SUB\n"
                             "      DJNZ R7,LOOP\n"
                             "      SJMP $\n"
                             "SUB:  PUSH ACC\n"
                             "      POP ACC\n"
                             "      ADD A,R0\n"
                             "      RET\n"
                             "ACC   EQU 0E0H\n"
                             "END\n");
    TMemoryImages images;
    TAssembler a;
    a.Options.ListingEnabled = false;
    RecordingMessageSink sink;
    a.Messages = &sink;
    // On failure the last message the assembler sent is shown, or nothing when it sent none.
    ASSERT_TRUE(a.Assemble(src, images)) << (sink.entries.empty() ? "" : sink.entries.back().text);
    TProjectSettings settings;
    TObjectFiles files(images, settings, sink);
    const auto hex = dir / "trace.hex";
    // The assembled code from address 0 up to CodeHigh is saved as a HEX file for s51 to load.
    ASSERT_TRUE(files.SaveHex(hex.string(), 0, static_cast<uint16_t>(a.CodeHigh), false));
    // Each step count runs on a fresh core reset to PC 0, so the runs are independent.
    for (int steps : {10, 97, 600}) {
        SCOPED_TRACE(steps);
        TSim8051 core(images);
        core.ResetCpu();
        core.CorePC = 0;
        (void)core.SimRun(static_cast<uint16_t>(steps));
        TTraceSnapshot snapshot;
        // The snapshot is built from the core's trace ring, with code bytes read straight from the
        // image.
        UpdateTraceSnapshot(snapshot, TLAKind::Tracer, true, core.TraceRing, core.TraceDepth(), core.TraceIndex, core.TraceWrapped,
                            [&](uint16_t a) { return images.CodeImage[a]; });
        ASSERT_EQ(snapshot.TraceFrameCount, steps);
        const uint64_t ours =
            std::accumulate(snapshot.TraceSnapshot.begin(), snapshot.TraceSnapshot.end(), uint64_t{0});
        const auto cmd = dir / "s51.cmd";
        test::WriteFileText(cmd, "file \"" + hex.string() + "\"\nstep " + std::to_string(steps) + "\nquit\n");
        const auto r = test::RunProgram("s51", {"-t", "C52", "-b", "-q", "-C", cmd.string()}, {}, 60000);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(Simulated (\d+) ticks)"))) << r.out;
        // s51 counts 12 ticks per machine cycle, so for example 1200 ticks must equal a cycle sum
        // of 100.
        EXPECT_EQ(ours, std::stoull(m[1]) / 12);
        // The last frame's time is the sum of the cycles before it.
        const auto rows = TraceRows(snapshot, 12000000, [](uint16_t) { return std::string(); }, {});
        // At 12 MHz each cycle lasts 1 µs, so the last row's time is the total minus that frame's
        // own cycles.
        EXPECT_EQ(rows.back().Time, TraceTimeText(ours - snapshot.TraceSnapshot.back(), 12000000));
    }
}

} // namespace orlo
