// The generator's serial frames, decoded by sigrok's UART decoder from the
// VCD of the merged pattern: every data-bits, parity and stop-bits setting.
#include "analyser/core/DialogModels.h"
#include "analyser/core/Generator.h"
#include "analyser/core/Vcd.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

using namespace orlo;

namespace {

// The bytes sigrok-cli's uart decoder finds on channel TX.
std::vector<int> Decode(const std::filesystem::path &vcd, int baud, int dataBits, const char *parity,
                        const char *stopBits)
{
    // Sigrok-cli's UART decoder is set to read channel TX with the same baud, data bits, parity
    // and stop bits that the generator was given, and to print the data in hex.
    const std::string decoder = "uart:rx=TX:baudrate=" + std::to_string(baud) +
                                ":data_bits=" + std::to_string(dataBits) + ":parity=" + parity +
                                ":stop_bits=" + stopBits + ":format=hex";
    // Asking only for the uart=rx-data annotation keeps the output to received bytes, one per
    // line, each ending in two hex digits.
    auto r = test::RunProgram("sigrok-cli", {"-I", "vcd", "-i", vcd.string(), "-P", decoder, "-A", "uart=rx-data"});
    // A non-zero exit fails the test with the tool's error text, but whatever bytes were printed
    // are still parsed and returned.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<int> bytes;
    // The pattern takes the last two hex digits on a line, allowing trailing blanks. Lines that do
    // not end that way are skipped, so header or warning text adds no bytes.
    std::regex hex("([0-9A-Fa-f]{2})\\s*$");
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, hex))
            bytes.push_back(std::stoi(m[1].str(), nullptr, 16));
    }
    return bytes;
}

} // namespace

// Each of the seven frame settings runs at 9600 and at 115200 baud. Pin 0 is merged into a VCD and
// decoded, and the result must be exactly the six bytes the script sends.
TEST(SigrokUartOracle, EveryFrameSettingDecodes)
{
    if (!test::HaveProgram("sigrok-cli"))
        GTEST_SKIP() << "sigrok-cli is not installed";
    struct Setting {
        const char *data, *parity, *stop;
        int dataBits;
        // The decoder's own spelling of the parity and stop-bit setting that the dialog texts
        // name.
        const char *sigrokParity, *sigrokStop;
    } settings[] = {
        {"8 bits", "None", "1 stop bit", 8, "none", "1.0"},     {"8 bits", "Even", "1 stop bit", 8, "even", "1.0"},
        {"8 bits", "Odd", "2 stop bits", 8, "odd", "2.0"},      {"7 bits", "None", "1.5 stop bits", 7, "none", "1.5"},
        {"7 bits", "Even", "2 stop bits", 7, "even", "2.0"},    {"7 bits", "Odd", "1 stop bit", 7, "odd", "1.0"},
        {"8 bits", "None", "1.5 stop bits", 8, "none", "1.5"},
    };
    test::TempDir dir;
    for (int baud : {9600, 115200}) {
        for (const auto &s : settings) {
            TAnalyser a;
            a.StartUp(TLAKind::Generator);
            // The serial settings are applied to the analyser before ApplyWGSetting, so the R
            // items in the scripts are framed with these settings.
            TSerialDialogValues v{std::to_string(baud), s.data, s.parity, s.stop};
            std::string err;
            ASSERT_TRUE(DialogToSerial(a, v, err)) << err;
            TWGDialogValues w = TWGDialogValues::From(a);
            w.LengthText = "30M";
            // Idle high first, then the bytes, then idle high to the end.
            w.Scripts = {"H100UR'Ok!'R0R127R85H", "L", "L", "L", "L", "L", "L", "L"};
            ASSERT_TRUE(ApplyWGSetting(a, w, err)) << err;
            auto names = SignalNames(a);
            // The decoder option rx=TX finds the line by this name.
            names[0] = "TX";
            const auto vcd = dir / "uart.vcd";
            test::WriteFileText(vcd, CaptureToVcd(a, names));
            // 'k' is expected as 'K' because letters are sent as capitals.
            std::vector<int> expected = {'O', 'K', '!', 0, 127, 85};
            // With 7 data bits only the low seven bits reach the line. Every value here is below
            // 80h, so the mask changes none of them.
            if (s.dataBits == 7)
                for (auto &b : expected)
                    b &= 0x7F;
            EXPECT_EQ(Decode(vcd, baud, s.dataBits, s.sigrokParity, s.sigrokStop), expected)
                << baud << " " << s.data << " " << s.parity << " " << s.stop;
        }
    }
}
