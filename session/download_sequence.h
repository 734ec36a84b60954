#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "download/hex_image.h"
#include "download/image_file.h"
#include "download/image_format.h"
#include "download/reset_choice.h"
#include "download/transfer.h"
#include "session/board_session.h"

class IByteLink;
class IPortProblemWording;
class ISessionObserver;

// The ending of a download, as the window's sequence names it.
using DownloadEnd = TransferEnd;

// What the window's load of a download found in the file, for its log: the problems, one line
// each, and the loaded data that no block carries. Empty when the file was not read.
struct WindowLoadFacts {
    std::vector<std::string> problems;
    std::vector<CDownloadPlan::Range> unsent;
};

// The download as the desktop window runs it: one board session over the window's port, with
// the window's plan (the file loaded into the window's image once the target has answered) and
// every box shown in the window in the order the user expects them (the serial port's own box
// first, then the download's), while the progress bar is still up.
class CDownloadSequence {
public:
    // The port's problems in the boxes' details are worded by wording (the window's own words);
    // the session's events and prompts go to observer, on the thread that runs the download.
    CDownloadSequence(IByteLink& port, CHexImage& image, ISessionObserver& observer,
                      const IPortProblemWording& wording);

    // Runs one download. Destination 1 adds the EEPROM routine; the destination's low byte is
    // the final header's mode byte. downloadPath is emptied when the file cannot be opened. A
    // file with problems (bad lines, no end record, data meant above FFFF) is sent only when the
    // user answers Yes to the question that lists them; No ends the download as kNoFile.
    // reset: how the board is reset before the sync byte. With keepOpenAfterSuccess, a download
    // that succeeds leaves the port open and set up, for the window's monitor to take over (which
    // closes it).
    TransferOutcome OnDownload(const std::string& portName, std::int32_t baudRate,
                               std::int32_t destination, std::string& downloadPath,
                               std::uint8_t blockSize, const ResetChoice& reset = {},
                               bool keepOpenAfterSuccess = false);
    // When the file is read: once the target has answered (OnDownload's order), or before the
    // port is opened, so that a file that cannot be sent, or that the user refuses, leaves the
    // board and the program running on it alone.
    enum class FileCheck { kAfterAnswer, kBeforeOpen };
    // The same download with the session's whole result: its timing and the messages of a
    // failure as the session worded them. With kBeforeOpen, a file that cannot be opened or is
    // refused ends the download as kNoFile before the port is opened and the bar shown. A stop
    // requested through stop ends the download before its next block goes out.
    BoardResult Download(const std::string& portName, std::int32_t baudRate,
                         std::int32_t destination, std::string& downloadPath,
                         std::uint8_t blockSize, const ResetChoice& reset = {},
                         bool keepOpenAfterSuccess = false,
                         FileCheck check = FileCheck::kAfterAnswer, std::stop_token stop = {});

    // The window's plan for a board session: when the target has answered, the file at
    // downloadPath is loaded into image (its reader's text, its box when it cannot be opened,
    // and the question about a file with problems go to observer), and the plan made for
    // destination. downloadPath and image must outlive the session, and facts, when given, which
    // receives what the load found.
    static CBoardSession::PlanSource WindowPlan(CHexImage& image, std::string& downloadPath,
                                                std::int32_t destination, std::uint8_t blockSize,
                                                ISessionObserver& observer,
                                                WindowLoadFacts* facts = nullptr);

    // What the last OnDownload's load found in its file.
    const WindowLoadFacts& LastLoad() const { return m_lastLoad; }

    // The load as the window makes it: the reader the file's content chooses (a binary at address
    // 0), its lines to the window's output, and when the file cannot be opened, the reader's box
    // and an emptied path.
    // textKind, when given, receives whether a file found to be binary is text instead.
    static HexLoadResult LoadHexFile(CHexImage& image, std::string& path,
                                     ISessionObserver& observer,
                                     CImageFile::TextKind* textKind = nullptr);

private:
    IByteLink& m_port;
    CHexImage& m_image;
    ISessionObserver& m_observer;
    const IPortProblemWording& m_wording;
    WindowLoadFacts m_lastLoad;
};
