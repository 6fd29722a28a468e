#include "podsim/PodEngine.h"

#include "common/Bytes.h"
#include "common/Helpers.h"
#include "common/PodHelpers.h"
#include "podproto/PodImages.h"
#include "podproto/PodProtocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace orlo::podsim {

using namespace podproto;

namespace pi = orlo::podimages;

namespace {

constexpr uint8_t KindD = 0x44, KindS = 0x53, KindL = 0x4C;

} // namespace

std::optional<TFault> ParseFault(const std::string &textIn, std::string *error)
{
    static const std::pair<const char *, TFault::Kind> kinds[] = {
        {"delay", TFault::Delay},         {"noreply", TFault::NoReply},   {"short", TFault::Short},
        {"truncated", TFault::Truncated}, {"wrongtype", TFault::WrongType}, {"bulkonly", TFault::BulkOnly},
        {"bulkoverflow", TFault::BulkOverflow}, {"garbage", TFault::Garbage}, {"gone", TFault::Gone},
    };
    TFault f;
    std::string text = textIn;
    auto takeSuffix = [&](char mark, int &value) -> bool {
        size_t at = text.find(mark);
        if (at == std::string::npos)
            return true;
        std::string rest = text.substr(at + 1);
        text = text.substr(0, at);
        size_t end = rest.find_first_of("@%#");
        std::string num = rest.substr(0, end);
        if (end != std::string::npos)
            text += rest.substr(end);
        if (num.empty() || num.size() > 9 || num.find_first_not_of("0123456789") != std::string::npos)
            return false;
        value = std::stoi(num);
        return true;
    };
    bool ok = takeSuffix('#', f.count) && takeSuffix('%', f.skip);
    size_t at = text.find('@');
    if (ok && at != std::string::npos) {
        std::string target = text.substr(at + 1);
        text = text.substr(0, at);
        unsigned c = 0, k = 0;
        char dot = 0;
        std::istringstream in(target);
        ok = bool(in >> c >> dot >> k) && dot == '.' && in.peek() == EOF && c < 256 && k < 256;
        f.cls = int(c);
        f.code = int(k);
    }
    size_t colon = text.find(':');
    std::string name = text.substr(0, colon);
    if (ok && colon != std::string::npos) {
        std::string num = text.substr(colon + 1);
        ok = !num.empty() && num.find_first_not_of("0123456789") == std::string::npos && num.size() < 9;
        if (ok)
            f.arg = std::stoi(num);
    }
    bool known = false;
    for (auto &[n, k] : kinds)
        if (name == n) {
            f.kind = k;
            known = true;
        }
    if (!ok || !known) {
        if (error)
            *error = "bad fault '" + textIn + "' (kind[:ms][@class.code][%skip][#count]; kinds: delay noreply "
                     "short truncated wrongtype bulkonly bulkoverflow garbage gone)";
        return std::nullopt;
    }
    if ((f.kind == TFault::Delay || f.kind == TFault::Gone) && f.arg == 0)
        f.arg = f.kind == TFault::Delay ? 1500 : 500;
    return f;
}

std::optional<std::vector<TSignalChange>> ParseSignal(const std::string &text, std::string *error)
{
    std::vector<TSignalChange> out;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        size_t colon = item.find(':');
        std::string t = item.substr(0, colon), v = colon == std::string::npos ? "" : item.substr(colon + 1);
        if (t.empty() || v.empty() || v.size() > 2 || t.find_first_not_of("0123456789") != std::string::npos ||
            v.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos || t.size() > 18) {
            if (error)
                *error = "bad signal change '" + item + "' (tick:hexvalue)";
            return std::nullopt;
        }
        TSignalChange c{std::stoull(t), uint8_t(std::stoul(v, nullptr, 16))};
        if (!out.empty() && c.tick < out.back().tick) {
            if (error)
                *error = "signal changes must come in time order";
            return std::nullopt;
        }
        out.push_back(c);
    }
    return out;
}

TPodEngine::TPodEngine(TPodSimOptions options) : Flash(FlashSize, 0xFF), opt_(std::move(options))
{
    faultSeen_.assign(opt_.faults.size(), 0);
    // A 'D' pod's firmware is not ours to program: it always runs.
    FirmwareRunning = opt_.kind == KindD || opt_.kind == KindL;
    Memory.resize(4096);
    WGMemory.assign(4096, 0);
}

int TPodEngine::Depth() const
{
    if (opt_.kind == 3)
        return 1024;
    if (opt_.kind == KindD)
        return 2048;
    return 4096;
}

uint32_t TPodEngine::FlashWord(uint32_t address) const
{
    uint32_t o = address - FlashBase;
    if (address < FlashBase || o + 4 > FlashSize)
        return 0xFFFFFFFF;
    return GetLe32(Flash.data() + o);
}

bool TPodEngine::FirmwareValid() const
{
    uint32_t base = pi::FirmwareAddress - FlashBase;
    if (FlashWord(pi::FirmwareAddress) != pi::FirmwareStartMarker)
        return false;
    uint32_t version = FlashWord(0x0800EFFC);
    if (FlashWord(0x0800EFF8) != ~version || (version & 0x80000000u))
        return false;
    if (FlashWord(0x0800EFF4) != pi::WordSum(Flash.data() + base, (pi::FirmwareSize - 12) / 4))
        return false;
    uint32_t blockEnd = pi::FirmwareBlockAddress + pi::FirmwareBlockSize - 4 - FlashBase;
    return Flash[blockEnd] == 0 && Flash[blockEnd + 1] == 1 && Flash[blockEnd + 2] == 0 && Flash[blockEnd + 3] == 0;
}

void TPodEngine::PreloadArea(uint32_t address, const Bytes &data)
{
    uint32_t o = address - FlashBase;
    if (address < FlashBase || o + data.size() > FlashSize)
        return;
    std::copy(data.begin(), data.end(), Flash.begin() + o);
}

void TPodEngine::PreloadCurrentImages(int laKind, uint32_t version)
{
    if (opt_.kind == KindL) {
        // A Vasko pod that a driver has brought up before: its versions and
        // the version word of its flash block are current.
        VaskoVersions = {version, version, version, 0};
        PreloadArea(0x080037F8, {0x00, 0x01, 0x51, 0x03});
        FirmwareRunning = true;
        return;
    }
    const auto &img = pi::Images();
    bool gen = laKind == 3;
    pi::Bytes fw = opt_.kind == 2 ? img.FirmwareKind2 : img.FirmwareOther;
    pi::PrepareFirmware(fw, opt_.kind == 2 ? pi::FirmwareVersionKind2 : pi::FirmwareVersionOther);
    if (opt_.kind != KindD)
        PreloadArea(pi::FirmwareAddress, fw);
    pi::Bytes block = img.FirmwareBlock;
    pi::PrepareFirmwareBlock(block);
    PreloadArea(pi::FirmwareBlockAddress, block);
    if (opt_.kind == 2) {
        pi::Bytes fpga = gen ? img.FpgaGenerator : img.FpgaCapture;
        pi::Bytes alg = img.AlgorithmKind2;
        pi::PrepareKind2Images(fpga, alg, gen ? 0x10010200 : 0x10010100, 0x10010120);
        fpga.resize(pi::FpgaBlocks * pi::BlockSize);
        PreloadArea(pi::FpgaAddress, fpga);
        PreloadArea(pi::AlgorithmAddress, alg);
    } else if (opt_.kind == 3 || opt_.kind == KindS) {
        pi::Bytes image = gen ? img.Kind3Generator : img.Kind3Capture;
        pi::Bytes alg = img.AlgorithmKind3;
        pi::PrepareKind3Images(image, alg, gen ? 0x10010200 : 0x10010100, 0x10010209);
        PreloadArea(pi::Kind3Address, image);
        PreloadArea(pi::AlgorithmAddress, alg);
        if (opt_.kind == 3)
            PreloadArea(pi::Kind3ExtraAddress, img.FirmwareExtraKind3);
    } else if (opt_.kind == KindD) {
        pi::Bytes image = gen ? img.AnalyserGenerator : img.AnalyserCapture;
        pi::PrepareAnalyserImage(image, gen ? 0xD0010200 : 0xD0010100);
        PreloadArea(pi::AnalyserAddress, image);
    }
    FirmwareRunning = opt_.kind == KindD || FirmwareValid();
}

uint64_t TPodEngine::Now()
{
    if (opt_.ticksPerFrame)
        return clock_;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    return uint64_t(ns) / 5;
}

std::vector<TAction> TPodEngine::Feed(const uint8_t *data, size_t count)
{
    std::vector<TAction> out;
    rx_.insert(rx_.end(), data, data + count);
    while (!rx_.empty()) {
        size_t l = rx_[0];
        if (l < 4) {
            Say("host error: frame length byte " + std::to_string(l) + " is below 4; byte dropped");
            rx_.erase(rx_.begin());
            continue;
        }
        if (rx_.size() < l)
            break;
        Bytes f(rx_.begin(), rx_.begin() + long(l));
        rx_.erase(rx_.begin(), rx_.begin() + long(l));
        clock_ += opt_.ticksPerFrame;
        unsigned sum = 0;
        for (uint8_t b : f)
            sum += b;
        if (sum & 0xFF) {
            Say("host error: bad check byte in frame class " + std::to_string(f[1]) + " code " +
                std::to_string(f[2]) + " (sum " + std::to_string(sum & 0xFF) + ", want 0); frame ignored");
            continue;
        }
        HandleFrame(f, out);
        for (auto &a : out)
            if (a.kind != TAction::Send)
                return out; // the port goes; later bytes are lost with it
    }
    return out;
}

void TPodEngine::HandleFrame(const Bytes &f, std::vector<TAction> &out)
{
    uint8_t cls = f[1], code = f[2];
    if (Trace) {
        std::string line = "RX " + std::to_string(cls) + "." + std::to_string(code) + " len " + std::to_string(f.size());
        // Analyser register writes show their register and value.
        if (cls == ClassTarget && code == podcmd::WriteLAReg && f.size() == 6) {
            char rv[16];
            std::snprintf(rv, sizeof rv, " reg %02X=%02X", f[3], f[4]);
            line += rv;
        }
        Trace(line);
    }
    if (cls == ClassBuffer) {
        size_t n = f.size() >= 5 ? f[4] : 0;
        size_t offset = size_t(f[2]) | size_t(f[3]) << 8;
        if (f.size() != n + 6) {
            Say("host error: buffer write of " + std::to_string(n) + " bytes in a frame of length " +
                std::to_string(f.size()));
            return;
        }
        if (offset + n > buffer_.size()) {
            Say("host error: buffer write beyond the 1024-byte buffer at offset " + std::to_string(offset));
            return;
        }
        std::memcpy(buffer_.data() + offset, f.data() + 5, n);
        return;
    }
    std::optional<Bytes> payload;
    if (cls == ClassSystem) {
        payload = HandleSystem(f, out);
        if (!out.empty() && out.back().kind == TAction::Restart) {
            // The restart commands await no answer; faults do not apply.
            return;
        }
    } else if (cls == ClassTarget) {
        if (!FirmwareRunning) {
            Say("host error: class 3 command " + std::to_string(code) + " sent while the pod runs its loader");
            return;
        }
        payload = HandleTarget(f);
    } else if (cls == ClassBulk) {
        payload = HandleBulk(f, out);
    } else {
        Say("host error: unknown frame class " + std::to_string(cls));
        return;
    }
    if (!payload)
        return;
    Bytes frame;
    frame.push_back(uint8_t(payload->size() + 2));
    frame.push_back(cls == ClassSystem ? ReplySystem : ReplyTarget);
    frame.insert(frame.end(), payload->begin(), payload->end());
    ApplyFaults(f, frame, out);
}

std::optional<Bytes> TPodEngine::HandleBulk(const Bytes &f, std::vector<TAction> &out)
{
    if (!FirmwareRunning) {
        Say("host error: class 8 command " + std::to_string(f[2]) + " sent while the pod runs its loader");
        return std::nullopt;
    }
    Bytes bulk;
    auto a = Chip ? Chip->BulkCommand(f[2], f.data() + 3, int(f.size()) - 4, bulk) : std::nullopt;
    if (!a) {
        Say("host error: class 8 command " + std::to_string(f[2]) + " has no target to serve it");
        return std::nullopt;
    }
    // The data first, in frames of the bulk types, then the reply frame.
    Bytes frames;
    for (size_t at = 0; at < bulk.size(); at += tracecmd::BulkFramePayload) {
        size_t n = std::min<size_t>(tracecmd::BulkFramePayload, bulk.size() - at);
        frames.push_back(uint8_t(n + 2));
        frames.push_back(at == 0 ? ReplyBulkFirst : ReplyBulkNext);
        frames.insert(frames.end(), bulk.begin() + long(at), bulk.begin() + long(at + n));
    }
    if (!frames.empty())
        out.push_back({TAction::Send, frames, 0});
    return a;
}

void TPodEngine::ApplyFaults(const Bytes &f, Bytes reply, std::vector<TAction> &out)
{
    for (size_t i = 0; i < opt_.faults.size(); ++i) {
        TFault &fault = opt_.faults[i];
        if ((fault.cls >= 0 && fault.cls != f[1]) || (fault.code >= 0 && fault.code != f[2]))
            continue;
        if (fault.count <= 0)
            continue;
        if (faultSeen_[i]++ < fault.skip)
            continue;
        --fault.count;
        Say("injecting fault into the answer to " + std::to_string(f[1]) + "." + std::to_string(f[2]));
        switch (fault.kind) {
        case TFault::Delay:
            out.push_back({TAction::Send, reply, fault.arg});
            return;
        case TFault::NoReply:
            return;
        case TFault::Short:
            out.push_back({TAction::Send, {1}, 0});
            return;
        case TFault::Truncated:
            reply.resize(std::max<size_t>(1, reply.size() / 2));
            out.push_back({TAction::Send, reply, 0});
            return;
        case TFault::WrongType:
            reply[1] = reply[1] == ReplySystem ? ReplyTarget : ReplySystem;
            out.push_back({TAction::Send, reply, 0});
            return;
        case TFault::BulkOnly: {
            Bytes b;
            for (int k = 0; k < 20; ++k) {
                b.push_back(10);
                b.push_back(k == 0 ? ReplyBulkFirst : ReplyBulkNext);
                for (int j = 0; j < 8; ++j)
                    b.push_back(uint8_t(k + j));
            }
            out.push_back({TAction::Send, b, 0});
            return;
        }
        case TFault::BulkOverflow: {
            Bytes b;
            for (int k = 0; k < 20; ++k) {
                b.push_back(255);
                b.push_back(k == 0 ? ReplyBulkFirst : ReplyBulkNext);
                b.insert(b.end(), 253, uint8_t(k));
            }
            b.insert(b.end(), reply.begin(), reply.end());
            out.push_back({TAction::Send, b, 0});
            return;
        }
        case TFault::Garbage: {
            Bytes b = {0x03, 0x09, 0xA5};
            b.insert(b.end(), reply.begin(), reply.end());
            out.push_back({TAction::Send, b, 0});
            return;
        }
        case TFault::Gone:
            out.push_back({TAction::Disappear, {}, fault.arg});
            return;
        }
    }
    out.push_back({TAction::Send, reply, 0});
}

bool TPodEngine::EraseFlash(uint32_t address, uint32_t pages)
{
    uint32_t o = address - FlashBase;
    if (address < FlashBase || o % PageSize || pages == 0 || o + pages * PageSize > FlashSize) {
        Say("host error: erase of " + std::to_string(pages) + " pages at " + HexDWord(address) +
            " is not on page boundaries inside the flash");
        return false;
    }
    std::fill(Flash.begin() + o, Flash.begin() + o + pages * PageSize, 0xFF);
    ++EraseCount;
    return true;
}

bool TPodEngine::ProgramFlash(uint32_t address, uint32_t length)
{
    uint32_t o = address - FlashBase;
    if (address < FlashBase || length > 1024 || o + length > FlashSize) {
        Say("host error: program of " + std::to_string(length) + " bytes at " + HexDWord(address) +
            " outside the flash");
        return false;
    }
    uint8_t data[1024];
    std::memcpy(data, buffer_.data(), sizeof data);
    UnscrambleWords(std::span<uint8_t>(data, sizeof data), PodScrambleKey1, PodScrambleKey2, 1024, 0);
    bool ok = true;
    for (uint32_t i = 0; i < length; ++i) {
        Flash[o + i] &= data[i];
        if (Flash[o + i] != data[i])
            ok = false;
    }
    if (!ok)
        Say("host error: programmed " + HexDWord(address) + " without erasing it first");
    for (uint32_t cell : BadCells)
        if (cell >= address && cell < address + length)
            Flash[cell - FlashBase] = 0;
    ++ProgramCount;
    return ok;
}

bool TPodEngine::ExpectLength(const Bytes &f, size_t length)
{
    if (f.size() == length)
        return true;
    Say("host error: command 1." + std::to_string(f[2]) + " has length " + std::to_string(f.size()) + ", want " +
        std::to_string(length));
    return false;
}

// ------------------------------------------------------- the pod's own commands

std::optional<Bytes> TPodEngine::HandleSystem(const Bytes &f, std::vector<TAction> &out)
{
    switch (f[2]) {
    case syscmd::Version: return Version(f);
    case syscmd::ReadId: return ReadId(f);
    case syscmd::ProgFlash: return ProgFlashCommand(f);
    case syscmd::ReadFlash: return ReadFlash(f);
    case syscmd::EraseMonitor: EraseMonitor(out); return std::nullopt;
    case syscmd::RunMonitor: RunMonitor(out); return std::nullopt;
    case syscmd::ReadPens: return opt_.kind == KindL ? FpgaCommand(f) : ReadPens();
    case syscmd::WriteOpt: return opt_.kind == KindL ? WriteVaskoVersions(f) : WriteOptionBlock(f);
    case syscmd::FirmwareBlock: return FirmwareBlock(f);
    case syscmd::StartPod: return StartPod(f);
    default:
        Say("host error: unknown pod command 1." + std::to_string(f[2]));
        return std::nullopt;
    }
}

std::optional<Bytes> TPodEngine::Version(const Bytes &f)
{
    if (!ExpectLength(f, 62))
        return std::nullopt;
    for (int i = 0; i < podproto::VersionFillerLength; ++i)
        if (f[size_t(10 + i)] != podproto::VersionFiller(i)) {
            Say("host error: version command handshake byte " + std::to_string(i) + " differs");
            break;
        }
    if (f[3] != 1 || f[9] != 0)
        Say("host error: version command with Mode " + std::to_string(f[3]) + " and Value " + std::to_string(f[9]));
    if (opt_.kind == KindL) {
        // The Vasko pod answers its four version words in bytes 6-21.
        Bytes p(22, 0);
        p[0] = 1, p[1] = 1, p[2] = 0, p[3] = 1, p[4] = KindL, p[5] = 1;
        for (int w = 0; w < 4; ++w)
            SetLe32(p.data() + 6 + 4 * w, VaskoVersions[size_t(w)]);
        return p;
    }
    uint32_t version = FirmwareRunning ? FlashWord(0x0800EFFC) : 0;
    Bytes p(15, 0);
    p[0] = syscmd::Version;
    p[1] = uint8_t(version >> 8);
    p[2] = uint8_t(version);
    p[3] = FirmwareRunning ? 1 : 0;
    p[4] = opt_.kind;
    p[5] = 1;
    p[14] = opt_.status;
    return p;
}

std::optional<Bytes> TPodEngine::ReadId(const Bytes &f)
{
    if (!ExpectLength(f, 4))
        return std::nullopt;
    Bytes p = {syscmd::ReadId};
    AppendLe32(p, opt_.serial);
    AppendLe32(p, opt_.second);
    return p;
}

std::optional<Bytes> TPodEngine::ProgFlashCommand(const Bytes &f)
{
    if (!ExpectLength(f, 11))
        return std::nullopt;
    uint32_t address = GetLe32(f.data() + 4);
    uint32_t length = GetLe16(f.data() + 8);
    bool ok = f[3] == 0 ? EraseFlash(address, length) : f[3] == 1 ? ProgramFlash(address, length) : false;
    return Bytes{syscmd::ProgFlashReply, uint8_t(ok ? 1 : 0)};
}

std::optional<Bytes> TPodEngine::ReadFlash(const Bytes &f)
{
    if (!ExpectLength(f, 9))
        return std::nullopt;
    uint32_t address = GetLe32(f.data() + 3);
    uint32_t count = f[7];
    Bytes p = {syscmd::ReadFlash};
    uint32_t o = address - FlashBase;
    if (address < FlashBase || o + count > FlashSize) {
        Say("host error: flash read of " + std::to_string(count) + " bytes at " + HexDWord(address) +
            " outside the flash");
        return p;
    }
    p.insert(p.end(), Flash.begin() + o, Flash.begin() + o + count);
    return p;
}

void TPodEngine::EraseMonitor(std::vector<TAction> &out)
{
    // Erase the firmware's start marker and restart in the loader.
    for (int i = 0; i < 4; ++i)
        Flash[pi::FirmwareAddress - FlashBase + uint32_t(i)] = 0;
    FirmwareRunning = false;
    out.push_back({TAction::Restart, {}, 0});
}

void TPodEngine::RunMonitor(std::vector<TAction> &out)
{
    // Leave the loader.
    FirmwareRunning = FirmwareValid() || opt_.kind == KindD;
    if (!FirmwareRunning)
        Say("the firmware in flash is not valid; the pod stays in its loader");
    out.push_back({TAction::Restart, {}, 0});
}

std::optional<Bytes> TPodEngine::ReadPens()
{
    // The pen's readings; the third is the voltage of input 0: about 3.3 V
    // when it is high, the pen's 0.08 V offset when low (the host takes
    // reading x 3.3 / 1350 - 0.08).
    Bytes p = {syscmd::ReadPens};
    for (int i = 0; i < 8; ++i) {
        uint16_t v = uint16_t(i != 2 ? 0 : (PenInput() & 1) ? 1383 : 33);
        p.push_back(uint8_t(v));
        p.push_back(uint8_t(v >> 8));
    }
    return p;
}

std::optional<Bytes> TPodEngine::WriteVaskoVersions(const Bytes &f)
{
    if (!ExpectLength(f, 16))
        return std::nullopt;
    uint32_t key = GetLe32(f.data() + 3), word = GetLe32(f.data() + 7);
    VaskoVersions = {key, key, word, VaskoVersions[3]};
    return Bytes{syscmd::WriteOpt};
}

std::optional<Bytes> TPodEngine::WriteOptionBlock(const Bytes &f)
{
    if (!ExpectLength(f, 31))
        return std::nullopt;
    unsigned sum = 0;
    for (int i = 3; i <= 13; ++i)
        sum += f[size_t(i)];
    if (sum & 0xFF)
        Say("host error: option block check byte is wrong");
    uint32_t block = (opt_.kind == KindD ? 0x0800F000u : 0x0800F800u) - FlashBase;
    for (int i = 0; i < 11; ++i)
        Flash[block + 17 + uint32_t(i)] = f[size_t(3 + i)];
    for (int i = 0; i < 16; ++i)
        Flash[block + 32 + uint32_t(i)] = f[size_t(14 + i)];
    return Bytes{syscmd::WriteOpt};
}

std::optional<Bytes> TPodEngine::FirmwareBlock(const Bytes &f)
{
    // A firmware block from the buffer into the pod's RAM.
    if (opt_.kind != KindL || !ExpectLength(f, 12))
        return std::nullopt;
    uint32_t length = GetLe32(f.data() + 7);
    if (length == 0 || length > 1024)
        Say("host error: firmware block of " + std::to_string(length) + " bytes");
    ++VaskoFirmwareBlocks;
    return Bytes{syscmd::FirmwareBlock};
}

std::optional<Bytes> TPodEngine::StartPod(const Bytes &f)
{
    if (opt_.kind != KindL || !ExpectLength(f, 8))
        return std::nullopt;
    ++VaskoStarts;
    return Bytes{syscmd::StartPod};
}

std::optional<Bytes> TPodEngine::FpgaCommand(const Bytes &f)
{
    uint8_t sub = f.size() > 4 ? f[3] : 0;
    bool known = sub >= fpgacmd::Instruction && sub <= fpgacmd::Clocks;
    if (!known || f.size() != (sub == fpgacmd::Instruction ? 6u : 7u)) {
        Say("host error: FPGA command " + std::to_string(sub) + " of length " + std::to_string(f.size()));
        return std::nullopt;
    }
    Bytes p = {syscmd::ReadPens, 0, 0, 0, 0};
    if (sub == fpgacmd::Instruction) {
        vaskoInstruction_ = f[4];
    } else if (sub == fpgacmd::ShiftCapture || sub == fpgacmd::ShiftData) {
        int bits = f[4] | f[5] << 8;
        if (sub == fpgacmd::ShiftData) {
            if (bits != 638)
                Say("host error: FPGA data shift of " + std::to_string(bits) + " bits");
            ++VaskoDataShifts;
        }
        // The identity capture answers the FPGA's identification value;
        // other shifts answer the first bits shifted in.
        uint32_t out =
            vaskoInstruction_ == fpgacmd::IdentifyInstruction ? fpgacmd::Identity : GetLe32(buffer_.data());
        SetLe32(p.data() + 1, out);
    }
    return p;
}

bool TPodEngine::GeneratorImage() const
{
    // The Vasko pod's logic carries both engines: register 4 belongs to the
    // one that was configured last.
    if (opt_.kind == KindL)
        return vaskoGenerator_;
    uint32_t v = 0xFFFFFFFF;
    if (opt_.kind == 2)
        v = FlashWord(pi::FpgaVersionAddress);
    else if (opt_.kind == 3 || opt_.kind == KindS)
        v = FlashWord(pi::Kind3Address);
    else if (opt_.kind == KindD)
        v = FlashWord(pi::AnalyserVersionAddress);
    return v != 0xFFFFFFFF && ((v >> 8) & 0xFF) == 0x02;
}

// ----------------------------------- pod registers, analyser and generator

std::optional<Bytes> TPodEngine::HandleTarget(const Bytes &f)
{
    switch (f[2]) {
    case podcmd::WritePodReg: return WritePodReg(f);
    case podcmd::ReadPodReg: return ReadPodReg(f);
    case podcmd::WriteLAReg: return WriteLAReg(f);
    case podcmd::ReadLAReg: return ReadLAReg(f);
    case podcmd::Trigger: return TriggerSettings(f);
    case podcmd::AnalyserStatus: return AnalyserStatus();
    case podcmd::CaptureBlock: return CaptureBlock();
    case podcmd::WGConfig: return WGConfig(f);
    case podcmd::WGPosition: return WGPosition();
    case podcmd::WGStore: return WGStore();
    case podcmd::RunTimer: return RunTimer();
    default:
        // Commands the pod passes on to the target chip; without one, the
        // pod answers without the monitor's acknowledgement.
        if (Chip)
            return Chip->MonitorCommand(f[2], f.data() + 3, int(f.size()) - 4);
        return Bytes{0};
    }
}

uint8_t TPodEngine::LARegister(uint8_t r)
{
    if (opt_.kind == KindD) {
        if ((r & 0xF0) != 0x10)
            Say("host error: analyser register " + std::to_string(r) + " not mapped for pod kind 'D'");
        return r & 0x0F;
    }
    return r & 0x1F;
}

std::optional<Bytes> TPodEngine::WritePodReg(const Bytes &f)
{
    if (f.size() == 6) {
        PodRegs[f[3] & 0x1F] = f[4];
        if (f[3] == podreg::StartTimeout) {
            MonitorTimeoutHigh = MonitorTimeoutLow;
            MonitorTimeoutLow = f[4];
        }
        if (f[3] == podreg::RunTimerReset && f[4] == 1) {
            runTimerStart_ = Now();
            auto chipTime = Chip ? Chip->RunTime() : std::nullopt;
            chipTimerStart_ = chipTime ? *chipTime : 0;
        }
    }
    return Bytes{0};
}

std::optional<Bytes> TPodEngine::ReadPodReg(const Bytes &f)
{
    uint8_t r = f.size() == 5 ? f[3] : 0;
    uint8_t v = PodRegs[r & 0x1F];
    if (r == podreg::RunState)
        v = (Chip && Chip->Running()) ? 1 : 0;
    return Bytes{v};
}

std::optional<Bytes> TPodEngine::WriteLAReg(const Bytes &f)
{
    if (f.size() == 6) {
        uint8_t r = LARegister(f[3]);
        LARegs[r] = f[4];
        if (r == 4) {
            if (GeneratorImage())
                WriteGeneratorControl(f[4]);
            else
                WriteAnalyserControl(f[4]);
        }
    }
    return Bytes{0};
}

std::optional<Bytes> TPodEngine::ReadLAReg(const Bytes &f)
{
    uint8_t r = f.size() == 5 ? LARegister(f[3]) : 0;
    if (r != 4)
        return Bytes{LARegs[r]};
    if (GeneratorImage()) {
        uint8_t pattern;
        uint32_t remaining;
        uint16_t index;
        GeneratorState(pattern, remaining, index);
        return Bytes{uint8_t((WGResetNeeded ? 1 : 0) | (WGRunning ? 2 : 0))};
    }
    EndAutomaticCapture();
    return Bytes{uint8_t((Wrapped ? 1 : 0) | (Done ? 2 : 0))};
}

std::optional<Bytes> TPodEngine::TriggerSettings(const Bytes &f)
{
    if (f.size() != 14) {
        Say("host error: trigger settings frame of length " + std::to_string(f.size()));
        return Bytes{0};
    }
    if (f[4] != f[5])
        Say("host error: the first trigger byte must be sent twice");
    LAControl = f[3];
    Trigger = {f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12]};
    vaskoGenerator_ = false;
    return Bytes{0};
}

std::optional<Bytes> TPodEngine::AnalyserStatus()
{
    EndAutomaticCapture();
    Bytes p(20, 0);
    // One state nibble per pen input: 1 high, 0 low.
    uint32_t states = 0;
    for (int n = 0; n < 8; ++n)
        states |= uint32_t((PenInput() >> n) & 1) << (4 * n);
    SetLe32(p.data(), states);
    // The trigger counter still to run, minus one (the host shows it plus
    // one); it stays at 0 once the trigger has come.
    uint16_t left = uint16_t(EventsLeft > 0 ? EventsLeft - 1 : 0);
    p[14] = uint8_t(left);
    p[15] = uint8_t(left >> 8);
    uint16_t memLeft = uint16_t(Wrapped ? 0 : Depth() - WritePos);
    p[16] = uint8_t(memLeft);
    p[17] = uint8_t(memLeft >> 8);
    p[18] = uint8_t(WritePos);
    p[19] = uint8_t(WritePos >> 8);
    return p;
}

std::optional<Bytes> TPodEngine::CaptureBlock()
{
    Bytes p;
    for (int j = 0; j < 15; ++j) {
        const TSample &s = Memory[size_t(ReadPos)];
        p.push_back(s.value);
        p.push_back(uint8_t(s.stamp));
        p.push_back(uint8_t(s.stamp >> 8));
        p.push_back(uint8_t(s.stamp >> 16));
        ReadPos = (ReadPos + 1) % Depth();
    }
    return p;
}

std::optional<Bytes> TPodEngine::WGConfig(const Bytes &f)
{
    if (f.size() == 8) {
        WGControl = f[3];
        WGOutputMask = f[4];
        WGSteps = f[6] * 256 + f[5] + 1;
        if (WGSteps > Depth())
            Say("host error: generator length " + std::to_string(WGSteps) + " exceeds the depth");
        WGSteps = std::min(WGSteps, Depth());
        vaskoGenerator_ = true;
    }
    return Bytes{0};
}

std::optional<Bytes> TPodEngine::WGPosition()
{
    uint8_t pattern;
    uint32_t remaining;
    uint16_t index;
    GeneratorState(pattern, remaining, index);
    return Bytes{pattern,        uint8_t(remaining), uint8_t(remaining >> 8), uint8_t(remaining >> 16),
                 uint8_t(index), uint8_t(index >> 8)};
}

std::optional<Bytes> TPodEngine::WGStore()
{
    for (int r = 0; r < 256; ++r) {
        WGMemory[size_t(WGStorePos)] = GetLe32(buffer_.data() + 4 * r);
        WGStorePos = (WGStorePos + 1) % Depth();
    }
    return Bytes{0};
}

std::optional<Bytes> TPodEngine::RunTimer()
{
    auto chipTime = Chip ? Chip->RunTime() : std::nullopt;
    uint64_t t = chipTime ? *chipTime - chipTimerStart_ : (Now() - runTimerStart_) / 2; // 10 ns steps
    t *= opt_.runTimerScale;
    return Bytes{uint8_t(t), uint8_t(t >> 8), uint8_t(t >> 16), uint8_t(t >> 24), uint8_t(t >> 32)};
}

// ------------------------------------------------------------ capture engine

bool TPodEngine::ConditionMet(uint8_t value, std::optional<uint8_t> previous) const
{
    uint8_t levelMask = Trigger[2] & Trigger[0];
    if ((value & levelMask) != (Trigger[1] & levelMask))
        return false;
    uint8_t edge = Trigger[3];
    if (edge) {
        if (!previous)
            return false;
        bool rising = LAControl & 0x20;
        bool was = *previous & edge, is = value & edge;
        return rising ? (!was && is) : (was && !is);
    }
    return true;
}

void TPodEngine::StoreSample(uint8_t value, uint64_t tick)
{
    if (Done)
        return;
    bool filler = lastValue_ && *lastValue_ == value && tick != 0;
    Memory[size_t(WritePos)] = {value, uint32_t(tick & 0x7FFFF)};
    WritePos = (WritePos + 1) % Depth();
    if (WritePos == 0)
        Wrapped = true;
    lastStampTick_ = tick;
    std::optional<uint8_t> previous = lastValue_;
    lastValue_ = value;
    if (VaskoAutomatic())
        return; // no trigger: the target's run decides the end
    if (Triggered) {
        if (++afterTrigger_ >= int(Trigger[6] | Trigger[7] << 8))
            Done = true;
        return;
    }
    if (filler)
        return;
    bool cond = ConditionMet(value, previous);
    bool event = cond && (Trigger[3] != 0 || !conditionBefore_);
    conditionBefore_ = cond;
    if (event && EventsLeft > 0 && --EventsLeft == 0) {
        Triggered = true;
        afterTrigger_ = 0;
        if ((Trigger[6] | Trigger[7] << 8) == 0)
            Done = true;
    }
}

uint8_t TPodEngine::PenInput() const
{
    if (lastValue_)
        return *lastValue_;
    uint8_t initial = 0;
    for (const auto &c : opt_.signal)
        if (c.tick == 0)
            initial = c.value;
    return initial;
}

void TPodEngine::RunCapture(bool forced)
{
    auto fillUntil = [&](uint64_t tick) {
        while (!Done && lastValue_ && tick - lastStampTick_ >= 0x80000)
            StoreSample(*lastValue_, lastStampTick_ + 0x80000);
    };
    const auto &sig = opt_.signal;
    if (!lastValue_) {
        uint8_t initial = 0;
        while (signalPos_ < sig.size() && sig[signalPos_].tick == 0)
            initial = sig[signalPos_++].value;
        StoreSample(initial, 0);
    }
    while (!Done && signalPos_ < sig.size()) {
        const TSignalChange &c = sig[signalPos_++];
        fillUntil(c.tick);
        if (!Done && c.value != *lastValue_)
            StoreSample(c.value, c.tick);
    }
    if (VaskoAutomatic()) {
        if (forced)
            Done = true;
        else
            autoRuns_ = Chip->Runs();
        return;
    }
    bool automatic = LAControl & 0x08;
    if (!Triggered && (forced || automatic)) {
        Triggered = true;
        afterTrigger_ = 0;
        if (automatic || (Trigger[6] | Trigger[7] << 8) == 0)
            Done = true;
    }
    while (Triggered && !Done)
        StoreSample(*lastValue_, lastStampTick_ + 0x80000);
}

bool TPodEngine::VaskoAutomatic() const { return opt_.kind == KindL && Chip && (LAControl & 0x08); }

void TPodEngine::EndAutomaticCapture()
{
    if (VaskoAutomatic() && Armed && !Done && Chip->Runs() > autoRuns_ && !Chip->Running())
        Done = true;
}

void TPodEngine::WriteAnalyserControl(uint8_t v)
{
    if (v & 0x02) { // clear
        WritePos = ReadPos = 0;
        Wrapped = Done = Armed = Triggered = false;
        lastValue_.reset();
        signalPos_ = 0;
        conditionBefore_ = false;
    }
    if (v & 0x04) { // stop: the read-out starts from the beginning
        Armed = false;
        ReadPos = 0;
    }
    if ((v & 0x11) == 0x11 && !Armed && !(v & 0x04)) {
        Armed = true;
        EventsLeft = (Trigger[4] | Trigger[5] << 8) + 1;
        RunCapture(false);
    }
    if ((v & 0x40) && Armed && !Done)
        RunCapture(true);
    LAControl = uint8_t(v & ~0x46);
}

// ---------------------------------------------------------- generator engine

void TPodEngine::GeneratorState(uint8_t &pattern, uint32_t &remaining, uint16_t &index)
{
    int steps = std::max(1, std::min(WGSteps, Depth()));
    uint64_t total = 0;
    for (int i = 0; i < steps; ++i)
        total += (WGMemory[size_t(i)] >> 8) + 1;
    uint64_t elapsed = WGRunning ? GeneratorNow() - WGStartTick : WGStartTick;
    if (WGRunning && !(WGControl & 0x04) && elapsed >= total) {
        // Played once to the end: stopped, a reset is needed before the next run.
        WGRunning = false;
        WGResetNeeded = true;
        WGStartTick = total;
        elapsed = total;
    }
    const uint64_t played = elapsed;
    if (total && (WGControl & 0x04))
        elapsed %= total;
    uint64_t cum = 0;
    int i = 0;
    for (; i < steps; ++i) {
        uint64_t d = (WGMemory[size_t(i)] >> 8) + 1;
        if (elapsed < cum + d)
            break;
        cum += d;
    }
    if (i >= steps) {
        i = steps - 1;
        remaining = 0;
    } else {
        remaining = uint32_t(cum + ((WGMemory[size_t(i)] >> 8) + 1) - elapsed);
    }
    pattern = uint8_t(WGMemory[size_t(i)]);
    index = uint16_t((i + 1) % Depth());
    if (Trace)
        Trace("WG elapsed=" + std::to_string(played) + " step=" +
              std::to_string(i) + " left=" + std::to_string(remaining) + " running=" + std::to_string(WGRunning));
}

void TPodEngine::WriteGeneratorControl(uint8_t v)
{
    uint8_t pattern;
    uint32_t remaining;
    uint16_t index;
    if (v & 0x02) { // reset: rewind the store and the play position
        WGStorePos = 0;
        WGRunning = false;
        WGResetNeeded = false;
        WGStartTick = 0;
    }
    if ((v ^ WGControl) & 0x08) { // another clock: keep the elapsed time
        uint64_t elapsed = WGRunning ? GeneratorNow() - WGStartTick : 0;
        WGControl = uint8_t((WGControl & ~0x08) | (v & 0x08));
        if (WGRunning)
            WGStartTick = GeneratorNow() - elapsed;
    }
    // Run, or (bit 3) enabled to run along with the target.
    bool run = (v & 0x11) == 0x11 || (v & 0x09) == 0x09;
    if (run && !WGRunning && !WGResetNeeded) {
        WGRunning = true;
        WGStartTick = GeneratorNow() - WGStartTick; // continue where it stopped
    } else if (!run && WGRunning) {
        GeneratorState(pattern, remaining, index);
        if (WGRunning) {
            WGStartTick = GeneratorNow() - WGStartTick; // keep the elapsed time
            WGRunning = false;
        }
    }
    WGControl = uint8_t(v & ~0x02);
}

} // namespace orlo::podsim
