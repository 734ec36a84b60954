#include "serial/line_settings.h"

#include <array>
#include <utility>

namespace {

constexpr tcflag_t kParityBits = PARENB | PARODD | CMSPAR;

bool SizeBits(std::uint8_t byteSize, tcflag_t& bits) {
    switch (byteSize) {
        case 5:
            bits = CS5;
            return true;
        case 6:
            bits = CS6;
            return true;
        case 7:
            bits = CS7;
            return true;
        case 8:
            bits = CS8;
            return true;
        default:
            return false;
    }
}

bool ParityBits(Parity parity, tcflag_t& bits) {
    switch (parity) {
        case Parity::kNone:
            bits = 0;
            return true;
        case Parity::kOdd:
            bits = PARENB | PARODD;
            return true;
        case Parity::kEven:
            bits = PARENB;
            return true;
        // With CMSPAR the parity bit is fixed: PARODD makes it 1 (mark), without it 0 (space).
        case Parity::kMark:
            bits = PARENB | PARODD | CMSPAR;
            return true;
        case Parity::kSpace:
            bits = PARENB | CMSPAR;
            return true;
        default:
            return false;
    }
}

bool StopBitsFlags(StopBits stopBits, tcflag_t& bits) {
    switch (stopBits) {
        case StopBits::kOne:
            bits = 0;
            return true;
        // There is no code for one and a half: CSTOPB gives 1.5 at 5 data bits, 2 otherwise.
        case StopBits::kOneAndHalf:
        case StopBits::kTwo:
            bits = CSTOPB;
            return true;
        default:
            return false;
    }
}

}  // namespace

bool MakeRawLine(termios& settings, const LineSettings& line) {
    tcflag_t size = 0;
    tcflag_t parityBits = 0;
    tcflag_t stop = 0;
    if (!SizeBits(line.dataBits, size) || !ParityBits(line.parity, parityBits) ||
        !StopBitsFlags(line.stopBits, stop)) {
        return false;
    }

    // Input: no break or parity marking, no stripping, no CR/LF translation, no XON/XOFF. A byte
    // that fails its parity check arrives as 0; the port's error latch turns it into a failure.
    settings.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR |
                               ICRNL | IUCLC | IXON | IXOFF | IXANY | IMAXBEL);
    if (line.parityCheck) {
        settings.c_iflag |= INPCK;
    }
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG |
                                               IEXTEN | NOFLSH | TOSTOP);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | kParityBits | CSTOPB | CRTSCTS);
    settings.c_cflag |= size | parityBits | stop | CLOCAL | CREAD;

    // The port waits with poll; a read returns what is there, at least one byte, at once.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return true;
}

bool StandardSpeedCode(std::uint32_t baud, speed_t& code) {
    static constexpr std::array<std::pair<std::uint32_t, speed_t>, 30> kCodes{{
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    }};
    for (const auto& [rate, speedCode] : kCodes) {
        if (rate == baud) {
            code = speedCode;
            return true;
        }
    }
    return false;
}
