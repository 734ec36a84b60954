#include "serial/serial_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>

#include "download/protocol.h"
#include "serial/device_holders.h"
#include "serial/driver_line_error_counters.h"
#include "serial/line_settings.h"
#include "serial/line_speed.h"
#include "serial/own_terminal.h"
#include "serial/port_diagnosis.h"
#include "serial/port_resolver.h"

namespace {

constexpr std::uint32_t kMaxTimeout = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// A driver may round a rate to one its clock can make; beyond this the receiver would sample
// the wrong bits, so the rate counts as refused.
constexpr std::uint32_t kBaudTolerancePercent = 3;

// The serial-settings flag asking the driver to pass received bytes on without delay.
constexpr int kLowLatencyFlag = static_cast<int>(ASYNC_LOW_LATENCY);

// The error of every transfer after a framing, parity, overrun or break error until Close. Not
// EIO: the device is still there, and a transfer that fails so has not found it gone.
constexpr int kLineErrorLatchedCode = EPROTO;

std::int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

// A time limit of multiplier per byte plus constant, in milliseconds; none when both are 0.
std::optional<std::int64_t> TotalLimitMs(std::uint32_t multiplier, std::uint32_t constant,
                                         std::uint32_t count) {
    const std::uint64_t totalMs = std::uint64_t{multiplier} * count + constant;
    if (totalMs == 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(totalMs);
}

// The same as a moment on the monotonic clock, counted from now.
std::optional<std::int64_t> TotalDeadline(std::uint32_t multiplier, std::uint32_t constant,
                                          std::uint32_t count) {
    const auto totalMs = TotalLimitMs(multiplier, constant, count);
    if (!totalMs) {
        return std::nullopt;
    }
    return MonotonicNs() + *totalMs * kNsPerMs;
}

// The time limit of a read of count bytes under the serial time-out rules: the total limit as
// for writes, except that an interval of "maximum" with both totals 0 returns at once with what
// is there, and with a multiplier of "maximum" too waits up to the constant for the first byte.
// For the single-byte reads of the port the interval limit between bytes never comes into play.
std::optional<std::int64_t> ReadDeadline(const LineTimeouts& timeouts, std::uint32_t count,
                                         std::int64_t now) {
    if (timeouts.readInterval == kMaxTimeout) {
        if (timeouts.readTotalMultiplier == 0 && timeouts.readTotalConstant == 0) {
            return now;
        }
        if (timeouts.readTotalMultiplier == kMaxTimeout && timeouts.readTotalConstant != 0) {
            return now + std::int64_t{timeouts.readTotalConstant} * kNsPerMs;
        }
    }
    const auto totalMs =
        TotalLimitMs(timeouts.readTotalMultiplier, timeouts.readTotalConstant, count);
    if (!totalMs) {
        return std::nullopt;
    }
    return now + *totalMs * kNsPerMs;
}

// Errors of a write that say the device itself has gone: an unplugged adapter, a
// pseudo-terminal whose far end closed. Repeating the write cannot help.
bool SpeedWithinTolerance(std::uint32_t requested, std::uint32_t reported) {
    const std::uint64_t difference =
        requested > reported ? requested - reported : reported - requested;
    return difference * 100 <= std::uint64_t{requested} * kBaudTolerancePercent;
}

}  // namespace

CSerialPort::CSerialPort() : CSerialPort(CDriverLineErrorCounters::Instance()) {}

CSerialPort::CSerialPort(ILineErrorCounters& lineErrors) : m_lineErrors(lineErrors) {}

CSerialPort::~CSerialPort() {
    Close();
}

std::string CSerialPort::DevicePath(const std::string& portName) {
    return CPortResolver::DevicePath(portName);
}

LinkStatus CSerialPort::Failure(LinkFailure failure) const {
    // A failure without an error (a read that timed out with nothing said) has nothing to look
    // into.
    if (m_lastError == 0) {
        return LinkStatus::Failed(failure, 0);
    }
    return LinkStatus::Failed(
        failure, m_lastError,
        std::make_shared<const PortProblem>(
            failure == LinkFailure::kOpen
                ? CPortDiagnosis::OpenProblem(m_portName, m_devicePath, m_lastError)
                : CPortDiagnosis::UseProblem(m_portName, m_devicePath, m_lastError, m_lineBaud)));
}

LinkStatus CSerialPort::WriteFailure() {
    LinkStatus status = Failure(LinkFailure::kWrite);
    m_deviceGone = status.DeviceGone();
    return status;
}

LinkStatus CSerialPort::ReadFailure() {
    LinkStatus status = Failure(LinkFailure::kRead);
    m_deviceGone = m_deviceGone || status.DeviceGone();
    return status;
}

LinkStatus CSerialPort::Open(const std::string& portName) {
    // The device is held until Close: a second Open fails as the device's exclusive use makes
    // any other open fail, and leaves the held device untouched for its owner to close.
    if (IsOpen()) {
        m_lastError = EBUSY;
        return Failure(LinkFailure::kOpen);
    }
    m_portName = portName;
    m_lastError = 0;
    m_deviceGone = false;
    // A usb:/serial: name opens the adapter it matches, as the command line resolves it; one that
    // matches none, or several, names no device to open.
    const PortResolution resolution = m_portFacts != nullptr
                                          ? CPortResolver::Resolve(portName, *m_portFacts)
                                          : CPortResolver::Resolve(portName);
    if (!resolution.Usable()) {
        m_devicePath = portName;
        m_lastError = resolution.problem->error;
        return LinkStatus::Failed(LinkFailure::kOpen, m_lastError,
                                  std::make_shared<const PortProblem>(*resolution.problem));
    }
    m_devicePath = resolution.devicePath;

    // The terminal the program runs in is never a port to the board: it would be set raw and
    // the protocol would go to the user's screen.
    if (COwnTerminal::Is(m_devicePath)) {
        m_lastError = COwnTerminal::kError;
        return Failure(LinkFailure::kOpen);
    }
    // Before the open, which may already raise the modem lines: a device that another program
    // has locked the way terminal programs do is not taken from it. One that another program
    // merely holds open is looked for once the device is open, beside the line's set-up, and
    // refused before anything is sent (ConfirmSoleUse): the look costs a busy machine a good
    // part of a second. Devices that are no terminal (such as /dev/null) are shared by design
    // and are left to Configure, which refuses them.
    struct stat device {};
    const bool terminal = ::stat(m_devicePath.c_str(), &device) == 0 && S_ISCHR(device.st_mode) &&
                          CDeviceHolders::IsTerminalDevice(device.st_rdev);
    if (terminal) {
        pid_t lockHolder = 0;
        if (!m_lock.Acquire(m_devicePath, lockHolder)) {
            m_lastError = EBUSY;
            return Failure(LinkFailure::kOpen);
        }
    }

    int fd = -1;
    do {
        // Non-blocking, so that opening does not wait for a carrier and the transfers can wait
        // with poll under their own time limits.
        fd = open(m_devicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_lastError = errno;
        m_lock.Release();
        return Failure(LinkFailure::kOpen);
    }
    // The lock keeps out every cooperating open, root's included; TIOCEXCL keeps out other
    // programs that do not lock. A device that is no terminal takes no TIOCEXCL, and Configure
    // will refuse it anyway.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_lastError = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        m_lock.Release();
        return Failure(LinkFailure::kOpen);
    }
    m_exclusiveSet = ioctl(fd, TIOCEXCL) == 0;
    // Close puts these back, so that the line is left as it was found.
    m_foundState.Save(fd);
    // So are DTR and RTS, on a line that keeps them after the close. One set to hang up on close
    // has its driver drop both at close, the found settings being put back: raised again first,
    // they would reset a board whose reset follows them.
    int lines = 0;
    if (m_foundState.Saved() && !m_foundState.HangsUpOnClose() &&
        ioctl(fd, TIOCMGET, &lines) == 0) {
        m_foundLines = lines & (TIOCM_DTR | TIOCM_RTS);
    } else {
        m_foundLines.reset();  // no modem lines (a pseudo-terminal), or the driver's to drop
    }
    m_handle = fd;
    if (terminal) {
        m_holderScan->Start(m_devicePath);
        m_holderLookPending = true;
    }
    return LinkStatus::Success();
}

LinkStatus CSerialPort::ConfirmSoleUse() {
    if (!m_holderLookPending) {
        return LinkStatus::Success();
    }
    m_holderLookPending = false;
    const std::vector<CDeviceHolders::Holder> holders = m_holderScan->Answer();
    if (holders.empty()) {
        return LinkStatus::Success();
    }
    // Nothing has gone out: the line's settings go back, and the device and its lock are left
    // to the program that holds it, as when the open itself is refused.
    Close();
    m_lastError = EBUSY;
    PortProblem problem = CPortDiagnosis::OpenProblem(m_portName, m_devicePath, m_lastError);
    // The holder may have let go since; the refusal still names the one that was found.
    if (problem.holders.empty()) {
        problem.kind = PortProblem::Kind::kHeldByProcess;
        for (const CDeviceHolders::Holder& holder : holders) {
            problem.holders.push_back({static_cast<int>(holder.pid), holder.name});
        }
    }
    return LinkStatus::Failed(LinkFailure::kOpen, m_lastError,
                              std::make_shared<const PortProblem>(std::move(problem)));
}

LinkStatus CSerialPort::Configure(const LineSettings& line) {
    m_lineBaud = static_cast<std::int32_t>(line.baudRate);
    termios settings{};
    if (tcgetattr(m_handle, &settings) != 0) {
        m_lastError = errno;
        return Failure(LinkFailure::kGetState);
    }
    if (!ConfigureLine(settings, line)) {
        return Failure(LinkFailure::kSetState);
    }

    // DTR and RTS at the levels asked for while the device is open. A device without modem
    // lines refuses both, which is no failure: the line carries the bytes all the same.
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    ioctl(m_handle, line.dtrOn ? TIOCMBIS : TIOCMBIC, &dtr);
    ioctl(m_handle, line.rtsOn ? TIOCMBIS : TIOCMBIC, &rts);

    RequestLowLatency();

    // A latch from before stays until Close: only a fresh opening clears the line's error state.
    m_parityChecked = line.parityCheck;
    LineErrorCounts baseline;
    if (m_lineErrors.Read(m_handle, baseline)) {
        m_errorBaseline = baseline;
    } else {
        m_errorBaseline.reset();
    }
    m_lineInForce = line;
    return LinkStatus::Success();
}

bool CSerialPort::ConfigureLine(termios& settings, const LineSettings& line) {
    const std::uint32_t baudRate = line.baudRate;
    // A rate of 0 would mean "hang up" to a terminal, not a line speed.
    if (baudRate == 0 || !MakeRawLine(settings, line)) {
        m_lastError = EINVAL;
        return false;
    }
    speed_t code = B0;
    const bool standard = StandardSpeedCode(baudRate, code);
    if (standard) {
        cfsetispeed(&settings, code);
        cfsetospeed(&settings, code);
    }
    if (tcsetattr(m_handle, TCSANOW, &settings) != 0 ||
        (!standard && !SetCustomLineSpeed(m_handle, baudRate))) {
        m_lastError = errno;
        return false;
    }
    // Drivers clamp a rate they cannot make instead of failing; the rate they report tells.
    std::uint32_t reported = 0;
    if (!ReadLineSpeed(m_handle, reported) || !SpeedWithinTolerance(baudRate, reported)) {
        m_lastError = EINVAL;
        return false;
    }
    return true;
}

void CSerialPort::RequestLowLatency() {
    m_lowLatency = false;
    serial_struct serial{};
    if (ioctl(m_handle, TIOCGSERIAL, &serial) != 0) {
        return;  // no such settings, as on a pseudo-terminal
    }
    if ((serial.flags & kLowLatencyFlag) != 0) {
        m_lowLatency = true;
        return;
    }
    const int previous = serial.flags;
    serial.flags |= kLowLatencyFlag;
    if (ioctl(m_handle, TIOCSSERIAL, &serial) != 0) {
        return;
    }
    m_serialFlagsChanged = true;
    m_savedSerialFlags = previous;
    serial_struct check{};
    m_lowLatency =
        ioctl(m_handle, TIOCGSERIAL, &check) == 0 && (check.flags & kLowLatencyFlag) != 0;
}

void CSerialPort::RestoreSerialFlags() {
    if (!m_serialFlagsChanged) {
        return;
    }
    m_serialFlagsChanged = false;
    serial_struct serial{};
    if (ioctl(m_handle, TIOCGSERIAL, &serial) == 0) {
        // Only the bit this port set goes back; the rest may have been changed by others since.
        serial.flags = (serial.flags & ~kLowLatencyFlag) | (m_savedSerialFlags & kLowLatencyFlag);
        ioctl(m_handle, TIOCSSERIAL, &serial);
    }
}

LinkStatus CSerialPort::SetTimeouts(const LineTimeouts& timeouts) {
    // Reading the time-outs of a port that is not open fails without taking anything down.
    if (!IsOpen()) {
        m_lastError = EBADF;
        return Failure(LinkFailure::kGetTimeouts);
    }
    // "Maximum" in all three read fields asks for two contradictory rules at once; the serial
    // time-out rules refuse it.
    if (timeouts.readInterval == kMaxTimeout && timeouts.readTotalMultiplier == kMaxTimeout &&
        timeouts.readTotalConstant == kMaxTimeout) {
        m_lastError = EINVAL;
        return Failure(LinkFailure::kSetTimeouts);
    }
    m_timeouts = timeouts;
    return LinkStatus::Success();
}

LinkStatus CSerialPort::WriteByte(std::uint8_t byte) {
    m_written = 0;
    return WriteAll(&byte, 1);
}

LinkStatus CSerialPort::WriteBlock(const std::uint8_t* data, std::uint8_t count) {
    m_written = 0;
    return WriteAll(data, count);
}

LinkStatus CSerialPort::WriteAll(const std::uint8_t* data, std::uint32_t count) {
    if (!IsOpen()) {
        m_lastError = EBADF;
        return Failure(LinkFailure::kWrite);
    }
    if (LinkStatus sole = ConfirmSoleUse(); !sole.Ok()) {
        return sole;
    }
    // A line error stops the write once a read has found it; the driver's totals are looked at
    // where a reply is judged (ReadByte), since an error in what comes back can only matter to
    // a reply, and one look a block is what a slow host can afford.
    if (m_lineErrorLatched) {
        m_lastError = kLineErrorLatchedCode;
        return Failure(LinkFailure::kWrite);
    }
    const auto deadline =
        TotalDeadline(m_timeouts.writeTotalMultiplier, m_timeouts.writeTotalConstant, count);
    // The bytes' time on the line: the next read counts its reply time from when they can have
    // left. Without a write time limit the clock is read there, once, since the read needs it
    // anyway and it comes straight after the write (a reply counted from then waits at most the
    // write's own duration longer).
    m_lastWriteOnLineNs.reset();
    m_unclockedWireNs.reset();
    if (m_lineBaud > 0) {
        const std::int64_t wire =
            std::int64_t{count} * kBitsPerByte * kNsPerSecond / std::int64_t{m_lineBaud};
        if (deadline) {
            m_lastWriteOnLineNs = MonotonicNs() + wire;
        } else {
            m_unclockedWireNs = wire;
        }
    }
    while (m_written < count) {
        const ssize_t n = write(m_handle, data + m_written, count - m_written);
        if (n > 0) {
            m_written += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            m_lastError = errno;  // EIO once the device has hung up
            return WriteFailure();
        }
        if (WaitFor(POLLOUT, deadline, deadline ? MonotonicNs() : 0) != Wait::kReady) {
            return WriteFailure();  // a hang-up (EIO) or a time-out
        }
    }
    // Without a time limit the write is done once the driver has taken the bytes: the reply time
    // counts from when they can have left the line (ReadByte), so nothing waits for the last
    // bit to leave, which costs a round trip to a USB adapter per block. A write with a time
    // limit has left the line within it, or failed.
    if (deadline && !Drain(*deadline)) {
        return WriteFailure();
    }
    return LinkStatus::Success();
}

bool CSerialPort::Drain(std::int64_t deadlineNs) {
    // The queue is watched, since tcdrain cannot be given a time limit; once it is empty the
    // driver is asked for the last bits still in the UART.
    int pending = 0;
    while (ioctl(m_handle, TIOCOUTQ, &pending) == 0 && pending > 0) {
        if (MonotonicNs() >= deadlineNs) {
            m_lastError = ETIMEDOUT;
            return false;
        }
        const timespec step{0, kNsPerMs};
        nanosleep(&step, nullptr);
    }
    while (tcdrain(m_handle) != 0) {
        if (errno != EINTR) {
            m_lastError = errno;
            return false;
        }
    }
    return true;
}

LinkStatus CSerialPort::SetModemLine(ModemLine line, bool on) {
    if (!IsOpen()) {
        return LinkStatus::Failed(LinkFailure::kModemLine, EBADF);
    }
    if (LinkStatus sole = ConfirmSoleUse(); !sole.Ok()) {
        return sole;
    }
    int bits = line == ModemLine::kDtr ? TIOCM_DTR : TIOCM_RTS;
    // Unlike the lines set up at Configure, a line the user asked to pulse must be there: a
    // device without modem lines (a pseudo-terminal) refuses, and the download says so.
    if (ioctl(m_handle, on ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
        return LinkStatus::Failed(LinkFailure::kModemLine, errno);
    }
    return LinkStatus::Success();
}

LinkStatus CSerialPort::ReadByte(std::uint8_t& byte) {
    byte = 0;
    if (!IsOpen()) {
        m_lastError = EBADF;
        return Failure(LinkFailure::kRead);
    }
    if (m_lineErrorLatched) {
        m_lastError = kLineErrorLatchedCode;
        return Failure(LinkFailure::kRead);
    }
    // One clock read for the whole wait, unless a signal cuts it short.
    std::int64_t now = MonotonicNs();
    if (m_unclockedWireNs) {
        m_lastWriteOnLineNs = now + *m_unclockedWireNs;
        m_unclockedWireNs.reset();
    }
    auto deadline = ReadDeadline(m_timeouts, 1, now);
    // The reply time counts from when the bytes written last can have left the line. Draining
    // waits for that on a plain serial port; an adapter that buffers, or a pseudo-terminal,
    // lets the write return at once, and a block at a low rate takes longer on the line than
    // a reply time: its reply would be taken as missing and the block sent again. While they
    // are still on the line no reply can be there yet, so the wait comes before the read.
    bool waitFirst = false;
    if (deadline && m_lastWriteOnLineNs && *m_lastWriteOnLineNs > now) {
        *deadline += *m_lastWriteOnLineNs - now;
        waitFirst = true;
    }
    for (;;) {
        if (!waitFirst) {
            std::uint8_t received = 0;
            const ssize_t n = read(m_handle, &received, 1);
            if (n == 1) {
                // The byte may be the one that carried the error.
                if (!LineClear()) {
                    return Failure(LinkFailure::kRead);
                }
                byte = received;
                return LinkStatus::Success();
            }
            if (n == 0) {
                m_lastError = EIO;  // end of file: the device has hung up
                return ReadFailure();
            }
            if (errno == EINTR) {
                now = MonotonicNs();
                continue;
            }
            if (errno != EAGAIN) {
                m_lastError = errno;
                return ReadFailure();
            }
        }
        waitFirst = false;
        switch (WaitFor(POLLIN, deadline, now)) {
            case Wait::kReady:
                break;
            case Wait::kTimedOut:
                // Silence, not a fault of the line: nothing for a diagnosis to look into, unless
                // what came was lost to a line error.
                if (!LineClear()) {
                    return Failure(LinkFailure::kRead);
                }
                return LinkStatus::Failed(LinkFailure::kTimedOut, ETIMEDOUT);
            case Wait::kFailed:
                return ReadFailure();
        }
    }
}

LinkStatus CSerialPort::DiscardInput() {
    if (!IsOpen()) {
        m_lastError = EBADF;
        return Failure(LinkFailure::kRead);
    }
    if (tcflush(m_handle, TCIFLUSH) != 0) {
        m_lastError = errno;
        return Failure(LinkFailure::kRead);
    }
    return LinkStatus::Success();
}

LinkStatus CSerialPort::InputWaiting(std::size_t& count) {
    count = 0;
    if (!IsOpen()) {
        m_lastError = EBADF;
        return Failure(LinkFailure::kRead);
    }
    int waiting = 0;
    if (ioctl(m_handle, FIONREAD, &waiting) != 0) {
        m_lastError = errno;
        return ReadFailure();
    }
    count = static_cast<std::size_t>(waiting > 0 ? waiting : 0);
    return LinkStatus::Success();
}

CSerialPort::Wait CSerialPort::WaitFor(short events, const std::optional<std::int64_t>& deadlineNs,
                                       std::int64_t now) {
    for (;;) {
        timespec limit{};
        const timespec* limitPtr = nullptr;
        if (deadlineNs) {
            const std::int64_t remaining = *deadlineNs - now;
            if (remaining <= 0) {
                m_lastError = ETIMEDOUT;
                return Wait::kTimedOut;
            }
            limit.tv_sec = static_cast<time_t>(remaining / kNsPerSecond);
            limit.tv_nsec = static_cast<long>(remaining % kNsPerSecond);
            limitPtr = &limit;
        }
        pollfd watched{m_handle, events, 0};
        const int ready = ppoll(&watched, 1, limitPtr, nullptr);
        if (ready < 0) {
            if (errno == EINTR) {
                now = MonotonicNs();
                continue;
            }
            m_lastError = errno;
            return Wait::kFailed;
        }
        if (ready == 0) {
            // The limit has passed: the kernel waited it out, so the clock need not be asked.
            m_lastError = ETIMEDOUT;
            return Wait::kTimedOut;
        }
        // The transfer itself tells a hung-up device apart from one that is ready.
        if ((watched.revents & events) != 0) {
            return Wait::kReady;
        }
        m_lastError = EIO;
        return Wait::kFailed;
    }
}

bool CSerialPort::LineClear() {
    if (m_lineErrorLatched) {
        m_lastError = kLineErrorLatchedCode;
        return false;
    }
    LineErrorCounts now;
    if (!m_errorBaseline || !m_lineErrors.Read(m_handle, now)) {
        return true;
    }
    const LineErrorCounts& then = *m_errorBaseline;
    const bool error = now.frame != then.frame || now.overrun != then.overrun ||
                       now.brk != then.brk || now.bufOverrun != then.bufOverrun ||
                       (m_parityChecked && now.parity != then.parity);
    if (error) {
        m_lineErrorLatched = true;
        m_lastError = kLineErrorLatchedCode;
        return false;
    }
    return true;
}

void CSerialPort::RestoreModemLines() {
    if (!m_foundLines) {
        return;
    }
    // Before the found settings go back, which may change the line's speed but not these.
    if (!m_deviceGone) {
        int raise = *m_foundLines;
        int drop = (TIOCM_DTR | TIOCM_RTS) & ~*m_foundLines;
        ioctl(m_handle, TIOCMBIS, &raise);
        ioctl(m_handle, TIOCMBIC, &drop);
    }
    m_foundLines.reset();
}

void CSerialPort::KeepModemLinesAtClose() {
    if (IsOpen()) {
        // The levels the download left are the ones asked for at Close: not the found ones,
        // and not the driver's hang-up either.
        m_foundLines.reset();
        m_foundState.ClearHangUp();
    }
}

void CSerialPort::Close() {
    if (!IsOpen()) {
        return;
    }
    if (m_holderLookPending) {
        m_holderLookPending = false;
        m_holderScan->Answer();  // closing anyway: only the look's end matters
    }
    RestoreSerialFlags();
    RestoreModemLines();
    // The line goes back to the settings it had before Open, in one step with what arrived
    // unread dropped, and the device is closed at once: settings that echo find nothing to send
    // back while the port holds the line, and a closed UART receives nothing more. A device that
    // has gone takes no settings, and one that comes back is a new device with its own.
    if (!m_deviceGone && !m_foundState.Restore(m_handle)) {
        tcflush(m_handle, TCIFLUSH);
    }
    m_foundState.Forget();
    // Another descriptor to the same terminal may stay open (a simulated board keeps its own),
    // so the terminal lives on: an exclusive flag left behind would lock the next open out.
    if (m_exclusiveSet) {
        ioctl(m_handle, TIOCNXCL);
        m_exclusiveSet = false;
    }
    // The lock goes with the descriptor. Linux releases the descriptor even when close reports
    // an error, so it is never retried.
    close(m_handle);
    m_handle = -1;
    m_lock.Release();
    m_lowLatency = false;
    m_errorBaseline.reset();
    m_lineErrorLatched = false;
    m_lastWriteOnLineNs.reset();
    m_unclockedWireNs.reset();
}
