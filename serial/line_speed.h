#pragma once

#include <cstdint>

// Line speeds by number rather than by the fixed speed codes, through the kernel's extended
// terminal settings. Kept apart from <termios.h>, whose definitions clash with the kernel's.

// Sets input and output speed of the open terminal fd to baud bits per second, leaving every
// other setting as it is. Returns false when the driver refuses the request.
bool SetCustomLineSpeed(int fd, std::uint32_t baud);

// The output speed the driver reports for fd, in bits per second; false if it cannot be read.
bool ReadLineSpeed(int fd, std::uint32_t& baud);
