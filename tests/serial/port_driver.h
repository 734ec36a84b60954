#pragma once

#include <cstdint>
#include <string>

#include "download/outcome_table.h"
#include "fakes/fake_port_problem_wording.h"
#include "fakes/recording_user_interface.h"
#include "serial/serial_port.h"

// Parity and stop-bit codes as the download passes them, for tables of cases.
inline constexpr std::uint8_t kNoParity = static_cast<std::uint8_t>(Parity::kNone);
inline constexpr std::uint8_t kOddParity = static_cast<std::uint8_t>(Parity::kOdd);
inline constexpr std::uint8_t kEvenParity = static_cast<std::uint8_t>(Parity::kEven);
inline constexpr std::uint8_t kMarkParity = static_cast<std::uint8_t>(Parity::kMark);
inline constexpr std::uint8_t kSpaceParity = static_cast<std::uint8_t>(Parity::kSpace);
inline constexpr std::uint8_t kOneStopBit = static_cast<std::uint8_t>(StopBits::kOne);
inline constexpr std::uint8_t kOne5StopBits = static_cast<std::uint8_t>(StopBits::kOneAndHalf);
inline constexpr std::uint8_t kTwoStopBits = static_cast<std::uint8_t>(StopBits::kTwo);

inline LineSettings Line(std::uint32_t baud, std::uint8_t byteSize, std::uint32_t parityCheck,
                         std::uint8_t parity, std::uint8_t stopBits) {
    LineSettings line;
    line.baudRate = baud;
    line.dataBits = byteSize;
    line.parityCheck = (parityCheck & 1U) != 0;  // only bit 0 of the flag counts
    line.parity = static_cast<Parity>(parity);
    line.stopBits = static_cast<StopBits>(stopBits);
    return line;
}

// The serial port driven call by call as a download drives it, each call's result as 1 or 0, and
// a failure that comes with a box of the port's own shown the way the front end shows it (through
// the outcome table), so that a test sees what the user would see; after such a box the device
// is closed, as the download closes it.
class PortDriver {
public:
    explicit PortDriver(RecordingUserInterface& ui) : m_ui(ui) {}
    PortDriver(RecordingUserInterface& ui, ILineErrorCounters& errors) : m_ui(ui), m_port(errors) {}

    int Open(const std::string& name) { return Result(m_port.Open(name)); }
    int Configure(std::uint32_t baud, std::uint8_t byteSize, std::uint32_t parityCheck,
                  std::uint8_t parity, std::uint8_t stopBits) {
        return Result(m_port.Configure(Line(baud, byteSize, parityCheck, parity, stopBits)));
    }
    int SetTimeouts(std::uint32_t interval, std::uint32_t multiplier, std::uint32_t constant,
                    std::uint32_t writeMultiplier, std::uint32_t writeConstant) {
        return Result(
            m_port.SetTimeouts({interval, multiplier, constant, writeMultiplier, writeConstant}));
    }
    int WriteByte(std::uint8_t byte) { return Result(m_port.WriteByte(byte)); }
    int WriteBlock(std::uint8_t count, const std::uint8_t* data) {
        return Result(m_port.WriteBlock(data, count));
    }
    int ReadByte(std::uint8_t* byte) { return Result(m_port.ReadByte(*byte)); }
    // 1 when an open device was released, 0 when there was none.
    int Close() {
        const bool wasOpen = m_port.IsOpen();
        m_port.Close();
        return wasOpen ? 1 : 0;
    }

    bool IsOpen() const { return m_port.IsOpen(); }
    // Whether the port still held the device when it returned its last own failure.
    bool heldAtFailure = false;
    int LastError() const { return m_last.error; }
    const LinkStatus& LastStatus() const { return m_last; }
    std::string LastDevicePath() const { return m_port.DevicePath(); }
    bool LowLatencyActive() const { return m_port.LowLatencyActive(); }
    bool LineErrorLatched() const { return m_port.LineErrorLatched(); }
    bool DeviceGone() const { return m_port.DeviceGone(); }

private:
    int Result(const LinkStatus& status) {
        m_last = status;
        if (!status.Ok()) {
            TransferOutcome outcome;
            outcome.end = TransferEnd::kConfigureFailed;
            outcome.link = status;
            const OutcomeMessages messages =
                COutcomeTable::Describe(outcome, FakePortProblemWording());
            if (messages.portBox) {
                m_ui.MessageBox(messages.portBox->text, messages.portBox->caption,
                                messages.portBox->icon, messages.portBox->owner);
            }
            if (status.TakesDeviceDown()) {
                heldAtFailure = m_port.IsOpen();
                m_port.Close();
            }
        }
        return status.Ok() ? 1 : 0;
    }

    RecordingUserInterface& m_ui;
    CSerialPort m_port;
    LinkStatus m_last;
};
