/*
 * Converts between THaltState and the monitor's sixteen-byte halt record, one field per byte
 * except PC, which takes two bytes, high byte first.
 */
#include "podproto/HaltRecord.h"

#include "mcs51/Sfr.h"
#include "podproto/PodProtocol.h"

namespace orlo {

uint8_t HaltRecordSfr(TPodFamily family) { return IsStc8Family(family) ? sfr::DPS : sfr::CLK_DIV; }

std::array<uint8_t, HaltRecordSize> EncodeHaltRecord(const THaltState &h)
{
    // Halted opens the record and Ack closes it, so DecodeHaltRecord accepts this output.
    return {podproto::moncmd::Halted, h.PCON, h.FamilySfr, h.PSW, h.ACC, h.CCON, h.TCON, h.IE,
            uint8_t(h.PC >> 8), uint8_t(h.PC), h.DPH, h.DPL, h.R0, h.R1, h.SP, podproto::moncmd::Ack};
}

std::optional<THaltState> DecodeHaltRecord(std::span<const uint8_t> r)
{
    if (r.size() < HaltRecordBody || r[0] != podproto::moncmd::Halted)
        return std::nullopt;
    THaltState h;
    h.PCON = r[1];
    h.FamilySfr = r[2];
    h.PSW = r[3];
    h.ACC = r[4];
    h.CCON = r[5];
    h.TCON = r[6];
    h.IE = r[7];
    // Bytes 8 and 9 rebuild PC high byte first: 12h, 34h give 1234h.
    h.PC = uint16_t(r[8] << 8 | r[9]);
    h.DPH = r[10];
    h.DPL = r[11];
    h.R0 = r[12];
    h.R1 = r[13];
    h.SP = r[14];
    return h;
}

} // namespace orlo
