#include "podsim/arm/ArmChip.h"

#include "common/Bytes.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace orlo::podsim {

namespace {

const TArmDevice kDevices[] = {
    {"STM32F103C8", 0x10000, 0x5000, false, TArmFamily::F1, 0},
    {"STM32F103RB", 0x20000, 0x5000, false, TArmFamily::F1, 0},
    {"STM32F407VG", 0x100000, 0x20000, true, TArmFamily::F4, 0x10000},
    {"STM32F411RE", 0x80000, 0x20000, true, TArmFamily::F4, 0},
};

constexpr uint32_t DhcsrHalted = 0x00030003, DhcsrRunning = 0x00010001, DhcsrLockup = 1u << 19;
constexpr uint32_t CcmBase = 0x10000000, DbgMcuIdcode = 0xE0042000, DbgMcuCr = 0xE0042004;
constexpr uint32_t CpuidM3 = 0x412FC231, CpuidM4 = 0x410FC241;
// How many instructions a run slice executes before it lets other commands in.
constexpr uint64_t SliceInstructions = 20000;
// The longest a status read waits for the running core's slice: well inside
// the host's reply timeout.
constexpr auto SliceWaitLimit = std::chrono::milliseconds(1000);
// How many exceptions the emulator's hooks enter with no instruction run in
// between before its run is ended.
constexpr int StuckEntries = 256;

// Unicorn register of a mirror word (0-20), or 0 when it has none.
int UcRegister(int index)
{
    static const int core[] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,
                               UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7,  UC_ARM_REG_R8,  UC_ARM_REG_R9,
                               UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_SP,  UC_ARM_REG_LR,
                               UC_ARM_REG_PC,  UC_ARM_REG_XPSR, UC_ARM_REG_MSP, UC_ARM_REG_PSP};
    return index >= 0 && index < int(std::size(core)) ? core[index] : 0;
}

} // namespace

const TArmDevice *FindArmDevice(const std::string &name)
{
    for (const TArmDevice &d : kDevices) {
        std::string a = d.Name, b = name;
        if (a.size() != b.size())
            continue;
        if (std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) { return std::toupper(x) == std::toupper(y); }))
            return &d;
    }
    return nullptr;
}

std::string ArmDeviceNames()
{
    std::string s;
    for (const TArmDevice &d : kDevices)
        s += (s.empty() ? "" : ", ") + std::string(d.Name);
    return s;
}

TArmChip::TArmChip(const TArmDevice &device)
    : device_(device), flash_(device.FlashSize, 0xFF), ram_(device.RamSize, 0), ccm_(device.CcmSize, 0),
      sys_(device.Fpu ? CpuidM4 : CpuidM3, device.Fpu), periph_(device.Family, device.FlashSize)
{
    uc_open(UC_ARCH_ARM, uc_mode(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_);
    uc_ctl_set_cpu_model(uc_, device.Fpu ? UC_CPU_ARM_CORTEX_M4 : UC_CPU_ARM_CORTEX_M3);
    // Runs end at the addresses Emulate gives.
    uc_ctl_exits_enable(uc_);
    // Flash at its own address and at 0 (boot alias), RAM. The core's
    // stores into flash reach the flash controller, which alone changes it.
    uc_mem_map_ptr(uc_, FlashBase, flash_.size(), UC_PROT_READ | UC_PROT_EXEC, flash_.data());
    uc_mem_map_ptr(uc_, 0, flash_.size(), UC_PROT_READ | UC_PROT_EXEC, flash_.data());
    uc_mem_map_ptr(uc_, RamBase, ram_.size(), UC_PROT_ALL, ram_.data());
    if (!ccm_.empty())
        uc_mem_map_ptr(uc_, CcmBase, ccm_.size(), UC_PROT_READ | UC_PROT_WRITE, ccm_.data());
    // The peripheral buses (the flash controller among them), the device's
    // ID page, the private peripheral bus. What none of these holds raises
    // a bus fault.
    uc_mmio_map(uc_, TArmPeripherals::BusBase, TArmPeripherals::BusSpan, &TArmChip::BusRead, this,
                &TArmChip::BusWrite, this);
    if (device.Family == TArmFamily::F4)
        uc_mmio_map(uc_, TArmPeripherals::Ahb2Base, TArmPeripherals::Ahb2Span, &TArmChip::Ahb2Read, this,
                    &TArmChip::Ahb2Write, this);
    uc_mem_map_ptr(uc_, periph_.IdPageBase(), periph_.IdPage().size(), UC_PROT_READ,
                   const_cast<uint8_t *>(periph_.IdPage().data()));
    uc_mmio_map(uc_, PpbBase, PpbSpan, &TArmChip::PpbRead, this, &TArmChip::PpbWrite, this);
    uc_mmio_map(uc_, SramBitBand, BitBandSpan, &TArmChip::BitBandHookRead<SramBitBand>, this,
                &TArmChip::BitBandHookWrite<SramBitBand>, this);
    uc_mmio_map(uc_, PeripheralBitBand, BitBandSpan, &TArmChip::BitBandHookRead<PeripheralBitBand>, this,
                &TArmChip::BitBandHookWrite<PeripheralBitBand>, this);
    periph_.Transmit = [this](const std::string &usart, uint8_t byte) { UsartByte(usart, byte); };
    f4Flash_.Complain = [this](const std::string &s) { Say(s); };
    uc_hook hook;
    uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE_PROT, reinterpret_cast<void *>(&TArmChip::FlashStoreHook), this, 1, 0);
    uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(&TArmChip::CodeHook), this, 1, 0);
    uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void *>(&TArmChip::InterruptHook), this, 1, 0);
    uc_hook_add(uc_, &hook, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void *>(&TArmChip::UnmappedHook), this, 1, 0);
    Reset(0xFFFFFFFF);
}

TArmChip::~TArmChip()
{
    HaltRun();
    uc_close(uc_);
}

void TArmChip::Say(const std::string &s)
{
    if (Complain)
        Complain(s);
}

uint32_t TArmChip::Cpuid() const { return device_.Fpu ? CpuidM4 : CpuidM3; }

uint32_t TArmChip::DebugRegister(uint32_t address) const
{
    switch (address) {
    case RegCpuid:
        return Cpuid();
    case RegDhcsr:
        return (running_ ? DhcsrRunning : DhcsrHalted) | (lockedUp_ ? DhcsrLockup : 0);
    case RegDwtCtrl:
        return Trace.DwtCtrl;
    case RegFpCtrl:
        return uint32_t(CodeComparators) << 4 | 0x200 | 1; // 6 code, 2 literal comparators, enabled
    default:
        if (address >= RegFpComp0 && address < RegFpComp0 + 4 * CodeComparators)
            return comparators_[(address - RegFpComp0) / 4];
        return 0;
    }
}

bool TArmChip::InFlash(uint32_t a) const
{
    return (a >= FlashBase && a - FlashBase < flash_.size()) || a < flash_.size();
}

bool TArmChip::PreloadFlash(uint32_t offset, const std::vector<uint8_t> &bytes)
{
    TCommandLock g(*this);
    if (offset > flash_.size() || bytes.size() > flash_.size() - offset)
        return false;
    std::copy(bytes.begin(), bytes.end(), flash_.begin() + offset);
    flashCtl_.Changed = true;
    return true;
}

void TArmChip::FlushChangedCode()
{
    if (!flashCtl_.Changed && !f4Flash_.Changed)
        return;
    flashCtl_.Changed = f4Flash_.Changed = false;
    uc_ctl_remove_cache(uc_, 0, flash_.size());
    uc_ctl_remove_cache(uc_, FlashBase, FlashBase + flash_.size());
}

void TArmChip::DropTranslatedCode()
{
    // Where code can run from: the flash (and its alias at 0), RAM and the
    // core-coupled RAM.
    uc_ctl_remove_cache(uc_, 0, flash_.size());
    uc_ctl_remove_cache(uc_, FlashBase, FlashBase + flash_.size());
    uc_ctl_remove_cache(uc_, RamBase, RamBase + ram_.size());
    if (!ccm_.empty())
        uc_ctl_remove_cache(uc_, CcmBase, CcmBase + ccm_.size());
}

bool TArmChip::FlashStoreHook(uc_struct *, int, uint64_t address, int size, int64_t value, void *self)
{
    auto *c = static_cast<TArmChip *>(self);
    uint32_t a = uint32_t(address);
    if (a < c->flash_.size())
        a += FlashBase; // the boot alias
    if (!c->InFlash(uint32_t(address))) {
        c->faultAddress_ = uint32_t(address); // a store into other read-only memory: a bus fault
        return false;
    }
    // The store is taken whatever the controller does with it: a store the
    // controller refuses only sets its error bit, as on the real bus.
    uint32_t at = a - FlashBase;
    // The F4 devices' own interface takes the store unless the simple
    // controller (the flash algorithms') is set up to program.
    if (c->device_.Family == TArmFamily::F4 && !c->flashCtl_.Programming())
        c->f4Flash_.ProgramWrite(a, size, uint64_t(value));
    else
        c->flashCtl_.ProgramWrite(a, size, uint64_t(value));
    if (size > 0 && at + uint32_t(size) <= c->flash_.size())
        c->flashFixups_.push_back({at, {c->flash_.begin() + at, c->flash_.begin() + at + size}});
    return true;
}

void TArmChip::ApplyFlashFixups()
{
    for (auto &[at, bytes] : flashFixups_)
        std::copy(bytes.begin(), bytes.end(), flash_.begin() + at);
    flashFixups_.clear();
}

bool TArmChip::UnmappedHook(uc_struct *, int, uint64_t address, int, int64_t, void *self)
{
    static_cast<TArmChip *>(self)->faultAddress_ = uint32_t(address);
    return false; // the emulator stops; Settle raises the bus fault
}

uint32_t TArmChip::PeripheralRead(uint32_t address, unsigned size)
{
    if (InF4Flash(address))
        return f4Flash_.Read((address - TF4FlashInterface::Base) & ~3u) >> (8 * (address & 3));
    if (address - TFlashController::Base < TFlashController::Span) {
        uint32_t word = flashCtl_.Read((address - TFlashController::Base) & ~3u);
        return word >> (8 * (address & 3));
    }
    return periph_.Read(address, size);
}

bool TArmChip::PeripheralWrite(uint32_t address, uint32_t value, unsigned size)
{
    if (InF4Flash(address))
        return f4Flash_.Write((address - TF4FlashInterface::Base) & ~3u, value);
    if (address - TFlashController::Base < TFlashController::Span)
        flashCtl_.Write((address - TFlashController::Base) & ~3u, value);
    else
        periph_.Write(address, value, size);
    return true;
}

void TArmChip::CoreWriteRefused(uint32_t address)
{
    // The store went into the write buffer and the instruction is done:
    // the bus's error comes back later, an imprecise BusFault (BFAR not
    // valid) taken before a later instruction, escalated to HardFault when
    // BusFault is disabled. Pending, it waits for a priority that lets it
    // in.
    sys_.Cfsr |= TArmSystem::CfsrImpreciseErr;
    Say("ARM core: BusFault (the bus refused the store to " + Hex32(address) + "; imprecise)" +
        (sys_.FaultEnabled(TArmSystem::ExcBusFault) ? "" : ", escalated to HardFault"));
    if (sys_.FaultEnabled(TArmSystem::ExcBusFault)) {
        sys_.SetPending(TArmSystem::ExcBusFault);
    } else {
        sys_.Hfsr |= TArmSystem::HfsrForced;
        sys_.SetPending(TArmSystem::ExcHardFault);
    }
}

uint64_t TArmChip::BusRead(uc_struct *, uint64_t offset, unsigned size, void *self)
{
    return static_cast<TArmChip *>(self)->PeripheralRead(TArmPeripherals::BusBase + uint32_t(offset), size);
}

void TArmChip::BusWrite(uc_struct *, uint64_t offset, unsigned size, uint64_t value, void *self)
{
    auto *c = static_cast<TArmChip *>(self);
    const uint32_t address = TArmPeripherals::BusBase + uint32_t(offset);
    if (!c->PeripheralWrite(address, uint32_t(value), size))
        c->CoreWriteRefused(address);
}

bool TArmChip::InBitBand(uint32_t a) const
{
    return a - SramBitBand < BitBandSpan || a - PeripheralBitBand < BitBandSpan;
}

uint32_t TArmChip::BitBandRead(uint32_t address)
{
    const uint32_t offset = address & (BitBandSpan - 1), bit = (offset >> 2) & 7;
    const uint32_t target = (address & ~(BitBandSpan - 1)) - 0x02000000 + (offset >> 5);
    if (address < PeripheralBitBand) {
        const uint32_t at = target - RamBase;
        return at < ram_.size() ? (ram_[at] >> bit) & 1 : 0;
    }
    return (PeripheralRead(target & ~3u, 4) >> (8 * (target & 3) + bit)) & 1;
}

bool TArmChip::BitBandWrite(uint32_t address, uint32_t value)
{
    const uint32_t offset = address & (BitBandSpan - 1), bit = (offset >> 2) & 7;
    const uint32_t target = (address & ~(BitBandSpan - 1)) - 0x02000000 + (offset >> 5);
    if (address < PeripheralBitBand) {
        const uint32_t at = target - RamBase;
        if (at < ram_.size())
            ram_[at] = uint8_t((ram_[at] & ~(1u << bit)) | (value & 1) << bit);
        return true;
    }
    // A read, the bit changed, a write of the register's word.
    const uint32_t shift = 8 * (target & 3) + bit;
    const uint32_t word = PeripheralRead(target & ~3u, 4);
    return PeripheralWrite(target & ~3u, (word & ~(1u << shift)) | (value & 1) << shift, 4);
}

uint64_t TArmChip::Ahb2Read(uc_struct *, uint64_t offset, unsigned size, void *self)
{
    return static_cast<TArmChip *>(self)->PeripheralRead(TArmPeripherals::Ahb2Base + uint32_t(offset), size);
}

void TArmChip::Ahb2Write(uc_struct *, uint64_t offset, unsigned size, uint64_t value, void *self)
{
    auto *c = static_cast<TArmChip *>(self);
    const uint32_t address = TArmPeripherals::Ahb2Base + uint32_t(offset);
    if (!c->PeripheralWrite(address, uint32_t(value), size))
        c->CoreWriteRefused(address);
}

uint64_t TArmChip::PpbRead(uc_struct *, uint64_t offset, unsigned size, void *self)
{
    return static_cast<TArmChip *>(self)->SystemRead(PpbBase + uint32_t(offset), size);
}

void TArmChip::PpbWrite(uc_struct *, uint64_t offset, unsigned size, uint64_t value, void *self)
{
    static_cast<TArmChip *>(self)->SystemWrite(PpbBase + uint32_t(offset), uint32_t(value), size);
}

uint32_t TArmChip::SystemRead(uint32_t address, unsigned size)
{
    uint32_t word = 0, a = address & ~3u;
    if (a < TArmTrace::ItmBase + TArmTrace::MappedSize) {
        word = Trace.Read(a - TArmTrace::ItmBase);
    } else if (a == RegDhcsr || a == RegFpCtrl || (a >= RegFpComp0 && a < RegFpComp0 + 4 * CodeComparators)) {
        word = DebugRegister(a);
    } else if (a - TArmSystem::Base < TArmSystem::Span) {
        uint32_t ipsr = 0;
        uc_reg_read(uc_, UC_ARM_REG_IPSR, &ipsr);
        sys_.Ipsr = ipsr & 0x1FF;
        word = sys_.Read(a);
    } else if (a == DbgMcuIdcode) {
        word = periph_.DeviceIdcode();
    } else if (a == DbgMcuCr) {
        word = debugMcuCr_;
    }
    word >>= 8 * (address & 3);
    return size >= 4 ? word : word & ((1u << (8 * size)) - 1);
}

void TArmChip::SystemWrite(uint32_t address, uint32_t value, unsigned size)
{
    uint32_t a = address & ~3u;
    if (a < TArmTrace::ItmBase + TArmTrace::MappedSize) {
        Trace.Write(address - TArmTrace::ItmBase, value, size);
        UpdateDataTraceHook();
    } else if (a >= RegFpComp0 && a < RegFpComp0 + 4 * CodeComparators && size == 4) {
        comparators_[(a - RegFpComp0) / 4] = value;
    } else if (a - TArmSystem::Base < TArmSystem::Span && a != RegDhcsr) {
        // A reset it requests, or an exception it makes pending, is taken
        // before the next instruction (the code hook).
        sys_.Write(address, value, size);
    } else if (a == DbgMcuCr && size == 4) {
        debugMcuCr_ = value;
    }
}

bool TArmChip::InRegisterSpace(uint32_t a) const
{
    return a >= PpbBase || InBitBand(a) || a - TArmPeripherals::BusBase < TArmPeripherals::BusSpan ||
           (device_.Family == TArmFamily::F4 && a - TArmPeripherals::Ahb2Base < TArmPeripherals::Ahb2Span);
}

uint32_t TArmChip::RegisterRead(uint32_t a)
{
    if (a >= PpbBase)
        return a - PpbBase < PpbSpan ? SystemRead(a, 4) : 0;
    if (InBitBand(a))
        return BitBandRead(a);
    return PeripheralRead(a, 4);
}

void TArmChip::RegisterWrite(uint32_t a, uint32_t value)
{
    if (a >= PpbBase) {
        if (a - PpbBase < PpbSpan)
            SystemWrite(a, value, 4);
    } else if (InBitBand(a)) {
        BitBandWrite(a, value);
    } else {
        PeripheralWrite(a, value, 4);
    }
    // The debugger's reset request resets a halted core at once (a running
    // one after its slice).
    if (sys_.ResetRequested && !running_)
        ResetCore(0);
}

void TArmChip::UsartByte(const std::string &usart, uint8_t byte)
{
    if (UsartOutput) {
        UsartOutput(byte);
        return;
    }
    std::string &line = usartLines_[usart];
    if (byte == '\n' || line.size() >= 200) {
        Say(usart + ": " + line);
        line.clear();
    } else if (byte != '\r') {
        line += char(byte);
    }
}

bool TArmChip::ReadMemory(uint32_t address, uint8_t *out, uint32_t count)
{
    TCommandLock g(*this);
    uint32_t controllerWord = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t a = address + i;
        if (InRegisterSpace(a)) {
            // One register read a word (a status read counts down busy).
            if ((a & 3) == 0 || i == 0)
                controllerWord = RegisterRead(a & ~3u);
            out[i] = uint8_t(controllerWord >> (8 * (a & 3)));
        } else if (uc_mem_read(uc_, a, out + i, 1) != UC_ERR_OK) {
            out[i] = 0; // unmapped: reads as 0 (a real bus would fault)
        }
    }
    return true;
}

bool TArmChip::WriteMemory(uint32_t address, const uint8_t *in, uint32_t count)
{
    TCommandLock g(*this);
    bool ok = true;
    bool bypass = false, codeWritten = false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t a = address + i;
        if (InFlash(a)) {
            // Flash is written through its controller only: a plain write
            // leaves it as it was.
            uint32_t at = a >= FlashBase ? a - FlashBase : a;
            bypass |= flash_[at] != in[i];
            continue;
        }
        if (InRegisterSpace(a)) {
            // Registers are written a whole word at a time.
            if ((a & 3) == 3 && i >= 3 && a != RegDhcsr + 3)
                RegisterWrite(a & ~3u, uint32_t(in[i - 3]) | uint32_t(in[i - 2]) << 8 | uint32_t(in[i - 1]) << 16 |
                                           uint32_t(in[i]) << 24);
            continue;
        }
        if (uc_mem_write(uc_, a, in + i, 1) != UC_ERR_OK)
            ok = false;
        else
            codeWritten = true;
    }
    // Code the core translated from these bytes before is dropped (a new
    // program or flash algorithm loaded where another ran).
    if (codeWritten)
        uc_ctl_remove_cache(uc_, address, uint64_t(address) + count);
    if (bypass) {
        char b[96];
        std::snprintf(b, sizeof b, "host error: flash write at 0x%08X bypasses the flash controller (ignored)", address);
        Say(b);
    }
    return ok;
}

uint32_t TArmChip::GetReg(int index)
{
    uint32_t v = 0;
    if (int r = UcRegister(index)) {
        std::optional<TPrivileged> privileged;
        if (index == 17 || index == 18)
            privileged.emplace(*this); // MSP and PSP read as 0 to unprivileged code
        uc_reg_read(uc_, r, &v);
        if (index == 16 && armState_)
            v &= ~0x01000000u;
        // T as the core has it (clear only after a load into the PC of an
        // even address, until the fault it takes).
        return v;
    }
    if (index == 19)
        return word19_;
    if (index == 20) {
        uint32_t primask = 0, basepri = 0, faultmask = 0, control = ReadControl();
        TPrivileged privileged(*this);
        uc_reg_read(uc_, UC_ARM_REG_PRIMASK, &primask);
        uc_reg_read(uc_, UC_ARM_REG_BASEPRI, &basepri);
        uc_reg_read(uc_, UC_ARM_REG_FAULTMASK, &faultmask);
        control &= ControlBits();
        return (primask & 0xFF) | (basepri & 0xFF) << 8 | (faultmask & 0xFF) << 16 | (control & 0xFF) << 24;
    }
    if (index >= 23 && index < 55 && device_.Fpu) {
        uc_reg_read(uc_, UC_ARM_REG_S0 + (index - 23), &v);
        return v;
    }
    if (index == 55 && device_.Fpu) {
        uc_reg_read(uc_, UC_ARM_REG_FPSCR, &v);
        return v;
    }
    return 0;
}

void TArmChip::SetReg(int index, uint32_t v)
{
    if (index == 15)
        v &= ~1u;
    if (int r = UcRegister(index)) {
        std::optional<TPrivileged> privileged;
        if (index == 17 || index == 18)
            privileged.emplace(*this);
        uc_reg_write(uc_, r, &v);
        return;
    }
    if (index == 19) {
        word19_ = v;
    } else if (index == 20) {
        uint32_t primask = v & 0xFF, basepri = (v >> 8) & 0xFF, faultmask = (v >> 16) & 0xFF,
                 control = (v >> 24) & ControlBits();
        TPrivileged privileged(*this);
        uc_reg_write(uc_, UC_ARM_REG_PRIMASK, &primask);
        uc_reg_write(uc_, UC_ARM_REG_BASEPRI, &basepri);
        uc_reg_write(uc_, UC_ARM_REG_FAULTMASK, &faultmask);
        WriteControl(control);
        privileged.Keep();
    } else if (index >= 23 && index < 55 && device_.Fpu) {
        uc_reg_write(uc_, UC_ARM_REG_S0 + (index - 23), &v);
    } else if (index == 55 && device_.Fpu) {
        uc_reg_write(uc_, UC_ARM_REG_FPSCR, &v);
    }
}

uint32_t TArmChip::Reg(int index)
{
    TCommandLock g(*this);
    return GetReg(index);
}

void TArmChip::Reset(uint32_t lowestLoaded)
{
    HaltRun();
    TCommandLock g(*this);
    // The vector table: at a RAM address when the program was loaded there,
    // else at 0 (the flash).
    uint32_t table = 0;
    if (lowestLoaded != 0xFFFFFFFF && lowestLoaded >= RamBase && lowestLoaded < RamBase + ram_.size())
        table = lowestLoaded;
    ResetCore(table);
    comparators_.fill(0);
    flashCtl_.Reset();
}

bool TArmChip::BreakAt(uint32_t address, uint32_t size) const
{
    // The flash patch unit matches halfword fetches in the code region.
    if (address >= 0x20000000u)
        return false;
    for (int i = 0; i < CodeComparators; ++i) {
        uint32_t c = comparators_[size_t(i)];
        if (!(c & 1))
            continue;
        uint32_t word = c & 0x1FFFFFFC;
        for (uint32_t half = 0; half < 2; ++half) {
            if (!(c & (half ? 0x80000000u : 0x40000000u)))
                continue;
            uint32_t at = word + 2 * half;
            if (at >= address && at < address + std::max<uint32_t>(size, 2))
                return true;
        }
    }
    return false;
}

void TArmChip::CodeHook(uc_struct *uc, uint64_t address, uint32_t size, void *self)
{
    auto *c = static_cast<TArmChip *>(self);
    c->entriesWithoutInstruction_ = 0;
    if (!c->flashFixups_.empty())
        c->ApplyFlashFixups();
    // MRS of CONTROL sees the bits an ARMv7-M core has: the emulator marks
    // the floating-point context with a bit of the ARMv8-M security
    // extension (SFPA, bit 3) that this core does not have. The register
    // the MRS before this instruction wrote is masked now.
    c->FixMrsControl();
    // The instruction before this one hit a watchpoint: the core halts
    // here.
    if (c->watchpointHit_) {
        c->WatchpointHalt(uint32_t(address));
        uc_emu_stop(uc);
        return;
    }
    c->Trace.Instruction(uint32_t(address));
    bool first = c->firstInstruction_;
    c->firstInstruction_ = false;
    // SysTick counts the core's cycles (one an instruction). An exception
    // that has become due is taken before this instruction, except during
    // a single step (the debugger's step runs one instruction).
    c->sys_.Tick();
    if (c->sys_.ResetRequested || (!c->stepping_ && c->sys_.AnyPending() && c->InterruptDue())) {
        uc_emu_stop(uc);
        return;
    }
    // An instruction inside an IT block was checked before it was started
    // alone (RunOneInstruction), with its condition.
    if (!c->inItBlock_ && c->FaultBefore(uint32_t(address), size)) {
        uc_emu_stop(uc);
        return;
    }
    // The instruction the core resumes at is not matched again (its
    // breakpoint stopped the core before it ran).
    // BKPT halts the core at the instruction, before it runs.
    uint16_t half = 0;
    bool bkpt = size == 2 && uc_mem_read(uc, address, &half, 2) == UC_ERR_OK && (half & 0xFF00) == 0xBE00;
    // A run of many instructions stops before an IT instruction: the block
    // runs an instruction at a time (RunLoop), so that an exception that
    // becomes due inside it is taken there. The emulator does not stop
    // inside a block.
    if (c->sliceRun_ && size == 2 && (half & 0xFF00) == 0xBF00 && (half & 0xF)) {
        c->codeStop_ = true;
        c->stopPc_ = uint32_t(address);
        uc_emu_stop(uc);
        return;
    }
    if (bkpt || (!first && c->BreakAt(uint32_t(address), size))) {
        c->hitBreak_ = true;
        c->codeStop_ = true;
        c->stopPc_ = uint32_t(address);
        uc_emu_stop(uc);
        return;
    }
    // This instruction runs: a floating-point one passes the unit's checks
    // first (FpCheck), and an MRS of CONTROL is masked after it.
    if (c->CoprocessorAt(uint32_t(address), size) && !c->FpCheck(uint32_t(address))) {
        uc_emu_stop(uc);
        return;
    }
    // A PC watchpoint the program set (DWT FUNCTION 4) matches this
    // instruction: the core halts after it, as after a data watchpoint's
    // access.
    if (c->Trace.InstructionAddress(uint32_t(address), c->sys_.Demcr & TArmSystem::DemcrTrcena))
        c->watchpointHit_ = true;
    if (size == 4)
        c->ExclusiveAccess(uint32_t(address));
    if (size == 4) {
        uint16_t mrs[2] = {};
        const bool read = uc_mem_read(uc, address, mrs, 4) == UC_ERR_OK;
        if (read && c->device_.Fpu && mrs[0] == 0xF3EF && (mrs[1] & 0xF0FF) == 0x8014)
            c->mrsControlFix_ = (mrs[1] >> 8) & 0xF;
        else if (read && (mrs[0] & 0xFFF0) == 0xF380 && (mrs[1] & 0xFFFF) == 0x8814) {
            // MSR CONTROL, Rn: FPCA is kept here, the emulator's FPCA and
            // SFPA stay set (the instruction writes them from Rn with those
            // bits set, and Rn is put back after it); privileged code writes
            // FPCA. In handler mode it leaves SPSEL as it was (the emulator
            // writes it, as an ARMv8-M core would).
            const int rn = mrs[0] & 0xF;
            if (c->device_.Fpu && rn <= 12 && (!c->inItBlock_ || c->ItConditionPasses())) {
                const uint32_t value = c->GetReg(rn);
                c->msrControl_ = TMsrControl{rn, value, c->Privileged()};
                c->SetReg(rn, value | 4u | 8u);
            }
            uint32_t ipsr = 0, control = 0;
            uc_reg_read(uc, UC_ARM_REG_IPSR, &ipsr);
            uc_reg_read(uc, UC_ARM_REG_CONTROL, &control);
            if (ipsr & 0x1FF)
                c->handlerSpsel_ = int(control & 2);
        }
    }
}

bool TArmChip::FaultBefore(uint32_t address, uint32_t size, bool fetchOnly)
{
    // Floating-point instructions without access to the unit, and the
    // instructions CCR traps, raise a UsageFault before they run.
    uint32_t fault = 0;
    int exception = TArmSystem::ExcUsageFault;
    const bool privileged = Privileged();
    if (!fetchOnly)
        fault = FloatingPointAt(address, size) && !sys_.FpuAccess(privileged) ? uint32_t(TArmSystem::CfsrNoCp)
                                                                              : TrapAt(address, size);
    // Unprivileged code reaches only some registers of the private
    // peripheral bus: the others take a precise BusFault.
    if (!fault && !fetchOnly && !privileged && UnprivilegedAccessDenied(address, size)) {
        fault = TArmSystem::CfsrPreciseErr;
        exception = TArmSystem::ExcBusFault;
    }
    // The regions of the MPU: a fetch or data access they do not allow
    // takes a MemManage fault.
    if (!fault && (fault = MpuFaultAt(address, size, privileged, fetchOnly)))
        exception = TArmSystem::ExcMemManage;
    if (!fault)
        return false;
    // A fault of its data access (an alignment it must keep, a register it
    // may not reach, the MPU) comes after a floating-point load's or
    // store's checks: the context they start is the one stacked.
    const bool ofAccess = fault != TArmSystem::CfsrNoCp && fault != TArmSystem::CfsrIaccViol &&
                          fault != TArmSystem::CfsrDivByZero;
    if (ofAccess && CoprocessorAt(address, size) && !FpCheck(address))
        return true; // the lazy save faulted first
    codeFault_ = fault;
    codeFaultException_ = exception;
    codeStop_ = true;
    stopPc_ = address;
    return true;
}

bool TArmChip::FpCheck(uint32_t address)
{
    if ((sys_.Fpccr & TArmSystem::FpccrLspact) && !PreserveFpState()) {
        lazyFpFault_ = !lockedUp_;
        codeStop_ = true;
        stopPc_ = address;
        return false;
    }
    if (device_.Fpu && (sys_.Fpccr & TArmSystem::FpccrAspen) && !fpca_ && (!inItBlock_ || ItConditionPasses())) {
        fpca_ = true;
        SetReg(55, sys_.Fpdscr);
    }
    return true;
}

bool TArmChip::ItConditionPasses()
{
    uint32_t xpsr = 0;
    uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr);
    const bool n = xpsr >> 31 & 1, z = xpsr >> 30 & 1, c = xpsr >> 29 & 1, v = xpsr >> 28 & 1;
    const uint32_t cond = ItState() >> 4;
    bool pass = true;
    switch (cond >> 1) {
    case 0: pass = z; break;
    case 1: pass = c; break;
    case 2: pass = n; break;
    case 3: pass = v; break;
    case 4: pass = c && !z; break;
    case 5: pass = n == v; break;
    case 6: pass = !z && n == v; break;
    default: return true; // AL
    }
    return (cond & 1) ? !pass : pass;
}

uint32_t TArmChip::ReadControl()
{
    uint32_t control = 0;
    uc_reg_read(uc_, UC_ARM_REG_CONTROL, &control);
    control &= ControlBits();
    if (device_.Fpu)
        control = (control & ~4u) | (fpca_ ? 4u : 0u);
    return control;
}

void TArmChip::WriteControl(uint32_t control)
{
    control &= ControlBits();
    if (device_.Fpu) {
        fpca_ = control & 4;
        control |= 4 | 8;
    }
    uc_reg_write(uc_, UC_ARM_REG_CONTROL, &control);
}

void TArmChip::FixMrsControl()
{
    if (handlerSpsel_ >= 0) {
        uint32_t control = 0;
        uc_reg_read(uc_, UC_ARM_REG_CONTROL, &control);
        control = (control & ~2u) | uint32_t(handlerSpsel_);
        handlerSpsel_ = -1;
        uc_reg_write(uc_, UC_ARM_REG_CONTROL, &control);
    }
    if (msrControl_) {
        // The program wrote CONTROL: the FPCA it wrote is the architectural
        // one, Rn is as it was.
        const TMsrControl m = *msrControl_;
        msrControl_.reset();
        SetReg(m.Rn, m.Value);
        if (m.Privileged)
            fpca_ = m.Value & 4;
    }
    if (mrsControlFix_ < 0)
        return;
    const int r = mrsControlFix_;
    mrsControlFix_ = -1;
    if (r <= 12 || r == 14) {
        uint32_t v = GetReg(r) & ControlBits();
        if (device_.Fpu)
            v = (v & ~4u) | (fpca_ ? 4u : 0u);
        SetReg(r, v);
    }
}

void TArmChip::InterruptHook(uc_struct *uc, uint32_t number, void *self)
{
    auto *c = static_cast<TArmChip *>(self);
    uint32_t pc = 0;
    uc_reg_read(uc, UC_ARM_REG_PC, &pc);
    // A locked-up core takes nothing more; nor is one that takes exception
    // after exception without running an instruction left in the emulator
    // (its run would not end): the next run goes on from here.
    if (c->lockedUp_ || ++c->entriesWithoutInstruction_ > StuckEntries) {
        c->EndEmulationAt(pc);
        return;
    }
    // The emulator's exception numbers.
    enum : uint32_t { Undefined = 1, Svc = 2, PrefetchAbort = 3, DataAbort = 4, Bkpt = 7, ExceptionExit = 8,
                      NoCoprocessor = 17, InvalidState = 18, Unaligned = 22 };
    switch (number) {
    case Svc: {
        if (c->sys_.GroupPriority(TArmSystem::ExcSvCall) < c->ExecutionPriorityNow())
            c->EnterException(TArmSystem::ExcSvCall, pc);
        else
            // Escalated, the SVC still returns after itself: only the
            // handler differs.
            c->RaiseFault(TArmSystem::ExcHardFault, 0, pc, "SVC at " + Hex32(pc - 2) + " where it cannot be taken");
        return;
    }
    case ExceptionExit:
        c->ReturnFromException();
        // A step ends at the instruction returned to, and the rest of an IT
        // block returned into runs an instruction at a time (RunLoop). The
        // emulator does not stop inside an IT block when asked to, but it
        // does at an exit address it has not translated code for yet.
        // A return to ARM state faults at the next instruction (Emulate).
        if (c->stepping_ || c->ItState() != 0 || c->armState_) {
            const uint32_t back = c->GetReg(15);
            c->exits_.push_back(back);
            c->returnedTo_.push_back(back);
            uc_ctl_remove_cache(uc, back, uint64_t(back) + 4);
            uc_ctl_set_exits(uc, c->exits_.data(), c->exits_.size());
            uc_emu_stop(uc);
        }
        return;
    case Undefined:
        // A load into the PC of an even address left Thumb state: the
        // emulator finds no instruction it can run there.
        if (!c->ThumbState()) {
            // A step ends after the load: the fault comes with the next one.
            if (c->stepping_ && pc != c->stepFrom_) {
                c->codeStop_ = true;
                uc_emu_stop(uc);
                return;
            }
            c->RaiseFault(TArmSystem::ExcUsageFault, TArmSystem::CfsrInvState, pc, "execution in ARM state");
        } else
            c->RaiseFault(TArmSystem::ExcUsageFault, TArmSystem::CfsrUndefInstr, pc, "undefined instruction");
        return;
    case NoCoprocessor:
        c->RaiseFault(TArmSystem::ExcUsageFault, TArmSystem::CfsrNoCp, pc, "coprocessor instruction without access");
        return;
    case InvalidState:
        if (c->stepping_ && pc != c->stepFrom_) {
            c->codeStop_ = true;
            uc_emu_stop(uc);
            return;
        }
        c->RaiseFault(TArmSystem::ExcUsageFault, TArmSystem::CfsrInvState, pc, "execution in ARM state");
        return;
    case Unaligned:
        c->RaiseFault(TArmSystem::ExcUsageFault, TArmSystem::CfsrUnaligned, pc, "unaligned access");
        return;
    case PrefetchAbort:
        c->RaiseFault(TArmSystem::ExcBusFault, TArmSystem::CfsrIbusErr, pc, "instruction fetch error");
        return;
    case DataAbort:
        c->RaiseFault(TArmSystem::ExcBusFault, TArmSystem::CfsrPreciseErr, pc, "data access error");
        return;
    default: break;
    }
    if (number != Bkpt)
        c->Say("ARM core: exception " + std::to_string(number) + " of the emulator at PC " + Hex32(pc) +
               " halts the core");
    // BKPT (and any exception the model does not take) halts the core at
    // the instruction.
    if (number == 7 /* BKPT */) {
        // The reported PC is past the 2-byte BKPT.
        uint16_t at = 0;
        if (uc_mem_read(uc, pc - 2, &at, 2) == UC_ERR_OK && (at & 0xFF00) == 0xBE00)
            pc -= 2;
    }
    c->hitBreak_ = true;
    c->stopPc_ = pc & ~1u;
    uc_emu_stop(uc);
}

bool TArmChip::Fetchable(uint32_t pc)
{
    // The emulator is not started where no memory holds code (it would not
    // come back from the top of the address space): the fetch faults.
    uint16_t half = 0;
    if (pc < PpbBase && uc_mem_read(uc_, pc, &half, 2) == UC_ERR_OK)
        return true;
    faultAddress_ = pc;
    return false;
}

bool TArmChip::ThumbState()
{
    uint32_t xpsr = 0;
    uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr);
    return !armState_ && (xpsr & 0x01000000);
}

uint32_t TArmChip::ItState()
{
    uint32_t xpsr = 0;
    uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr);
    return ((xpsr >> 8) & 0xFC) | ((xpsr >> 25) & 3);
}

int TArmChip::RunOneInstruction(uint32_t pc)
{
    // Exactly one instruction, also inside an IT block (where the
    // emulator's instruction count does not stop it): the run also ends
    // where the next instruction begins. Code translated before without
    // that end is dropped.
    uint16_t first = 0;
    uc_mem_read(uc_, pc, &first, 2);
    uint32_t length = (first & 0xF800) >= 0xE800 ? 4 : 2;
    uc_ctl_remove_cache(uc_, pc, uint64_t(pc) + length);
    inItBlock_ = ItState() != 0;
    if (!Fetchable(pc))
        return UC_ERR_FETCH_UNMAPPED;
    // Inside an IT block the emulator runs the instruction whatever the
    // code hook says: the faults it would take before it runs are found
    // here, and it is not started. One whose condition fails is still
    // fetched: the MPU's execute-never faults it.
    if (inItBlock_) {
        aloneAt_ = pc;
        aloneIt_ = ItState();
        if (FaultBefore(pc, length, !ItConditionPasses()))
            return UC_ERR_OK;
    }
    return Emulate(pc, {uint64_t(pc) + length}, 1);
}

int TArmChip::Emulate(uint32_t pc, std::vector<uint64_t> exits, uint64_t count)
{
    // The core left Thumb state (a load into the PC of an even address
    // stopped it there): the next instruction takes INVSTATE; the
    // emulator would be started in Thumb state.
    if (!ThumbState()) {
        RaiseFault(TArmSystem::ExcUsageFault, TArmSystem::CfsrInvState, pc, "execution in ARM state");
        return UC_ERR_OK;
    }
    exits_ = std::move(exits);
    uc_ctl_set_exits(uc_, exits_.data(), exits_.size());
    entriesWithoutInstruction_ = 0;
    emulating_ = true;
    int e = uc_emu_start(uc_, pc | 1, 0, 0, count);
    emulating_ = false;
    if (translationStale_) {
        translationStale_ = false;
        DropTranslatedCode();
    }
    // The code translated to stop where an exception returned to is not
    // kept for other runs.
    for (uint64_t at : returnedTo_)
        uc_ctl_remove_cache(uc_, at, at + 4);
    returnedTo_.clear();
    return e;
}

bool TArmChip::StepOne()
{
    TCommandLock g(*this);
    uint32_t pc = GetReg(15);
    hitBreak_ = codeStop_ = false;
    lockedUp_ = false;
    firstInstruction_ = true;
    FlushChangedCode();
    aloneAt_.reset();
    stepFrom_ = pc;
    stepping_ = true;
    bool ok = Settle(RunOneInstruction(pc));
    stepping_ = false;
    return ok;
}

void TArmChip::RunLoop()
{
    bool first = true;
    while (!haltRequest_) {
        {
            std::lock_guard<std::recursive_mutex> g(lock_);
            uint32_t pc = GetReg(15);
            hitBreak_ = codeStop_ = false;
            firstInstruction_ = first;
            first = false;
            FlushChangedCode();
            // An IT block (its IT instruction, where a slice stops, and the
            // instructions it covers) runs an instruction at a time.
            uint16_t half = 0;
            uc_mem_read(uc_, pc, &half, 2);
            int e;
            aloneAt_.reset();
            if (ItState() != 0 || ((half & 0xFF00) == 0xBF00 && (half & 0xF))) {
                e = RunOneInstruction(pc);
            } else {
                inItBlock_ = false;
                sliceRun_ = true;
                e = Fetchable(pc) ? Emulate(pc, {}, SliceInstructions) : UC_ERR_FETCH_UNMAPPED;
                sliceRun_ = false;
            }
            if (!Settle(e))
                break;
        }
        SliceDone();
        while (lockWaiters_ > 0 && !haltRequest_)
            std::this_thread::yield();
    }
    running_ = false;
    SliceDone();
}

void TArmChip::SliceDone()
{
    {
        std::lock_guard<std::mutex> g(sliceLock_);
        ++slices_;
    }
    sliceCv_.notify_all();
}

void TArmChip::AwaitSlice()
{
    std::unique_lock<std::mutex> g(sliceLock_);
    sliceCv_.wait_for(g, SliceWaitLimit, [this] { return !running_ || slices_ != slicesSeen_; });
    slicesSeen_ = slices_;
}

void TArmChip::StartRun()
{
    HaltRun();
    haltRequest_ = false;
    lockedUp_ = false;
    {
        std::lock_guard<std::mutex> g(sliceLock_);
        slicesSeen_ = slices_;
    }
    running_ = true;
    runner_ = std::thread([this] { RunLoop(); });
}

void TArmChip::WatchpointHalt(uint32_t pc)
{
    watchpointHit_ = false;
    sys_.Dfsr |= TArmSystem::DfsrDwtTrap;
    hitBreak_ = codeStop_ = true;
    stopPc_ = pc;
}

void TArmChip::HaltRun()
{
    haltRequest_ = true;
    if (runner_.joinable())
        runner_.join();
    running_ = false;
}

} // namespace orlo::podsim
