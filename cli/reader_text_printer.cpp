#include "cli/reader_text_printer.h"

#include <sys/stat.h>

#include <system_error>

#include "base/console_screen.h"
#include "base/signal_watch.h"
#include "session/session_observer.h"

namespace {

// Whether out and err lead to the same file (or cannot be told apart).
bool SameFile(std::FILE* out, std::FILE* err) {
    struct stat outFile {};
    struct stat errFile {};
    return ::fstat(::fileno(out), &outFile) != 0 || ::fstat(::fileno(err), &errFile) != 0 ||
           (outFile.st_dev == errFile.st_dev && outFile.st_ino == errFile.st_ino);
}

}  // namespace

CReaderTextPrinter::CReaderTextPrinter(std::FILE* out, std::FILE* err, const std::string& text)
    : m_out(out),
      m_err(err),
      m_text(text),
      m_ownThread(!text.empty() && m_printed.Valid() && !SameFile(out, err) &&
                  !CConsoleScreen::IsTerminal(::fileno(out))) {}

CReaderTextPrinter::~CReaderTextPrinter() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CReaderTextPrinter::Print(ISessionObserver& console) {
    if (m_ownThread) {
        try {
            m_thread = std::thread([this] {
                std::fwrite(m_text.data(), 1, m_text.size(), m_out);
                std::fflush(m_out);
                m_printed.Ended();
            });
            return;
        } catch (const std::system_error&) {
            // No thread for it: written here, as on a terminal.
        }
    }
    console.Notify(ReaderText{m_text});
}

void CReaderTextPrinter::Finish(CSignalWatch& signals) {
    if (!m_thread.joinable()) {
        return;
    }
    bool written = false;
    for (CThreadEnds::Woken woken; !written && m_printed.Wait(signals.Descriptor(), woken);) {
        written = woken.ended > 0;
        if (!written && woken.stop) {
            std::fflush(m_err);
            CSignalWatch::Reraise(signals.TakeAll());
        }
    }
    m_thread.join();
}
