#pragma once

#include <termios.h>

#include <cstdint>

#include "download/byte_link.h"

// Turns settings read from a terminal into a raw line with the framing of line (its speed is not
// touched): every byte value passes unchanged both ways, NUL bytes are kept, no flow control of
// either kind, the receiver on and the modem-status lines ignored. Data bits 5 to 8. Returns
// false, leaving settings partly changed, for a framing that cannot be expressed.
bool MakeRawLine(termios& settings, const LineSettings& line);

// The fixed speed code for baud bits per second, if there is one.
bool StandardSpeedCode(std::uint32_t baud, speed_t& code);
