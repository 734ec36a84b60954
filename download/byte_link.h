#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "download/port_problem.h"

// The serial line as a download uses it. The real serial port implements it on termios; the dry
// run and the tests put their own links in its place.

// Parity and stop-bit codes, passed through as the download gives them.
enum class Parity : std::uint8_t { kNone = 0, kOdd = 1, kEven = 2, kMark = 3, kSpace = 4 };
enum class StopBits : std::uint8_t { kOne = 0, kOneAndHalf = 1, kTwo = 2 };

// The line's framing and speed, set in one call.
struct LineSettings {
    std::uint32_t baudRate = 9600;
    std::uint8_t dataBits = 8;
    bool parityCheck = false;  // parity errors count as line errors
    Parity parity = Parity::kNone;
    StopBits stopBits = StopBits::kOne;
    // The levels DTR and RTS take when the line is set up and keep while the device is open,
    // unless pulsed. A board reset through one of them sees it only at its idle level.
    bool dtrOn = true;
    bool rtsOn = false;

    // The same line at another rate, everything else (the modem levels too) kept.
    LineSettings AtRate(std::uint32_t rate) const {
        LineSettings line = *this;
        line.baudRate = rate;
        return line;
    }
};

// Read and write time-outs in milliseconds, with the serial time-out rules: a read of n bytes
// waits at most readTotalMultiplier * n + readTotalConstant (no limit when both are 0), a write
// likewise with the write fields. The interval limit between bytes is kept for completeness.
struct LineTimeouts {
    std::uint32_t readInterval = 0;
    std::uint32_t readTotalMultiplier = 0;
    std::uint32_t readTotalConstant = 0;
    std::uint32_t writeTotalMultiplier = 0;
    std::uint32_t writeTotalConstant = 0;
};

// Which call of the link failed, and how. Every failure leaves an open device open for the caller
// to close; reading or setting the line's state and setting the time-outs are the port's own
// failures, which the caller tells of before it closes the device (TakesDeviceDown).
enum class LinkFailure {
    kNone,
    kOpen,         // the device could not be opened (held, missing, refused)
    kGetState,     // the line's state could not be read
    kSetState,     // the line's state was refused
    kGetTimeouts,  // the time-outs could not be read
    kSetTimeouts,  // the time-outs were refused
    kWrite,
    kRead,       // the read failed; the error says why (EIO: the device has gone)
    kTimedOut,   // nothing arrived within the read's time limit; the line itself is fine
    kModemLine,  // a modem control line could not be set; device still open
};

// The modem control lines a download can pulse to reset the board through the adapter.
enum class ModemLine : std::uint8_t { kDtr, kRts };

// The result of one call: success, or the failure with the system's error (errno) behind it and,
// where the link found out more, the problem it found for the front end to word (none when the
// error says it all).
struct LinkStatus {
    LinkFailure failure = LinkFailure::kNone;
    int error = 0;
    std::shared_ptr<const PortProblem> problem;

    bool Ok() const { return failure == LinkFailure::kNone; }
    // The port's own failure of the line's set-up, after which the device is of no use: the
    // caller tells of it while it still holds the device, then closes it.
    bool TakesDeviceDown() const {
        return failure == LinkFailure::kGetState || failure == LinkFailure::kSetState ||
               failure == LinkFailure::kSetTimeouts;
    }
    // The system's error says the device itself is gone (an unplugged adapter, a closed
    // pseudo-terminal): nothing sent again can reach it.
    bool DeviceGone() const { return error == EIO || error == ENXIO || error == ENODEV; }
    // A read that found nothing in time, as against one that failed.
    bool TimedOut() const { return failure == LinkFailure::kTimedOut; }
    // A framing, parity, overrun or break error has stopped the line's transfers until it is
    // closed: the device is there, but what came could not be read.
    bool LineError() const { return error == EPROTO; }
    static LinkStatus Success() { return {}; }
    static LinkStatus Failed(LinkFailure failure, int error,
                             std::shared_ptr<const PortProblem> problem = {}) {
        return {failure, error, std::move(problem)};
    }
};

class IByteLink {
public:
    virtual ~IByteLink() = default;

    // Opens the port by name for exclusive use.
    virtual LinkStatus Open(const std::string& portName) = 0;
    virtual LinkStatus Configure(const LineSettings& settings) = 0;
    virtual LinkStatus SetTimeouts(const LineTimeouts& timeouts) = 0;
    virtual LinkStatus WriteByte(std::uint8_t byte) = 0;
    // Writes count bytes from data; a block is at most 255 bytes.
    virtual LinkStatus WriteBlock(const std::uint8_t* data, std::uint8_t count) = 0;
    // Sets byte to 0, then to the byte received; kTimedOut when none came in time, kRead when
    // the read itself failed.
    virtual LinkStatus ReadByte(std::uint8_t& byte) = 0;
    // Asserts (on) or clears (off) a modem control line of the open device.
    virtual LinkStatus SetModemLine(ModemLine line, bool on) = 0;
    // Drops every byte that has arrived and not been read: what a board's program said before
    // the download, or a reply come too late to belong to it.
    virtual LinkStatus DiscardInput() = 0;
    // Sets count to the number of bytes that have arrived and wait unread, without waiting for
    // any. Between blocks a board's loader sends nothing: a byte there answers no transmission.
    virtual LinkStatus InputWaiting(std::size_t& count) = 0;
    // Waits for the port's look for other programs holding the device, which a port may run
    // beside the first calls after Open. When it found one, the device has been closed with its
    // settings put back, nothing having been written, and the failure is that of an Open that
    // finds the device held (kOpen). Success when the port looks for nothing of the kind.
    virtual LinkStatus ConfirmSoleUse() { return LinkStatus::Success(); }
    // Whether ConfirmSoleUse would answer without waiting.
    virtual bool SoleUseKnown() const { return true; }
    // The next Close leaves DTR and RTS at the levels they have then: the line's found settings
    // go back with hang-up on close cleared, so the driver does not drop them either. That is a
    // change to the line's settings, which stays until something sets them again. Nothing on a
    // link without modem lines.
    virtual void KeepModemLinesAtClose() {}
    // Releases the device; does nothing when it is not open.
    virtual void Close() = 0;
    // The device path that the last Open named, for messages.
    virtual std::string DevicePath() const = 0;
    // The time on the line, by which a reply is judged late: the steady clock, unless the link
    // keeps a time of its own (a scripted line in a test).
    virtual std::chrono::steady_clock::time_point Now() const {
        return std::chrono::steady_clock::now();
    }
};
