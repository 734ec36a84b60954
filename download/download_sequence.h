#pragma once

#include <cstdint>
#include <string>

class CBootBlock;
class CHexImage;
class ISerialPort;
class IUserInterface;

// Destination codes of the link settings; the code's low byte is the final header's mode byte.
inline constexpr std::int32_t kEepromDestination = 1;  // adds the EEPROM programming routine
inline constexpr std::int32_t kSramDestination = 2;

// How one run of the download ended; each failure has already been shown to the user.
enum class DownloadEnd {
    kSuccess,
    kOpenFailed,
    kConfigureFailed,
    kTimeoutsFailed,
    kSyncWriteFailed,
    kNoAnswer,
    kWrongAcknowledge,
    kNoFile,
    kBlockFailed,
};

// The whole dialogue with the target's bootstrap loader: open and set up the port, wake the
// loader, load the file, send every stretch of the image's first 8 KiB that holds data, the
// EEPROM routine when the destination asks for it, and the final header.
class CDownloadSequence {
public:
    static constexpr int kScanEnd = 0x2000;            // addresses 0000-1FFF are examined
    static constexpr int kProgressTop = 0x2000 + 256;  // 8448: scan, then the routine
    static constexpr int kTransmissionLimit = 17;      // first transmission and 16 repetitions
    static constexpr std::uint32_t kReplyTimeoutMs = 100;

    CDownloadSequence(ISerialPort& port, CHexImage& image, CBootBlock& block, IUserInterface& ui);

    // Runs one download. Destination 1 adds the EEPROM routine; the destination's low byte is
    // the final header's mode byte. downloadPath is emptied by the load when the file cannot
    // be opened.
    DownloadEnd OnDownload(const std::string& portName, std::int32_t baudRate,
                           std::int32_t destination, std::string& downloadPath,
                           std::uint8_t blockSize);

    // Sends the first count bytes of the block buffer until the target acknowledges them, at
    // most kTransmissionLimit times. Returns 0 when accepted; 1 after reporting the failure,
    // closing the port and hiding the progress bar.
    int SendBlock(std::uint8_t count);

private:
    ISerialPort& m_port;
    CHexImage& m_image;
    CBootBlock& m_block;
    IUserInterface& m_ui;
};
