#include "sim51/SimDevices.h"

namespace orlo {

void TSerialTransmitter::WriteSfr(uint8_t address, uint8_t value)
{
    if (address != sfr::SBUF) {
        d_[address] = value;
        return;
    }
    TxByte = value;
    TxBusy = 1;
    TxCount = 0;
    TxLength = FrameLength();
    if (TransmitLog)
        TransmitLog->push_back(value);
}

uint16_t TSerialTransmitter::FrameLength() const
{
    const bool smod = (d_[sfr::PCON] & 0x80) != 0;
    switch (d_[sfr::SCON] >> 6) {
    case 0:
        return 8;
    case 2:
        return smod ? 29 : 59;
    case 1: // start, 8 data and stop bits of 16 or 32 timer 1 overflows
        return smod ? 160 : 320;
    default: // and the ninth bit
        return smod ? 176 : 352;
    }
}

} // namespace orlo
