#include "download/download_sequence.h"

#include "download/boot_block.h"
#include "download/eeprom_routine.h"
#include "download/hex_image.h"
#include "download/user_interface.h"
#include "serial/serial_port_interface.h"

namespace {

constexpr std::uint8_t kByteSize = 8;
constexpr std::uint32_t kParityCheckOff = 0;
constexpr std::uint8_t kNoParityCode = 0;
constexpr std::uint8_t kOneStopBitCode = 0;

constexpr const char* kErrorCaption = "Error";
constexpr const char* kOpenFailedText =
    "Cannot open Communication Port.\nPort probably occupied. Watch out for other applications.";
constexpr const char* kConfigureFailedText = "Cannot Configure Communication Port";
constexpr const char* kTimeoutsFailedText = "Cannot Configure Communication Timeouts";
constexpr const char* kWriteFailedText = "Cannot Write to Port";
constexpr const char* kNoAnswerText =
    "Timeout on getting Response. Please press reset on hardware \nand ensure that you have "
    "connected the hardware. Check setup.";
constexpr const char* kNoAnswerCaption = "Timeout";
constexpr const char* kWrongAckText = "Wrong acknowledge byte received.";
constexpr const char* kWrongAckCaption = "Achnowledge";
constexpr const char* kBlockFailedText = "Data trasmission failed.";

}  // namespace

CDownloadSequence::CDownloadSequence(ISerialPort& port, CHexImage& image, CBootBlock& block,
                                     IUserInterface& ui)
    : m_port(port), m_image(image), m_block(block), m_ui(ui) {}

DownloadEnd CDownloadSequence::OnDownload(const std::string& portName, std::int32_t baudRate,
                                          std::int32_t destination, std::string& downloadPath,
                                          std::uint8_t blockSize) {
    // The message comes first, while the bar is still shown; in this clean-up the bar is hidden
    // before the port is closed.
    auto cleanUp = [this](const char* text, const char* caption, MessageIcon icon,
                          DownloadEnd end) {
        if (text != nullptr) {
            m_ui.MessageBox(text, caption, icon, MessageOwner::kMainWindow);
        }
        m_ui.HideProgress();
        m_port.Close();
        return end;
    };

    m_ui.ShowProgress();
    if (m_port.Open(portName) == 0) {
        m_ui.MessageBox(kOpenFailedText, kErrorCaption, MessageIcon::kError,
                        MessageOwner::kMainWindow);
        m_ui.HideProgress();
        return DownloadEnd::kOpenFailed;
    }
    if (m_port.Configure(static_cast<std::uint32_t>(baudRate), kByteSize, kParityCheckOff,
                         kNoParityCode, kOneStopBitCode) == 0) {
        return cleanUp(kConfigureFailedText, kErrorCaption, MessageIcon::kError,
                       DownloadEnd::kConfigureFailed);
    }
    if (m_port.SetTimeouts(0, kReplyTimeoutMs, 0, 0, 0) == 0) {
        return cleanUp(kTimeoutsFailedText, kErrorCaption, MessageIcon::kError,
                       DownloadEnd::kTimeoutsFailed);
    }

    // Takes away one byte left waiting from before, or waits one reply time when none is there.
    std::uint8_t reply = 0;
    m_port.ReadByte(&reply);

    if (m_port.WriteByte(kSyncByte) == 0) {
        return cleanUp(kWriteFailedText, kErrorCaption, MessageIcon::kError,
                       DownloadEnd::kSyncWriteFailed);
    }
    reply = 0;
    if (m_port.ReadByte(&reply) == 0) {
        return cleanUp(kNoAnswerText, kNoAnswerCaption, MessageIcon::kWarning,
                       DownloadEnd::kNoAnswer);
    }
    if (reply != kAcknowledgeByte) {
        return cleanUp(kWrongAckText, kWrongAckCaption, MessageIcon::kWarning,
                       DownloadEnd::kWrongAcknowledge);
    }

    // The file is read only now, after the target has answered.
    m_image.LoadHexFile(downloadPath, m_ui);
    if (downloadPath.empty()) {
        return cleanUp(nullptr, nullptr, MessageIcon::kWarning, DownloadEnd::kNoFile);
    }

    const std::uint8_t headerLength = static_cast<std::uint8_t>(blockSize + 1);
    const std::uint8_t dataLength = static_cast<std::uint8_t>(blockSize + kDataBlockOverhead);
    for (int a = 0; a < kScanEnd;) {
        m_ui.SetProgressPos(a);
        m_ui.Refresh();
        if (m_image.m_memory[a] == m_image.m_fillByte) {
            ++a;
            continue;
        }
        // A run reaching past 1FFF carries image bytes up to 203E; the image is 64 KiB, so it
        // never reads outside.
        m_block.BuildHeader(a, headerLength);
        if (SendBlock(kHeaderLength) != 0) {
            return DownloadEnd::kBlockFailed;
        }
        m_block.BuildData(blockSize, &m_image.m_memory[a]);
        if (SendBlock(dataLength) != 0) {
            return DownloadEnd::kBlockFailed;
        }
        a += blockSize;
        if (blockSize == 0) {
            ++a;  // a block size of zero would otherwise never move the scan on
        }
    }

    if (destination == kEepromDestination) {
        for (int n = 0; n < kEepromRoutineSize; n += blockSize) {
            m_ui.SetProgressPos(kScanEnd + n);
            m_ui.Refresh();
            m_block.BuildHeader(kEepromRoutineAddress + n, headerLength);
            if (SendBlock(kHeaderLength) != 0) {
                return DownloadEnd::kBlockFailed;
            }
            m_block.BuildData(blockSize, &m_block.m_routine[n]);
            if (SendBlock(dataLength) != 0) {
                return DownloadEnd::kBlockFailed;
            }
            if (blockSize == 0) {
                break;
            }
        }
    }

    m_ui.SetProgressPos(kProgressTop);
    m_block.BuildFinal(static_cast<std::uint8_t>(destination & 0xFF));
    if (SendBlock(kHeaderLength) != 0) {
        return DownloadEnd::kBlockFailed;
    }
    m_port.Close();
    m_ui.HideProgress();
    return DownloadEnd::kSuccess;
}

int CDownloadSequence::SendBlock(std::uint8_t count) {
    for (int transmission = 0; transmission < kTransmissionLimit; ++transmission) {
        // A failed write shows up as a missing acknowledge, except when the device has gone:
        // then no repetition can reach the target, and the block has failed at once.
        if (m_port.WriteBlock(count, m_block.m_buffer) == 0 && m_port.DeviceGone()) {
            break;
        }
        std::uint8_t reply = 0;
        m_port.ReadByte(&reply);
        if (reply == kAcknowledgeByte) {
            return 0;
        }
    }
    m_ui.MessageBox(kBlockFailedText, kErrorCaption, MessageIcon::kWarning,
                    MessageOwner::kMainWindow);
    m_port.Close();
    m_ui.HideProgress();
    return 1;
}
