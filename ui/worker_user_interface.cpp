#include "ui/worker_user_interface.h"

#include <cstdio>

#include "ui/download_worker.h"

CWorkerUserInterface::CWorkerUserInterface(CDownloadWorker& worker, std::string* readerText)
    : m_worker(worker), m_readerText(readerText) {}

void CWorkerUserInterface::ShowProgress() {
    m_worker.ShowProgress();
}

void CWorkerUserInterface::SetProgressPos(int position) {
    m_worker.MoveProgress(position);
}

void CWorkerUserInterface::HideProgress() {
    m_worker.HideProgress();
}

void CWorkerUserInterface::MessageBox(const std::string& text, const std::string& caption,
                                      MessageIcon icon, MessageOwner owner,
                                      const std::string& details) {
    m_worker.Ask({WindowPrompt::Kind::kMessage, text, caption, icon, owner, details});
}

bool CWorkerUserInterface::AskYesNo(const std::string& text, const std::string& caption) {
    return m_worker.Ask({WindowPrompt::Kind::kQuestion,
                         text,
                         caption,
                         MessageIcon::kWarning,
                         MessageOwner::kMainWindow,
                         {}});
}

void CWorkerUserInterface::WriteOutput(std::string_view text) {
    // The log keeps the first lines; a file of a million bad lines must not flood the window.
    if (m_readerText != nullptr && !m_readerTextCut) {
        if (m_readerText->size() + text.size() <= kReaderTextKept) {
            m_readerText->append(text);
        } else {
            m_readerText->append("(the reader's further lines are on standard output)\n");
            m_readerTextCut = true;
        }
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Whole lines reach a redirected output at once; a file of a million bad lines is not
    // flushed three times a line.
    if (!text.empty() && text.back() == '\n') {
        std::fflush(stdout);
    }
}
