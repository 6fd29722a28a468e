// Outside tools as the reference: srec_cat reads the monitor file back, and
// the generator run with sdas8051 and sdld gives the records the program
// carries.
#include "link/monitor/MonitorImage.h"
#include "toolchain/hex/IntelHex.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace orlo;

TEST(MonitorOracle, SrecCatReadsTheMonitorFileBack)
{
    if (!test::HaveProgram("srec_cat"))
        GTEST_SKIP() << "srec_cat not installed";
    for (int pod = 0; pod < 4; ++pod) {
        SCOPED_TRACE(pod);
        test::TempDir dir;
        TProjectSettings s;
        s.ChipIndex = pod == 0 ? 5 : pod == 1 ? 28 : pod == 2 ? 34 : 49;
        s.PodIndex = pod;
        s.PinSelect = 0xB3;
        s.UseInt = 1;
        s.CrystalIndex = 2;
        TMonitorImage m;
        m.Settings = &s;
        m.Pod = PodFamilyOf(pod);
        std::string error;
        ASSERT_TRUE(m.WriteMonitorFile(dir / "HDMON.BIN", &error)) << error;
        std::vector<uint8_t> file = m.MonitorFileBytes();
        auto r = test::RunProgram("srec_cat", {(dir / "HDMON.BIN").string(), "-binary", "-o",
                                               (dir / "out.hex").string(), "-intel"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        THexParseResult hex;
        ASSERT_TRUE(ParseIntelHex(test::ReadFileText(dir / "out.hex"), 0x10000, hex)) << hex.Error;
        std::vector<uint8_t> back(file.size(), 0x5A);
        size_t total = 0;
        for (const auto &rec : hex.Records) {
            ASSERT_LE(rec.Address + rec.Data.size(), back.size());
            std::copy(rec.Data.begin(), rec.Data.end(), back.begin() + long(rec.Address));
            total += rec.Data.size();
        }
        EXPECT_EQ(total, file.size());
        EXPECT_EQ(back, file);
        // The reset jump as srec_cat reads it.
        auto dump = test::RunProgram("srec_cat", {(dir / "HDMON.BIN").string(), "-binary", "-crop", "0", "3",
                                                  "-o", "-", "-hex-dump"});
        char expect[32];
        std::snprintf(expect, sizeof expect, "02 %02X %02X", unsigned(m.MonitorStart >> 8),
                      unsigned(m.MonitorStart & 0xFF));
        EXPECT_NE(dump.out.find(expect), std::string::npos) << dump.out;
    }
}

TEST(MonitorOracle, GeneratorRebuildsTheCarriedRecords)
{
    if (!test::HaveProgram("sdas8051") || !test::HaveProgram("sdld") || !test::HaveProgram("python3"))
        GTEST_SKIP() << "sdas8051, sdld or python3 not installed";
    test::TempDir dir;
    // The generator assembles and links every monitor with sdas8051 and sdld:
    // on a busy machine that takes minutes, not the default minute (within
    // the test's own five).
    auto r = test::RunProgram("python3", {(test::SourceDir() / "tools/monitor/genmonitor.py").string(), "--out",
                                          (dir / "records.inc").string()},
                              {}, 240000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(test::ReadFileText(dir / "records.inc"),
              test::ReadFileText(test::SourceDir() / "data/monitor/MonitorRecords.inc"));
}
