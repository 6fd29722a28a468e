// The pod link's transport against a scripted port: frames, check bytes,
// reply collection, latches, discovery and the link log.
#include "FakePorts.h"

#include "common/Messages.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "analyserlink/LinkAnalyserPod.h"
#include "link/pod/PodLink.h"
#include "support/TestSupport.h"
#include "support/SuiteLinkTiming.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <numeric>

using namespace orlo;
using orlo::test::TScriptedPorts;

namespace {

// Fixture for one link on a scripted port. The ports member is declared before the link, so it is
// built first and can be handed to the link's constructor. The constructor's initializer replaces
// the default one on the link member, so every fixture link gets the suite timing and the chosen
// profile.
struct Linked {
    TScriptedPorts ports;
    TPodLink link{ports};
    explicit Linked(TLinkProfile profile = TLinkProfile::Ide())
        : link(ports, std::move(profile), orlo::test::SuiteLinkTiming())
    {
        // The port list is filled only after the link is built but before OpenCOM(4), so the open
        // finds an entry numbered 4. No test below runs on an unopened link.
        ports.entries = {{"Orlo Virtual COM Port (COM4)", 4, "x"}};
        link.OpenCOM(4);
    }
    // Appends rather than replaces, so several replies can be queued up front. Each exchange then
    // consumes them in order: GetVersion takes the first, ReadID the next, and so on.
    void Reply(std::initializer_list<uint8_t> bytes) { ports.wire->toHost.insert(ports.wire->toHost.end(), bytes); }
};

// Adds the bytes modulo 256. A sent frame is expected to sum to 0, so its last byte is the two's
// complement of the others. For example, {4,1,3} totals 8 and gets a check byte of 248, since 8 +
// 248 = 256, which wraps to 0.
uint8_t Sum(const std::vector<uint8_t> &f) { return uint8_t(std::accumulate(f.begin(), f.end(), 0u)); }

// Concatenates `times` copies of the frame. A count of zero or less gives an empty vector.
std::vector<uint8_t> Repeat(std::vector<uint8_t> frame, int times)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

} // namespace

TEST(LinkFrame, ReplyCollectionTable)
{
    // Builds 17 bulk frames. Each is exactly 255 bytes: the length byte, a type byte (0 for the
    // first, 6 after), and 253 payload bytes, so 4301 bulk bytes in all. The table expects this
    // much bulk to fail the exchange and close the port.
    std::vector<uint8_t> bulkOverflow;
    for (int i = 0; i < 17; ++i) {
        bulkOverflow.push_back(255);
        bulkOverflow.push_back(i == 0 ? 0 : 6);
        bulkOverflow.insert(bulkOverflow.end(), 253, 0xAB);
    }
    struct Case {
        const char *name;
        std::vector<uint8_t> wire;
        bool failed;
        bool portClosed;
        int bulkCount;
        std::vector<uint8_t> payload; // shifted reply
    };
    // Each wire script is a reply frame: a length byte counting the whole frame, a type byte, then
    // payload. In "bulk then end", the frames are 4 bytes of type 0, 5 of type 6, and 3 of type 3.
    // BulkCount is then 2 + 3 = 5 payload bytes, and only {9} from the type-3 frame lands in
    // ReplyFrame. A bulkCount of -1 means the count is not checked.
    std::vector<Case> cases = {
        {"end frame", {5, 3, 0x11, 0x22, 0x33}, false, false, -1, {0x11, 0x22, 0x33}},
        {"empty payload", {2, 3}, false, false, -1, {}},
        {"length byte 1", {1, 3, 0x11}, true, true, -1, {}},
        {"length byte 0", {0, 3, 0x11}, true, true, -1, {}},
        {"truncated frame", {10, 3, 1, 2}, true, true, -1, {}},
        {"no reply", {}, true, true, -1, {}},
        {"wrong type keeps port", {3, 2, 0x55}, true, false, -1, {}},
        {"bulk then end", {4, 0, 1, 2, 5, 6, 3, 4, 5, 3, 3, 9}, false, false, 5, {9}},
        {"bulk only", Repeat({4, 6, 1, 2}, 20), true, false, -1, {}},
        {"bulk overflow", bulkOverflow, true, true, -1, {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Linked l;
        l.ports.wire->toHost.assign(c.wire.begin(), c.wire.end());
        // The first byte, 5, counts the check byte that the link appends on sending. The same
        // holds for every SetFrame below: the length byte is one more than the bytes given.
        l.link.SetFrame({5, 3, 2, 4});
        bool ok = l.link.SendTargetCommand(1000);
        EXPECT_EQ(ok, !c.failed);
        // LinkFailed is converted explicitly before comparing, so the comparison is with a plain
        // bool whatever its type.
        EXPECT_EQ(bool(l.link.LinkFailed), c.failed);
        EXPECT_EQ(l.link.PortOpen, !c.portClosed);
        if (c.bulkCount >= 0) {
            EXPECT_EQ(l.link.BulkCount, c.bulkCount);
        }
        if (!c.failed) {
            // ReplyFrame holds only the payload, from index 0, without the length and type bytes.
            ASSERT_EQ(l.link.ReplyLength, int(c.payload.size()));
            EXPECT_TRUE(std::equal(c.payload.begin(), c.payload.end(), l.link.ReplyFrame));
        }
    }
}

TEST(LinkFrame, BulkOnlyReplyKeepsThePreset)
{
    Linked l;
    l.ports.wire->toHost.assign(20 * 4, 0);
    auto bulk = Repeat({4, 6, 1, 2}, 20);
    // Twenty bulk frames with no end frame, the script that SendTargetCommand rejects in the table
    // above.
    l.ports.wire->toHost.assign(bulk.begin(), bulk.end());
    l.link.SetFrame({4, 1, 3});
    // With the first argument true, SendCommand is expected to accept a reply that is only bulk.
    l.link.SendCommand(true, 1000);
    EXPECT_FALSE(l.link.LinkFailed);
    // The wire carried only bytes 1 and 2 as payload, so 0x12 and 0x34 are values the link placed
    // in ReplyFrame itself. The bulk-only reply leaves them as they were.
    EXPECT_EQ(l.link.ReplyFrame[0], 0x12);
    EXPECT_EQ(l.link.ReplyFrame[1], 0x34);
    // Twenty frames with 2 payload bytes each gives 40.
    EXPECT_EQ(l.link.BulkCount, 40);
}

TEST(LinkFrame, EveryFrameSumsToZero)
{
    Linked l;
    // A version reply: the kind sits at index 6 and a status byte at the end. VersionKinds below
    // varies both.
    l.Reply({17, 2, 1, 2, 152, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    l.link.GetVersion(1, 0);
    // The byte after the type, 3, must match what ReadID expects; ReadIdWrongReply puts 4 there
    // and fails. The eight bytes after it are the two words, least significant byte first.
    l.Reply({11, 2, 3, 1, 2, 3, 4, 5, 6, 7, 8});
    uint32_t id, second;
    l.link.ReadID(id, second);
    l.Reply({4, 2, 2, 1});
    l.link.ProgFlash(0, 0x08003000, 1);
    // One written frame per command, three in all. The version request is the long one, at 62
    // bytes.
    ASSERT_EQ(l.ports.wire->written.size(), 3u);
    EXPECT_EQ(l.ports.wire->written[0].size(), 62u);
    for (auto &f : l.ports.wire->written) {
        // The length byte of every sent frame equals its full size, check byte included.
        EXPECT_EQ(f[0], f.size());
        EXPECT_EQ(Sum(f), 0);
    }
    // Bytes 1,2,3,4 read little-endian give 0x04030201. Bytes 5 to 8 give the second word in the
    // same way.
    EXPECT_EQ(id, 0x04030201u);
    EXPECT_EQ(second, 0x08070605u);
}

TEST(LinkLatch, NothingIsSentWhileLatched)
{
    Linked l;
    // A successful register read first, so that ReplyFrame holds a known reply to compare against
    // later.
    l.Reply({3, 3, 0x42});
    uint8_t v = 0;
    ASSERT_TRUE(l.link.ReadPodReg(4, v));
    EXPECT_EQ(v, 0x42);
    // The latch is set by hand. Every call that follows must return without touching the port, the
    // reply buffer or its out-values.
    l.link.LinkFailed = true;
    size_t before = l.ports.wire->written.size();
    // Snapshot of the first eight reply bytes, compared once all the latched calls are done.
    std::vector<uint8_t> replyBefore(l.link.ReplyFrame, l.link.ReplyFrame + 8);
    // A reply is queued that must stay unread while the link is latched.
    l.Reply({3, 3, 0x99});
    uint8_t v2 = 7;
    EXPECT_FALSE(l.link.ReadPodReg(4, v2));
    EXPECT_EQ(v2, 7); // out-value unchanged
    l.link.WritePodReg(15, 1);
    uint32_t id = 1, second = 2;
    l.link.ReadID(id, second);
    l.link.GetVersion();
    int status;
    uint8_t block[1024] = {};
    l.link.WriteBlock(true, block, 1024, status);
    EXPECT_EQ(l.ports.wire->written.size(), before);
    EXPECT_TRUE(std::equal(replyBefore.begin(), replyBefore.end(), l.link.ReplyFrame));
    // The next open clears the latch.
    l.link.OpenCOM(4);
    EXPECT_FALSE(l.link.LinkFailed);
}

TEST(LinkLatch, FailedWriteLatchesAndCloses)
{
    Linked l;
    // A failing write on the plain send path both latches the link and closes the port. Compare
    // this with WriteBlockBatched below, which leaves the port open.
    l.ports.wire->writeFails = true;
    l.link.SetFrame({4, 1, 3});
    EXPECT_FALSE(l.link.SendCommand(true, 1000));
    EXPECT_TRUE(l.link.LinkFailed);
    EXPECT_FALSE(l.link.PortOpen);
}

TEST(LinkLatch, NoReplyFieldIsReadAfterAFailedExchange)
{
    Linked l;
    // A marker value. If the short reply were parsed, this field would change.
    l.link.CaptureWritePos = 77;
    // The status reply is 2 header bytes plus 20 status bytes, 22 in all, as
    // StatusAndRunTimerFields shows.
    l.Reply({5, 3, 1, 2, 3}); // far too short for the 20 status bytes
    EXPECT_FALSE(l.link.ReadAnalyserStatus());
    EXPECT_TRUE(l.link.LinkFailed);
    EXPECT_EQ(l.link.CaptureWritePos, 77);
}

TEST(LinkLatch, ReplyTimeoutIsTakenAsSixteenBitsThenStretched)
{
    // 70000 is cut to its low 16 bits first, 70000 - 65536 = 4464, and only then stretched by the
    // deadline percent. At 100% the read waits 4464; at 1000% it waits 44640.
    for (auto [percent, timeout] : {std::pair{100, 70000 - 65536}, {1000, (70000 - 65536) * 10}}) {
        SCOPED_TRACE(percent);
        Linked l;
        l.link.Timing.DeadlinePercent = percent;
        l.Reply({2, 3});
        l.link.SetFrame({4, 3, 97});
        l.link.SendTargetCommand(70000);
        ASSERT_FALSE(l.ports.wire->readTimeouts.empty());
        // Only the first read's timeout is checked: the wait on the reply's first frame.
        EXPECT_EQ(l.ports.wire->readTimeouts[0], timeout);
    }
}

// The environment is read by a program's main (LinkTimingFromEnvironment),
// never by the link: a link keeps the timing its caller gave, whatever the
// environment says.
TEST(LinkTiming, TheProgramReadsTheEnvironmentTheLinkKeepsWhatItIsGiven)
{
    // Saves an environment variable on construction and restores it, or unsets it if it was
    // absent, on destruction. The test therefore leaves the environment as it found it.
    struct TKept {
        const char *name;
        std::optional<std::string> value;
        explicit TKept(const char *n) : name(n)
        {
            if (const char *v = std::getenv(n))
                value = v;
        }
        ~TKept() { value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name); }
    } deadlineKept("ORLO_LINK_DEADLINE_PERCENT"), waitKept("ORLO_LINK_WAIT_PERCENT");
    // A null value unsets the variable. Any other value, including an empty string, sets it.
    const auto put = [](const char *name, const char *value) {
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    };
    struct TCase {
        const char *deadline, *wait;
        int deadlinePercent, waitPercent;
    };
    // Accepted ranges, as the table shows: deadline percent from 100 to 10000, wait percent from 1
    // to 100. Values outside them, non-numbers, empty strings and unset variables all fall back to
    // 100.
    const TCase cases[] = {
        {nullptr, nullptr, 100, 100},
        {"1000", "5", 1000, 5},
        {"100", "100", 100, 100},
        {"10000", "1", 10000, 1},
        {"99", "0", 100, 100},      // below the ranges
        {"10001", "101", 100, 100}, // above them
        {"slow", "", 100, 100},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.deadline ? c.deadline : "(none)") + " " + (c.wait ? c.wait : "(none)"));
        put("ORLO_LINK_DEADLINE_PERCENT", c.deadline);
        put("ORLO_LINK_WAIT_PERCENT", c.wait);
        const TLinkTiming t = LinkTimingFromEnvironment();
        EXPECT_EQ(t.DeadlinePercent, c.deadlinePercent);
        EXPECT_EQ(t.WaitPercent, c.waitPercent);
        // Deadline and Wait scale by percent/100: 1000 at 1000% gives 10000, and 1000 at 5% gives
        // 50.
        EXPECT_EQ(t.Deadline(1000), 10 * c.deadlinePercent);
        EXPECT_EQ(t.Wait(1000), 10 * c.waitPercent);

        // These links are built while the environment holds the case's values. Both still report
        // only the timing they were given: the default 100/100, or the explicit 250/40.
        TScriptedPorts ports;
        TPodLink plain(ports);
        EXPECT_EQ(plain.Timing.DeadlinePercent, 100);
        EXPECT_EQ(plain.Timing.WaitPercent, 100);
        EXPECT_EQ(plain.Stretched(1000), 1000);
        const TLinkTiming given{250, 40};
        TPodLink timed(ports, TLinkProfile::Ide(), given);
        // Stretched applies the deadline percent: 1000 at 250% gives 2500. The wait percent of 40
        // turns 1000 into 400.
        EXPECT_EQ(timed.Stretched(1000), 2500);
        EXPECT_EQ(timed.Timing.Wait(1000), 400);
    }
}

TEST(PodCommands, WriteBlockFrames)
{
    // The IDE profile sends 56 data bytes per frame: 18 × 56 = 1008, plus a last frame of 16,
    // makes 19 frames. The VskArm profile sends 58 per frame: 17 × 58 = 986, plus 38, makes 18
    // frames.
    for (auto [profile, frames, last] : {std::tuple{TLinkProfile::Ide(), 19, 16}, {TLinkProfile::VskArm(), 18, 38}}) {
        Linked l(profile);
        uint8_t block[1024];
        // Each byte equals its index mod 256. The first data byte of a frame then equals its
        // offset mod 256, which the loop checks.
        for (int i = 0; i < 1024; ++i)
            block[i] = uint8_t(i);
        // Preset to a non-zero value, so that the test sees WriteBlock write 0 on success.
        int status = 5;
        l.link.WriteBlock(false, block, 1024, status);
        EXPECT_EQ(status, 0);
        auto &w = l.ports.wire->written;
        ASSERT_EQ(int(w.size()), frames);
        int offset = 0;
        for (auto &f : w) {
            EXPECT_EQ(f[1], 0);
            // A frame carries type 0, its block offset as two little-endian bytes at indices 2 and
            // 3, and the data count at index 4.
            EXPECT_EQ(f[2] | f[3] << 8, offset);
            // Six bytes of overhead: length, type, two offset bytes, count and the check byte.
            EXPECT_EQ(f[0], f[4] + 6);
            EXPECT_EQ(f[5], uint8_t(offset));
            EXPECT_EQ(Sum(f), 0);
            offset += f[4];
        }
        EXPECT_EQ(w.back()[4], last);
        EXPECT_EQ(offset, 1024);
    }
}

// The batched block write: 18 frames laid end to end (17 of 58 bytes and
// one of 38, the last at offset 986), each with its check byte, in one
// write of 1132 bytes; no reply is read. A failed write latches the link
// and leaves the port open; a latched link sends nothing.
TEST(PodCommands, WriteBlockBatchedSendsOneWrite)
{
    Linked l(TLinkProfile::VskArm());
    uint8_t block[1024];
    for (int i = 0; i < 1024; ++i)
        block[i] = uint8_t(i * 7);
    int status = 5;
    l.link.WriteBlockBatched(false, block, 1024, status);
    EXPECT_EQ(status, 0);
    auto &w = l.ports.wire->written;
    ASSERT_EQ(w.size(), 1u);
    // 1024 data bytes plus 18 frames × 6 overhead bytes = 1132.
    ASSERT_EQ(w[0].size(), 1132u);
    // No read happens at all: the batch is written and not acknowledged.
    EXPECT_TRUE(l.ports.wire->readTimeouts.empty());
    size_t at = 0;
    int frames = 0, offset = 0, lastOffset = -1;
    while (at < w[0].size()) {
        // Walks the single write by slicing off one frame at a time, using each frame's own length
        // byte.
        std::vector<uint8_t> f(w[0].begin() + long(at), w[0].begin() + long(at + w[0][at]));
        EXPECT_EQ(f[1], 0);
        EXPECT_EQ(f[2] | f[3] << 8, offset);
        EXPECT_EQ(f[0], f[4] + 6);
        // The data lies between the 5-byte header and the check byte and must match the block at
        // the frame's offset.
        EXPECT_TRUE(std::equal(f.begin() + 5, f.end() - 1, block + offset));
        EXPECT_EQ(Sum(f), 0);
        lastOffset = offset;
        offset += f[4];
        at += f.size();
        ++frames;
    }
    EXPECT_EQ(frames, 18);
    EXPECT_EQ(lastOffset, 986);
    EXPECT_EQ(offset, 1024);
    EXPECT_FALSE(l.link.LinkFailed);

    // The batched write latches on failure, but unlike SendCommand it keeps the port open.
    l.ports.wire->writeFails = true;
    l.link.WriteBlockBatched(false, block, 1024, status);
    EXPECT_TRUE(l.link.LinkFailed);
    EXPECT_TRUE(l.link.PortOpen);
    l.ports.wire->writeFails = false;
    // The write works again, but the latch stops the call before it writes. The written count
    // therefore stays at the one good batch.
    l.link.WriteBlockBatched(false, block, 1024, status);
    EXPECT_EQ(w.size(), 1u);
}

TEST(PodCommands, VersionKinds)
{
    struct Case {
        uint8_t kind, status;
        bool failed;
        uint8_t podKind;
        bool message;
    };
    // Kinds 'S', 2 and 'D' are accepted. Kind 1 fails and leaves PodKind at 0. Kind 3 with status
    // 0 fails, but still records the kind and prompts message 1699; kind 2 with the same status 0
    // passes.
    for (auto c : std::vector<Case>{{'S', 1, false, 0x53, false},
                                    {1, 1, true, 0, false},
                                    {3, 0, true, 3, true},
                                    {2, 0, false, 2, false},
                                    {'D', 1, false, 'D', false}}) {
        SCOPED_TRACE(int(c.kind));
        ScriptedPrompt prompt;
        // Installs the scripted prompt for this scope, so messages land in prompt.records instead
        // of being shown.
        ScopedPrompt scope(prompt);
        Linked l;
        l.Reply({17, 2, 1, 2, 152, 1, c.kind, 1, 0, 0, 0, 0, 0, 0, 0, 0, c.status});
        auto v = l.link.GetVersion();
        EXPECT_EQ(v.Kind, c.kind);
        EXPECT_EQ(bool(l.link.LinkFailed), c.failed);
        EXPECT_EQ(l.link.PodKind, c.podKind);
        ASSERT_EQ(prompt.records.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(prompt.records[0].text, GetMessageText(1699, false));
        }
    }
}

TEST(PodCommands, ProfilesAcceptTheirKinds)
{
    // The Tessio profile rejects a kind the IDE accepts ('D'). Vsk51 accepts 'L' and records it as
    // PodKind.
    Linked tessio(TLinkProfile::Tessio());
    tessio.Reply({17, 2, 1, 2, 152, 1, 'D', 1, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    tessio.link.GetVersion();
    EXPECT_TRUE(tessio.link.LinkFailed);
    Linked driver(TLinkProfile::Vsk51());
    driver.Reply({17, 2, 1, 2, 152, 1, 'L', 1, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    driver.link.GetVersion();
    EXPECT_FALSE(driver.link.LinkFailed);
    EXPECT_EQ(driver.link.PodKind, 'L');
}

TEST(PodCommands, ReadIdWrongReply)
{
    Linked l;
    l.Reply({11, 2, 4, 1, 2, 3, 4, 5, 6, 7, 8});
    uint32_t id = 9, second = 9;
    // A wrong subcommand byte fails the read and sets both outputs: id to 0 and the second word to
    // all ones.
    EXPECT_FALSE(l.link.ReadID(id, second));
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(second, 0xFFFFFFFFu);
    EXPECT_TRUE(l.link.LinkFailed);
}

TEST(PodCommands, OptionBlock)
{
    Linked l;
    l.link.Config.PodIndex = 0; // HEAD-12
    l.link.Config.CrystalIndex = 9;
    l.link.Config.VoltageIndex = 1;
    // For pod index 0, crystal index 9 is corrected to 3 in the project config as well as in
    // Opt[2]. Voltage index 1 gives Opt[0] = 1.
    l.link.ComputePodOptions();
    EXPECT_EQ(l.link.Config.CrystalIndex, 3);
    EXPECT_EQ(l.link.PodOptions.Opt[2], 3);
    EXPECT_EQ(l.link.PodOptions.Opt[0], 1);
    EXPECT_EQ(l.link.PodOptions.Opt[1], 0xAA);
    l.link.Config.PodIndex = 3; // HEAD-8C/H/G keeps 9
    l.link.Config.CrystalIndex = 9;
    l.link.Config.VoltageIndex = 0;
    // Pod index 3 keeps crystal 9. Voltage index 0 gives Opt[0] = 2.
    l.link.ComputePodOptions();
    EXPECT_EQ(l.link.PodOptions.Opt[2], 9);
    EXPECT_EQ(l.link.PodOptions.Opt[0], 2);
    EXPECT_EQ(l.link.PodOptions.Opt[8], 1);
    // Check is chosen so that the option bytes and Check sum to 0 modulo 256, like a frame.
    EXPECT_EQ(uint8_t(std::accumulate(l.link.PodOptions.Opt.begin(), l.link.PodOptions.Opt.end(), 0u) +
                      l.link.PodOptions.Check),
              0);

    // A stored block equal in the compared bytes: no WriteOpt.
    std::vector<uint8_t> reply = {51, 2, 8};
    // Pads the reply to its 51 declared bytes with zeros. The stored block starts at 3 + 17 = 20,
    // and ten of its bytes are compared.
    reply.resize(51, 0);
    for (int i = 0; i < 10; ++i)
        reply[size_t(3 + 17 + i)] = l.link.PodOptions.Opt[size_t(i)];
    reply[3 + 17 + 7] = 0x77; // not compared
    l.ports.wire->toHost.assign(reply.begin(), reply.end());
    size_t before = l.ports.wire->written.size();
    l.link.ReadPodOptions();
    // The stored block matches, so only the read request goes out.
    EXPECT_EQ(l.ports.wire->written.size(), before + 1);
    reply[3 + 17 + 6] ^= 1; // power flags differ
    l.ports.wire->toHost.assign(reply.begin(), reply.end());
    // With the mismatch, the link also writes the block, and this reply acknowledges that write.
    l.Reply({3, 2, 15});
    l.link.ReadPodOptions();
    // Two reads plus one option write: three frames since `before`.
    ASSERT_EQ(l.ports.wire->written.size(), before + 3);
    EXPECT_EQ(l.ports.wire->written.back()[2], 15);
    // The option write is a 31-byte frame with 15 in its third byte, the same value the
    // acknowledgement echoes.
    EXPECT_EQ(l.ports.wire->written.back().size(), 31u);
}

TEST(PodCommands, OptionBlockIsComputedAlsoWhenTheReadFails)
{
    // The project's crystal index is corrected even when the stored block
    // cannot be read; nothing is sent while the link is down.
    Linked l;
    l.link.Config.PodIndex = 0; // HEAD-12
    l.link.Config.CrystalIndex = 9;
    l.link.LinkFailed = true;
    // Sends nothing on a latched link, yet the block and the crystal correction are still
    // computed.
    l.link.ReadPodOptions();
    EXPECT_EQ(l.link.Config.CrystalIndex, 3);
    EXPECT_EQ(l.link.PodOptions.Opt[2], 3);
    EXPECT_TRUE(l.ports.wire->written.empty());
}

TEST(PodRegisters, StatusValuesWhileTheLinkIsDown)
{
    // Tessio's status read clears the values before it sends, so a poll on
    // a failed link reads 0; the IDE keeps the values of the last read.
    struct Case {
        const char *name;
        TLinkProfile profile;
        uint16_t writePos;
    };
    for (auto &c : std::vector<Case>{{"ide", TLinkProfile::Ide(), 0x1234}, {"tessio", TLinkProfile::Tessio(), 0}}) {
        SCOPED_TRACE(c.name);
        Linked l(c.profile);
        // Status payload, little-endian: PenStates, PenFrequency and PenCounterLow take 4 bytes
        // each; PenCounterHigh, TriggerCountLeft, MemoryLeft and CaptureWritePos take 2 each. That
        // is 20 bytes in all.
        l.Reply({22, 3, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 5, 0, 6, 0, 0x34, 0x12});
        ASSERT_TRUE(l.link.ReadAnalyserStatus());
        l.link.LinkFailed = true;
        size_t sent = l.ports.wire->written.size();
        l.link.PollPenStatus();
        EXPECT_EQ(l.link.CaptureWritePos, c.writePos);
        // For the IDE the last read stays in place (PenStates 1). For Tessio every field polled
        // while latched reads 0.
        EXPECT_EQ(l.link.PenStates, c.writePos ? 1u : 0u);
        TLinkAnalyserPod pod(l.link);
        TAnalyserStatus status;
        // A marker in the caller's struct. The wrapper overwrites it with the link's values even
        // though the read fails.
        status.CaptureWritePos = 0x1234;
        EXPECT_FALSE(pod.ReadAnalyserStatus(status));
        EXPECT_EQ(status.CaptureWritePos, c.writePos);
        EXPECT_EQ(status.MemoryLeft, c.writePos ? 6 : 0);
        EXPECT_EQ(l.ports.wire->written.size(), sent);
    }
}

TEST(PodRegisters, KindDRemapsAnalyserRegisters)
{
    // Under the IDE profile a 'D' pod gets analyser register 4 sent as 0x14. Kind 2, or a 'D' pod
    // under Vsk51, sends it unchanged as 4.
    for (auto [kind, profile, sent] : {std::tuple{uint8_t('D'), TLinkProfile::Ide(), 0x14},
                                      {uint8_t(2), TLinkProfile::Ide(), 4},
                                      {uint8_t('D'), TLinkProfile::Vsk51(), 4}}) {
        Linked l(profile);
        l.link.PodKind = kind;
        l.Reply({3, 3, 0});
        l.link.WriteLAReg(4, 0x55);
        ASSERT_EQ(l.ports.wire->written.size(), 1u);
        // Byte 3 of the written frame is the register number and byte 4 its value.
        EXPECT_EQ(l.ports.wire->written[0][3], sent);
        EXPECT_EQ(l.ports.wire->written[0][4], 0x55);
    }
}

TEST(PodRegisters, TargetHaltedTruthTable)
{
    // Halted exactly when bit 0 of the register byte is clear: 0x00 and 0xFE are halted, 0x01 and
    // 0xFF are not.
    for (auto [reg, halted] : {std::pair{0x01, false}, {0x00, true}, {0xFE, true}, {0xFF, false}}) {
        Linked l;
        l.Reply({3, 3, uint8_t(reg)});
        EXPECT_EQ(l.link.TargetHalted(), halted) << reg;
        // Nothing sent: the last byte read is tested again.
        l.link.LinkFailed = true;
        EXPECT_EQ(l.link.TargetHalted(), halted) << reg;
    }
}

TEST(PodRegisters, SimulatorModeSendsNothing)
{
    Linked l;
    // In simulator mode, register reads and pen polls fail or return without writing.
    l.link.Config.Simulator = true;
    uint8_t v = 3;
    EXPECT_FALSE(l.link.ReadPodReg(4, v));
    l.link.PollPenStatus();
    EXPECT_TRUE(l.ports.wire->written.empty());
    // The generator position tests only the latch.
    l.Reply({8, 3, 5, 0, 0, 0, 0, 0});
    EXPECT_TRUE(l.link.ReadWGPosition());
    EXPECT_EQ(l.ports.wire->written.size(), 1u);
}

TEST(PodRegisters, GeneratorPositionReply)
{
    // The reported index is cut down by pod kind: kind 3 turns 0x0405 into 0x005, and kind 2 turns
    // 0x1405 into 0x405.
    for (auto [kind, index, reduced] : {std::tuple{uint8_t(3), 0x0405, 0x005}, {uint8_t(2), 0x1405, 0x405}}) {
        Linked l;
        l.link.PodKind = kind;
        // Reply layout: pattern byte, a 3-byte little-endian remaining count, then a 2-byte
        // little-endian index.
        l.Reply({8, 3, 0x21, 0x03, 0x02, 0x01, uint8_t(index), uint8_t(index >> 8)});
        ASSERT_TRUE(l.link.ReadWGPosition());
        EXPECT_EQ(l.link.CurPattern, 0x21);
        EXPECT_EQ(l.link.CurRemaining, 0x010203u);
        EXPECT_EQ(l.link.CurIndex, reduced);
    }
}

TEST(PodRegisters, StatusAndRunTimerFields)
{
    Linked l;
    l.Reply({22, 3, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 5, 0, 6, 0, 0x34, 0x12});
    ASSERT_TRUE(l.link.ReadAnalyserStatus());
    EXPECT_EQ(l.link.PenStates, 1u);
    EXPECT_EQ(l.link.PenFrequency, 2u);
    EXPECT_EQ(l.link.PenCounterLow, 3u);
    EXPECT_EQ(l.link.PenCounterHigh, 4);
    EXPECT_EQ(l.link.TriggerCountLeft, 5);
    EXPECT_EQ(l.link.MemoryLeft, 6);
    EXPECT_EQ(l.link.CaptureWritePos, 0x1234);
    // The run timer is a 4-byte little-endian counter followed by one high byte.
    l.Reply({7, 3, 0x78, 0x56, 0x34, 0x12, 0x9A});
    ASSERT_TRUE(l.link.ReadRunTimer());
    EXPECT_EQ(l.link.ElapsedCounter, 0x12345678u);
    EXPECT_EQ(l.link.ElapsedCounterHigh, 0x9A);
    l.Reply({3, 3, 0});
    l.link.SendTriggerSettings(0x21, {1, 2, 3, 4, 5, 6, 7, 8});
    auto &f = l.ports.wire->written.back();
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.end() - 1),
              (std::vector<uint8_t>{14, 3, 96, 0x21, 1, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(PortDiscovery, Table)
{
    struct Case {
        const char *name;
        std::vector<std::string> ports;
        int lastPort;
        std::vector<int> answers; // chooser rows
        int expected;
        bool chooserShown;
    };
    // "Class A" names are taken without asking. "Class B" names alone bring up the chooser. With
    // two class A pods, LastPort picks one of them if it matches, and otherwise the chooser is
    // shown. With no scripted answer in that last case the result is COM5.
    std::vector<Case> cases = {
        {"none", {"Communications Port (COM1)"}, -1, {}, -1, false},
        {"one class A", {"Orlo Virtual COM Port (COM7)"}, -1, {}, 7, false},
        {"class A among class B",
         {"USB Serial Device (COM3)", "Orlo Virtual COM Port (COM12)", "USB 串行设备 (COM4)"},
         -1, {}, 12, false},
        {"class B only, two, chooser row 1", {"USB Serial Device (COM3)", "USB 串行设备 (COM4)"}, -1, {1}, 4, true},
        {"two pods, LastPort among them",
         {"Orlo Virtual COM Port (COM5)", "STMicroelectronics Virtual COM Port (COM6)"}, 6, {}, 6, false},
        {"two pods, LastPort elsewhere",
         {"Orlo Virtual COM Port (COM5)", "STMicroelectronics Virtual COM Port (COM6)"}, 9, {}, 5, true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPrompt prompt;
        for (int a : c.answers)
            prompt.choiceAnswers.push_back(a);
        ScopedPrompt scope(prompt);
        TScriptedPorts ports;
        int n = 0;
        for (auto &p : c.ports)
            ports.entries.push_back({p, PortNumberFromName(p, p.find("(COM") + 1), "dev" + std::to_string(n++)});
        TPodLink link(ports, TLinkProfile::Ide(), orlo::test::SuiteLinkTiming());
        link.LastPort = c.lastPort;
        EXPECT_EQ(link.FindPodPort(), c.expected);
        // The busy flag must be down again once the search returns, whatever its result.
        EXPECT_FALSE(link.PortSearchBusy);
        EXPECT_EQ(!prompt.records.empty(), c.chooserShown);
        if (c.chooserShown) {
            EXPECT_EQ(prompt.records[0].what, "choice");
            EXPECT_EQ(prompt.records[0].caption, "Select PORT");
        }
    }
}

TEST(PortDiscovery, NumbersFromNames)
{
    struct Case {
        std::string name, match;
        int number;
    };
    // A missing closing parenthesis still parses. Text that lacks "(COM", has extra spaces before
    // it, or carries an oversized number gives -1.
    for (auto &c : std::vector<Case>{
             {"STMicroelectronics Virtual COM Port (COM7)", "STMicroelectronics Virtual COM Port", 7},
             {"STMicroelectronics Virtual COM Port (COM12)", "STMicroelectronics Virtual COM Port", 12},
             {"USB Serial Device (COM3", "USB Serial Device", 3},
             {"USB Serial Device", "USB Serial Device", -1},
             {"USB Serial Device             (COM3)", "USB Serial Device", -1},
             {"Orlo Virtual COM Port (COM99999999)", "Orlo Virtual COM Port", -1},
         })
        EXPECT_EQ(PortNumberFromName(c.name, c.name.find(c.match) + c.match.size()), c.number) << c.name;
    EXPECT_EQ(ComDeviceName(9), "COM9");
    // COM9 is named plainly, while COM12 gets the Windows "\\.\" device prefix.
    EXPECT_EQ(ComDeviceName(12), "\\\\.\\COM12");
}

TEST(LinkLog, SwitchAndLines)
{
    // The switch matches "/L" or "/l" as a whole argument, in any position. Paths and longer words
    // that start with it do not match.
    EXPECT_TRUE(HasLinkLogSwitch({"/L"}));
    EXPECT_TRUE(HasLinkLogSwitch({"x.prj", "/l"}));
    EXPECT_FALSE(HasLinkLogSwitch({"/home/x/lab"}));
    EXPECT_FALSE(HasLinkLogSwitch({"/Lx"}));

    TScriptedPorts ports;
    TPodLink link(ports, TLinkProfile::Ide(), orlo::test::SuiteLinkTiming());
    // Removing any earlier log makes the header check below see a fresh file.
    std::filesystem::remove(link.LinkLogPath());
    link.OpenLinkLog(true);
    ASSERT_TRUE(link.LinkLogOpen);
    link.LinkLog("hello");
    link.LinkFailed = true;
    link.LinkLog("again");
    link.CloseLinkLog();
    std::string text = orlo::test::ReadFileText(link.LinkLogPath());
    EXPECT_EQ(text.rfind("OrloSTC LOG file\n", 0), 0u);
    // Each line records the latch state, padded so both spellings line up, followed by the text.
    EXPECT_NE(text.find("   COMErr: FALSE  - hello\n"), std::string::npos);
    EXPECT_NE(text.find("   COMErr: TRUE   - again\n"), std::string::npos);
    // A link planted in place of the log (a symbolic link to a file that is
    // there or not, another file hard-linked there) is replaced by the new
    // log: the files it led to are never written.
    orlo::test::TempDir dir;
    orlo::test::WriteFileText(dir / "there", "the user's file");
    for (const char *planted : {"symbolic", "dangling", "hard"}) {
        SCOPED_TRACE(planted);
        // Each case plants a different link where the log goes before the open.
        std::filesystem::remove(link.LinkLogPath());
        if (std::string(planted) == "hard")
            std::filesystem::create_hard_link(dir / "there", link.LinkLogPath());
        else
            std::filesystem::create_symlink(dir / (std::string(planted) == "symbolic" ? "there" : "missing"),
                                            link.LinkLogPath());
        link.OpenLinkLog(true);
        EXPECT_TRUE(link.LinkLogOpen);
        link.LinkLog("planted");
        link.CloseLinkLog();
        EXPECT_EQ(orlo::test::ReadFileText(dir / "there"), "the user's file");
        EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
        // After the open, the log path is a regular file with one link, not the planted link, and
        // the planted target still holds its own text.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(link.LinkLogPath())));
        EXPECT_EQ(std::filesystem::hard_link_count(link.LinkLogPath()), 1u);
        EXPECT_EQ(orlo::test::ReadFileText(link.LinkLogPath()).rfind("OrloSTC LOG file\n", 0), 0u);
        // The new log can be read and written only by its owner.
        EXPECT_EQ(std::filesystem::status(link.LinkLogPath()).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    std::filesystem::remove(link.LinkLogPath());
    // Profiles without a link log never open one.
    TPodLink tessio(ports, TLinkProfile::Tessio(), orlo::test::SuiteLinkTiming());
    tessio.OpenLinkLog(true);
    EXPECT_FALSE(tessio.LinkLogOpen);
}

TEST(PortDiscovery, ChooserFollowsTheSystemLanguage)
{
    ScriptedPrompt prompt;
    ScopedPrompt scope(prompt);
    TScriptedPorts ports;
    ports.entries = {{"USB Serial Device (COM3)", 3, "a"}, {"USB Serial Device (COM4)", 4, "b"}};
    TPodLink link(ports, TLinkProfile::Ide(), orlo::test::SuiteLinkTiming());
    link.Config.Chinese = false; // the IDE's language does not matter here
    // The chooser caption follows ORLO_LANG, not Config.Chinese. The variable is set back to "en"
    // once the search has returned.
    setenv("ORLO_LANG", "zh", 1);
    // No choice answer is scripted, and the result is the first listed port, 3.
    EXPECT_EQ(link.FindPodPort(), 3);
    setenv("ORLO_LANG", "en", 1);
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].caption, "选择通信端口");
}
