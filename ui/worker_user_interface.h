#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "download/user_interface.h"

class CDownloadWorker;

// The window as the download sequence sees it from the download thread: every call becomes a
// plain value for the GUI thread, handed over by the worker. Boxes and questions wait for the
// user's answer; the progress position goes on its way without waiting. The HEX reader's lines
// go straight to the program's standard output, as they always have.
class CWorkerUserInterface : public IUserInterface {
public:
    // Bytes of the reader's text that readerText keeps at most.
    static constexpr std::size_t kReaderTextKept = 4096;

    // readerText, when given, receives the HEX reader's lines too (the first kReaderTextKept
    // bytes of them), for the window's log.
    explicit CWorkerUserInterface(CDownloadWorker& worker, std::string* readerText = nullptr);

    void ShowProgress() override;
    void SetProgressPos(int position) override;
    // The window refreshes its controls when it takes a position; nothing to do here.
    void Refresh() override {}
    void HideProgress() override;
    void MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                    MessageOwner owner, const std::string& details) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void WriteOutput(std::string_view text) override;

private:
    CDownloadWorker& m_worker;
    std::string* m_readerText;
    bool m_readerTextCut = false;
};
