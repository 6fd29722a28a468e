// The trace decoder against sigrok's arm_itm decoder: seeded random streams
// of ITM and DWT packets, sent as a one-channel UART waveform through
// sigrok-cli, give the same packets (software ports and values, exceptions,
// PC samples, data trace, local time stamps, overflows) as our records.
// The streams hold no global time stamps, no idle gaps and no printable
// one-byte software values, which that decoder treats differently.
#include "driverarm/trace/TraceDecoder.h"
#include "driverarm/trace/TraceStore.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <sstream>

namespace orlo {
namespace {

std::string Hex(uint32_t v, int digits)
{
    char b[16];
    std::snprintf(b, sizeof b, "%0*x", digits, v);
    return b;
}

std::string ExceptionName(uint32_t n)
{
    static const std::map<uint32_t, const char *> names = {
        {0, "Thread"},    {1, "Reset"},      {2, "NMI"},     {3, "HardFault"},      {4, "MemManage"},
        {5, "BusFault"},  {6, "UsageFault"}, {11, "SVCall"}, {12, "Debug Monitor"}, {14, "PendSV"},
        {15, "SysTick"}};
    auto it = names.find(n);
    return it != names.end() ? it->second : "IRQ " + std::to_string(static_cast<int>(n) - 16);
}

// The two low bits of a software or data value header give its payload size code, 1, 2 or 3 for 1,
// 2 or 4 bytes, shown as 2, 4 or 8 hex digits; for example header 0x0B, port 1 with code 3, prints
// 8 digits.
int PayloadDigits(uint8_t header)
{
    static const int digits[] = {0, 2, 4, 8};
    return digits[header & 3];
}

// Our records as the lines sigrok's decoder writes for the same packets.
std::vector<std::string> Lines(const std::vector<TTraceRecord> &records)
{
    // Each record gives one or more lines in the wording sigrok's arm_itm decoder uses, and a
    // record with a valid time adds a "Timestamp: " line after its own.
    std::vector<std::string> out;
    for (const auto &r : records) {
        const std::string comp = std::to_string(r.Number);
        switch (r.Kind) {
        case TraceItmOutput:
        case TraceFunctionEnter:
        case TraceFunctionExit:
            // Software and function records print the port number and the value at the payload's
            // width, so port 3 with one byte 0xC1 gives "3: 0xc1".
            out.push_back(std::to_string(r.Number) + ": 0x" + Hex(r.Data, PayloadDigits(r.Header)));
            break;
        case TraceExceptionEnter:
            out.push_back("Enter: " + ExceptionName(r.Number));
            break;
        case TraceExceptionExit:
            out.push_back("Exit: " + ExceptionName(r.Number));
            break;
        case TraceExceptionReturn:
            out.push_back("Resume: " + ExceptionName(r.Number));
            break;
        case TracePeriodicPC:
            out.push_back("PC: 0x" + Hex(r.PC, 8));
            break;
        case TraceOverflow:
            out.push_back("Overflow");
            break;
        case TraceEventCount: {
            std::string t = "DWT events:";
            const char *bits[] = {" Cyc", " Fold", " LSU", " Sleep", " Exc", " CPI"};
            // Bit 5 of the event mask is Cyc and bit 0 is CPI, so a mask of 0x21 gives "DWT
            // events: Cyc CPI".
            for (int i = 0; i < 6; ++i)
                if (r.Number & (0x20u >> i))
                    t += bits[i];
            out.push_back(t);
            break;
        }
        case TraceDataPC:
            out.push_back("Watchpoint " + comp + ": PC 0x" + Hex(r.PC, 8));
            break;
        case TraceDataAddress:
            // An address packet carries only the low 16 bits, which sigrok shows behind four
            // question marks.
            out.push_back("Watchpoint " + comp + ": address 0x????" + Hex(r.Address, 4));
            break;
        case TraceDataRead:
        case TraceDataWrite:
            // A merged data record prints its PC and address lines before the value line, in the
            // order the packets come in the stream.
            if (r.Flags & TracePCValid)
                out.push_back("Watchpoint " + comp + ": PC 0x" + Hex(r.PC, 8));
            if (r.Flags & TraceAddressValid)
                out.push_back("Watchpoint " + comp + ": address 0x????" + Hex(r.Address, 4));
            out.push_back("Watchpoint " + comp + ": " + (r.Kind == TraceDataRead ? "Read" : "Write") + " data 0x" +
                          Hex(r.Data, PayloadDigits(r.Header)));
            break;
        default:
            out.push_back("kind " + std::to_string(r.Kind));
            break;
        }
        if (r.Flags & TraceTimeValid)
            out.push_back("Timestamp: " + std::to_string(r.Time));
    }
    return out;
}

// A random stream of well-formed packets.
std::vector<uint8_t> RandomStream(unsigned seed, int packets)
{
    // A fixed seed makes every run build the same stream.
    std::mt19937 rng(seed);
    std::vector<uint8_t> s;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            s.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // A local time stamp is only written while pending is set, so that each one lands on a record;
    // overflows, event counters and time stamps clear it.
    bool pending = false; // a record the next time stamp would land on
    for (int i = 0; i < packets; ++i) {
        // Picks 0 to 7 choose a packet kind, and the four picks 8 to 11 try a local time stamp.
        const unsigned pick = rng() % 12;
        const uint32_t value = rng();
        // The comparator number, 0 to 3, goes into bits 4 and 5 of a DWT header.
        const uint8_t comp = static_cast<uint8_t>((rng() % 4) << 4);
        static const int sizes[] = {1, 2, 4};
        const int sizeIndex = static_cast<int>(rng() % 3);
        switch (pick) {
        case 0: { // software port (28 and 29 included), never a printable single byte
            const uint8_t port = static_cast<uint8_t>(rng() % 3 == 0 ? 28 + rng() % 2 : rng() % 32);
            // The size code is sizeIndex + 1, so port 5 with two bytes gives the header (5 << 3) |
            // 2 = 0x2A.
            s.push_back(static_cast<uint8_t>((port << 3) | (sizeIndex + 1 == 3 ? 3 : sizeIndex + 1)));
            // Setting bit 7 of a one-byte value keeps it from being printable, which the sigrok
            // decoder would show as text instead.
            put(sizeIndex == 0 ? (value | 0x80) : value, sizes[sizeIndex]);
            pending = true;
            break;
        }
        case 1: { // exception enter, exit or return
            // The exception number has 9 bits: header 0x0E, its low 8 bits, then the event in bits
            // 4 and 5 with bit 8 of the number in bit 0; exception 0x10B with event 2 gives 0E 0B
            // 21.
            const uint32_t exc = rng() % 512;
            const uint8_t event = static_cast<uint8_t>(1 + rng() % 3);
            s.push_back(0x0E);
            s.push_back(static_cast<uint8_t>(exc));
            s.push_back(static_cast<uint8_t>((event << 4) | (exc >> 8)));
            pending = true;
            break;
        }
        case 2: // periodic PC
            s.push_back(0x17);
            put(value, 4);
            pending = true;
            break;
        case 3: // data trace PC, then a value of the same comparator
            // A PC packet of the comparator and then a value packet of that same comparator, whose
            // bit 3 is set at random.
            s.push_back(static_cast<uint8_t>(0x47 | comp));
            put(value, 4);
            s.push_back(static_cast<uint8_t>(0x84 | comp | (rng() % 2 ? 0x08 : 0) | (sizeIndex + 1 == 3 ? 3 : sizeIndex + 1)));
            put(rng(), sizes[sizeIndex]);
            pending = true;
            break;
        case 4: // data address
            s.push_back(static_cast<uint8_t>(0x4E | comp));
            put(value, 2);
            pending = true;
            break;
        case 5: // a value alone
            s.push_back(static_cast<uint8_t>(0x84 | comp | (rng() % 2 ? 0x08 : 0) | (sizeIndex + 1 == 3 ? 3 : sizeIndex + 1)));
            put(value, sizes[sizeIndex]);
            pending = true;
            break;
        case 6: // overflow
            s.push_back(0x70);
            pending = false;
            break;
        case 7: // event counter
            s.push_back(0x05);
            s.push_back(static_cast<uint8_t>(value & 0x3F));
            pending = false;
            break;
        default: // a local time stamp on the record before it
            if (!pending)
                break;
            // Half the time a one-byte local time stamp with a value of 1 to 6 in bits 4 to 6;
            // otherwise header 0xC0, up to two continuation bytes with bit 7 set, and a last byte
            // with bit 7 clear.
            if (rng() % 2) {
                s.push_back(static_cast<uint8_t>((1 + rng() % 6) << 4));
            } else {
                const int extra = static_cast<int>(rng() % 3);
                s.push_back(0xC0);
                for (int k = 0; k < extra; ++k)
                    s.push_back(static_cast<uint8_t>(0x80 | (rng() & 0x7F)));
                s.push_back(static_cast<uint8_t>(rng() & 0x7F));
            }
            pending = false;
            break;
        }
    }
    return s;
}

// The VCD describes one TX wire that idles high, at a 1 us time scale; each byte is a low start
// bit, eight data bits with the lowest first, and a high stop bit, and only level changes are
// written.
std::string UartVcd(const std::vector<uint8_t> &bytes)
{
    std::ostringstream v;
    v << "$timescale 1 us $end\n$scope module top $end\n$var wire 1 ! TX $end\n$upscope $end\n"
         "$enddefinitions $end\n#0\n1!\n";
    uint64_t t = 100;
    int level = 1;
    auto emit = [&](int bit) {
        if (bit != level) {
            v << "#" << t << "\n" << bit << "!\n";
            level = bit;
        }
        // Each bit lasts 10 us, so every byte takes 100 us.
        t += 10; // 100 kbaud
    };
    for (uint8_t b : bytes) {
        emit(0);
        for (int i = 0; i < 8; ++i)
            emit((b >> i) & 1);
        emit(1);
    }
    // The wire stays high 200 us past the last stop bit, so that the final byte ends inside the
    // capture.
    v << "#" << t + 200 << "\n1!\n";
    return v.str();
}

// Runs sigrok-cli with the UART decoder at 100000 baud feeding arm_itm and keeps only arm_itm's
// annotations, in the same forms that Lines writes.
std::vector<std::string> SigrokLines(const test::TempDir &dir, const std::vector<uint8_t> &stream)
{
    const auto vcd = dir / "itm.vcd";
    test::WriteFileText(vcd, UartVcd(stream));
    const auto r = test::RunProgram("sigrok-cli", {"-I", "vcd", "-i", vcd.string(), "-P",
                                                   "uart:rx=TX:baudrate=100000,arm_itm", "-A", "arm_itm"},
                                    {}, 300000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> out;
    std::istringstream in(r.out);
    static const char *kept[] = {"Enter: ", "Exit: ", "Resume: ", "Watchpoint ", "PC: ", "Overflow",
                                 "Timestamp: ", "DWT events:"};
    for (std::string line; std::getline(in, line);) {
        const std::string prefix = "arm_itm-1: ";
        if (line.rfind(prefix, 0) != 0)
            continue;
        std::string text = line.substr(prefix.size());
        // The parenthesised part after a time stamp's value is cut off, so that only the number is
        // compared.
        if (text.rfind("Timestamp: ", 0) == 0)
            text = text.substr(0, text.find(" ("));
        bool keep = false;
        for (const char *k : kept)
            keep = keep || text.rfind(k, 0) == 0;
        // Software values: "<port>: 0x...".
        const auto colon = text.find(": 0x");
        // A software value line begins with a port of one or two digits directly followed by ":
        // 0x".
        if (colon != std::string::npos && colon > 0 && colon <= 2 &&
            text.find_first_not_of("0123456789") == colon)
            keep = true;
        if (keep)
            out.push_back(text);
    }
    return out;
}

} // namespace

TEST(TraceSigrokOracle, RandomStreamsDecodeAlike)
{
    if (!test::HaveProgram("sigrok-cli"))
        GTEST_SKIP() << "sigrok-cli is needed";
    test::TempDir dir;
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const auto stream = RandomStream(seed, 300);
        TTraceStore store(dir.path());
        TTraceDecoder decoder(store);
        // In pieces, as the capture delivers them.
        for (size_t at = 0; at < stream.size(); at += 37) {
            const size_t n = std::min<size_t>(37, stream.size() - at);
            ASSERT_TRUE(decoder.Append(std::span(stream).subspan(at, n)));
            decoder.DecodeTrace();
        }
        for (int i = 0; i < 11; ++i)
            decoder.DecodeTrace();
        std::vector<TTraceRecord> records;
        // Reading starts from record 0, and the loop relies on ReadNextViewRecord moving
        // ViewCursor on each time.
        store.ViewCursor = 0;
        while (store.ViewCursor < store.TraceRecordCount()) {
            TTraceRecord r;
            store.ReadNextViewRecord(r);
            records.push_back(r);
        }
        const auto ours = Lines(records), theirs = SigrokLines(dir, stream);
        // More than 100 lines from sigrok shows that it really decoded the waveform before the two
        // lists are compared.
        ASSERT_GT(theirs.size(), 100u);
        EXPECT_EQ(ours, theirs);
    }
}

} // namespace orlo
