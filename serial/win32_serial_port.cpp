#include "serial/win32_serial_port.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "download/protocol.h"
#include "serial/port_resolver.h"
#include "serial/win32_port_errors.h"

// What Close puts back: the line as the driver had it before Configure changed it, and the
// time-outs as they were before SetTimeouts.
struct CWin32SerialPort::FoundLine {
    bool haveState = false;
    DCB state{};
    bool haveTimeouts = false;
    COMMTIMEOUTS timeouts{};
    COMMTIMEOUTS inForce{};  // as the last SetTimeouts set them
};

namespace {

// The time limit of a one-byte read under the time-outs in force, in milliseconds: none when
// the read waits without a limit (both totals 0) or returns at once with what is there.
std::optional<std::uint32_t> OneByteReadLimitMs(const COMMTIMEOUTS& timeouts) {
    if (timeouts.ReadIntervalTimeout == MAXDWORD) {
        if (timeouts.ReadTotalTimeoutMultiplier == 0 && timeouts.ReadTotalTimeoutConstant == 0) {
            return std::nullopt;
        }
        if (timeouts.ReadTotalTimeoutMultiplier == MAXDWORD &&
            timeouts.ReadTotalTimeoutConstant != 0) {
            return timeouts.ReadTotalTimeoutConstant;
        }
    }
    const std::uint64_t total =
        std::uint64_t{timeouts.ReadTotalTimeoutMultiplier} + timeouts.ReadTotalTimeoutConstant;
    if (total == 0 || total >= MAXDWORD) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(total);
}

}  // namespace

CWin32SerialPort::CWin32SerialPort() : m_found(std::make_unique<FoundLine>()) {}

CWin32SerialPort::~CWin32SerialPort() {
    Close();
}

std::string CWin32SerialPort::DevicePath(const std::string& portName) {
    return CPortResolver::DevicePath(portName);
}

void* CWin32SerialPort::Handle() const {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(m_fd.Get()));
}

LinkStatus CWin32SerialPort::Failure(LinkFailure failure, unsigned long code) const {
    using Step = CWin32PortErrors::Step;
    const Step step = failure == LinkFailure::kOpen ? Step::kOpen : Step::kUse;
    return LinkStatus::Failed(
        failure, CWin32PortErrors::ErrnoFor(code, step),
        std::make_shared<const PortProblem>(
            step == Step::kOpen
                ? CWin32PortErrors::OpenProblem(m_portName, m_devicePath, code)
                : CWin32PortErrors::UseProblem(m_portName, m_devicePath, code, m_lineBaud)));
}

LinkStatus CWin32SerialPort::Open(const std::string& portName) {
    // The device is held until Close: a second Open fails as any other open of a held port does,
    // and leaves the held device for its owner to close.
    if (IsOpen()) {
        return Failure(LinkFailure::kOpen, ERROR_SHARING_VIOLATION);
    }
    m_portName = portName;
    m_deviceGone = false;
    *m_found = FoundLine{};
    // A usb:/serial: name opens the adapter it matches, as the command line resolves it; one that
    // matches none, or several, names no device to open.
    const PortResolution resolution = CPortResolver::Resolve(portName);
    if (!resolution.Usable()) {
        m_devicePath = portName;
        return LinkStatus::Failed(LinkFailure::kOpen, resolution.problem->error,
                                  std::make_shared<const PortProblem>(*resolution.problem));
    }
    m_devicePath = resolution.devicePath;
    // No sharing: the open fails while another program holds the port, and no other program can
    // open it while we do. Plain synchronous transfers, no overlapped I/O.
    const HANDLE handle = CreateFileA(m_devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return Failure(LinkFailure::kOpen, GetLastError());
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return Failure(LinkFailure::kOpen, ERROR_TOO_MANY_OPEN_FILES);
    }
    m_fd = CUniqueFd(fd);
    return LinkStatus::Success();
}

LinkStatus CWin32SerialPort::Configure(const LineSettings& line) {
    m_lineBaud = static_cast<std::int32_t>(line.baudRate);
    DCB state{};
    state.DCBlength = sizeof state;
    if (!IsOpen() || !GetCommState(Handle(), &state)) {
        return Failure(LinkFailure::kGetState, IsOpen() ? GetLastError() : ERROR_INVALID_HANDLE);
    }
    if (!m_found->haveState) {
        m_found->state = state;
        m_found->haveState = true;
    }
    state.BaudRate = line.baudRate;
    state.ByteSize = line.dataBits;
    state.Parity = static_cast<BYTE>(line.parity);
    state.StopBits = static_cast<BYTE>(line.stopBits);
    // Every byte value passes unchanged in both directions, with no flow control of either kind;
    // DTR and RTS at the levels line asks for while the device is open. What is not set here
    // (the XON/XOFF characters and limits, continue-on-XOFF, the error character) stays as the
    // driver has it.
    state.fBinary = TRUE;
    state.fParity = line.parityCheck ? TRUE : FALSE;
    state.fOutxCtsFlow = FALSE;
    state.fOutxDsrFlow = FALSE;
    state.fDtrControl = line.dtrOn ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    state.fDsrSensitivity = FALSE;
    state.fOutX = FALSE;
    state.fInX = FALSE;
    state.fNull = FALSE;
    state.fRtsControl = line.rtsOn ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    // A framing, parity or overrun error stops every transfer on this opening: the download then
    // fails instead of going on with damaged bytes.
    state.fAbortOnError = TRUE;
    if (!SetCommState(Handle(), &state)) {
        return Failure(LinkFailure::kSetState, GetLastError());
    }
    m_lineInForce = line;
    m_dtrOn = line.dtrOn;
    m_rtsOn = line.rtsOn;
    return LinkStatus::Success();
}

LinkStatus CWin32SerialPort::SetTimeouts(const LineTimeouts& timeouts) {
    COMMTIMEOUTS block{};
    if (!IsOpen() || !GetCommTimeouts(Handle(), &block)) {
        // Nothing taken down: the caller closes the device.
        return Failure(LinkFailure::kGetTimeouts, IsOpen() ? GetLastError() : ERROR_INVALID_HANDLE);
    }
    if (!m_found->haveTimeouts) {
        m_found->timeouts = block;
        m_found->haveTimeouts = true;
    }
    block.ReadIntervalTimeout = timeouts.readInterval;
    block.ReadTotalTimeoutMultiplier = timeouts.readTotalMultiplier;
    block.ReadTotalTimeoutConstant = timeouts.readTotalConstant;
    block.WriteTotalTimeoutMultiplier = timeouts.writeTotalMultiplier;
    block.WriteTotalTimeoutConstant = timeouts.writeTotalConstant;
    if (!SetCommTimeouts(Handle(), &block)) {
        return Failure(LinkFailure::kSetTimeouts, GetLastError());
    }
    m_found->inForce = block;
    return LinkStatus::Success();
}

LinkStatus CWin32SerialPort::WriteByte(std::uint8_t value) {
    return Write(&value, 1);
}

LinkStatus CWin32SerialPort::WriteBlock(const std::uint8_t* data, std::uint8_t count) {
    return Write(data, count);
}

LinkStatus CWin32SerialPort::Write(const std::uint8_t* data, std::uint32_t count) {
    m_written = 0;
    if (!IsOpen()) {
        return Failure(LinkFailure::kWrite, ERROR_INVALID_HANDLE);
    }
    // The bytes' time on the line at its rate: a reply to them cannot come before they have
    // left, and the read after the write counts its time limit from then.
    const auto start = std::chrono::steady_clock::now();
    m_lastWriteOnLine.reset();
    DWORD written = 0;
    if (!WriteFile(Handle(), data, count, &written, nullptr)) {
        const LinkStatus status = Failure(LinkFailure::kWrite, GetLastError());
        m_deviceGone = status.DeviceGone();
        return status;
    }
    // The write returns once the driver has taken the bytes; nothing waits for them to leave,
    // which costs a USB adapter a round trip per block.
    m_written = written;
    if (m_lineBaud > 0) {
        m_lastWriteOnLine = start + std::chrono::nanoseconds(std::int64_t{written} * kBitsPerByte *
                                                             1'000'000'000 / m_lineBaud);
    }
    // A write time-out returns success with fewer bytes written: the block did not go out whole.
    if (m_written != count) {
        return Failure(LinkFailure::kWrite, ERROR_TIMEOUT);
    }
    return LinkStatus::Success();
}

LinkStatus CWin32SerialPort::SetModemLine(ModemLine line, bool on) {
    if (!IsOpen()) {
        return Failure(LinkFailure::kModemLine, ERROR_INVALID_HANDLE);
    }
    const DWORD function =
        line == ModemLine::kDtr ? (on ? SETDTR : CLRDTR) : (on ? SETRTS : CLRRTS);
    if (!EscapeCommFunction(Handle(), function)) {
        return Failure(LinkFailure::kModemLine, GetLastError());
    }
    (line == ModemLine::kDtr ? m_dtrOn : m_rtsOn) = on;
    return LinkStatus::Success();
}

LinkStatus CWin32SerialPort::ReadByte(std::uint8_t& value) {
    value = 0;
    if (!IsOpen()) {
        return Failure(LinkFailure::kRead, ERROR_INVALID_HANDLE);
    }
    // The time limit counts from when the bytes written last can have left the line: the read
    // runs under the time-outs in force, and when it finds nothing before the bytes' time on the
    // line has been added to them, it waits once more for what is left.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (const auto limitMs = OneByteReadLimitMs(m_found->inForce)) {
        const auto now = std::chrono::steady_clock::now();
        deadline =
            std::max(now, m_lastWriteOnLine.value_or(now)) + std::chrono::milliseconds(*limitMs);
    }
    std::uint8_t received = 0;
    DWORD count = 0;
    if (!ReadFile(Handle(), &received, 1, &count, nullptr)) {
        return ReadFailure(GetLastError());
    }
    if (count == 0 && deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        if (left.count() > 0 && !ReadMore(received, count, static_cast<DWORD>(left.count()))) {
            return ReadFailure(GetLastError());
        }
    }
    if (count != 1) {
        // Nothing within the time limit: nothing was wrong but the silence.
        return LinkStatus::Failed(LinkFailure::kTimedOut, ETIMEDOUT);
    }
    value = received;
    return LinkStatus::Success();
}

bool CWin32SerialPort::ReadMore(std::uint8_t& received, DWORD& count, DWORD waitMs) {
    COMMTIMEOUTS rest = m_found->inForce;
    rest.ReadIntervalTimeout = 0;
    rest.ReadTotalTimeoutMultiplier = 0;
    rest.ReadTotalTimeoutConstant = waitMs;
    if (!SetCommTimeouts(Handle(), &rest)) {
        return true;  // the time-outs stay as they were: the silence stands
    }
    const bool read = ReadFile(Handle(), &received, 1, &count, nullptr) != 0;
    const DWORD error = GetLastError();
    SetCommTimeouts(Handle(), &m_found->inForce);
    SetLastError(error);
    return read;
}

LinkStatus CWin32SerialPort::ReadFailure(unsigned long code) {
    const LinkStatus status = Failure(LinkFailure::kRead, code);
    m_deviceGone = m_deviceGone || status.DeviceGone();
    return status;
}

LinkStatus CWin32SerialPort::DiscardInput() {
    if (!IsOpen()) {
        return Failure(LinkFailure::kRead, ERROR_INVALID_HANDLE);
    }
    if (!PurgeComm(Handle(), PURGE_RXCLEAR)) {
        return Failure(LinkFailure::kRead, GetLastError());
    }
    return LinkStatus::Success();
}

LinkStatus CWin32SerialPort::InputWaiting(std::size_t& count) {
    count = 0;
    if (!IsOpen()) {
        return Failure(LinkFailure::kRead, ERROR_INVALID_HANDLE);
    }
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(Handle(), &errors, &status)) {
        return Failure(LinkFailure::kRead, GetLastError());
    }
    count = status.cbInQue;
    return LinkStatus::Success();
}

void CWin32SerialPort::KeepModemLinesAtClose() {
    m_keepLinesAtClose = IsOpen();
}

void CWin32SerialPort::Close() {
    if (!IsOpen()) {
        return;
    }
    // The line goes back as it was found; a device that has gone takes nothing.
    if (!m_deviceGone) {
        if (m_found->haveTimeouts) {
            SetCommTimeouts(Handle(), &m_found->timeouts);
        }
        if (m_found->haveState) {
            DCB state = m_found->state;
            if (m_keepLinesAtClose) {
                // The levels the download left are the ones asked for, not the found ones.
                state.fDtrControl = m_dtrOn ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
                state.fRtsControl = m_rtsOn ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
            }
            SetCommState(Handle(), &state);
        }
    }
    m_keepLinesAtClose = false;
    *m_found = FoundLine{};
    m_lastWriteOnLine.reset();
    m_fd.Close();  // closes the handle with the descriptor
}
