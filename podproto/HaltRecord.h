#pragma once
// The monitor's halt record: what the monitor in the chip saved when the
// target stopped, as the halt-read command returns it. Sixteen bytes:
// Halted, PCON, the family's own SFR, PSW, ACC, CCON, TCON, IE, PC (high
// byte first), DPH, DPL, R0, R1, SP, Ack. The simulated chip encodes it, the
// host link decodes it.
#include "podproto/MonitorRecords.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orlo {

struct THaltState {
    uint8_t PCON = 0;
    uint8_t FamilySfr = 0; // the SFR at HaltRecordSfr: the clock divider, or the STC8's DPTR select
    uint8_t PSW = 0, ACC = 0, CCON = 0, TCON = 0, IE = 0;
    uint16_t PC = 0;
    uint8_t DPH = 0, DPL = 0, R0 = 0, R1 = 0, SP = 0;
};

constexpr size_t HaltRecordSize = 16;
// The bytes before the closing Ack: a reply that holds them is a record.
constexpr size_t HaltRecordBody = HaltRecordSize - 1;

// The address of the SFR that the record's third byte saves on a pod
// family's chips: DPS on the STC8 chips, CLK_DIV on the others.
uint8_t HaltRecordSfr(TPodFamily family);

std::array<uint8_t, HaltRecordSize> EncodeHaltRecord(const THaltState &h);
// The state from the first HaltRecordBody bytes of a reply; nullopt when
// fewer bytes came or the first is not Halted. The closing Ack is the
// caller's to check.
std::optional<THaltState> DecodeHaltRecord(std::span<const uint8_t> bytes);

} // namespace orlo
