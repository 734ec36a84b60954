#pragma once

#include <termios.h>

#include <cstdint>

// Turns settings read from a terminal into a raw line with the given framing: every byte value
// passes unchanged both ways, NUL bytes are kept, no flow control of either kind, the receiver
// on and the modem-status lines ignored. Byte size 5 to 8; parity and stop-bit codes as the
// download gives them (kNoParity..kSpaceParity, kOneStopBit..kTwoStopBits). Only bit 0 of
// parityCheck counts. Returns false, leaving settings partly changed, for a framing that cannot
// be expressed.
bool MakeRawLine(termios& settings, std::uint8_t byteSize, std::uint32_t parityCheck,
                 std::uint8_t parity, std::uint8_t stopBits);

// The fixed speed code for baud bits per second, if there is one.
bool StandardSpeedCode(std::uint32_t baud, speed_t& code);
