#pragma once

#include <array>
#include <cstdint>

// Target address at which the EEPROM programming routine is loaded and entered.
inline constexpr int kEepromRoutineAddress = 0xFF00;
inline constexpr int kEepromRoutineSize = 256;

// What the routine leaves in the EEPROM: its 8-byte marker (routine bytes from
// kEepromMarkerOffset on), then RAM from 0000, 8 KiB in all, so RAM from
// kEepromSize - kEepromMarkerLength on never reaches the EEPROM.
inline constexpr int kEepromMarkerOffset = 0xD8;
inline constexpr int kEepromMarkerLength = 8;
inline constexpr int kEepromSize = 0x2000;

// The 8051 routine that copies the downloaded RAM into the board's serial EEPROM behind an
// 8-byte marker. It never runs on the host; the download carries it to 0xFF00-0xFFFF.
extern const std::array<std::uint8_t, kEepromRoutineSize> kEepromRoutine;
