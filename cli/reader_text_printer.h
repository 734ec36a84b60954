#pragma once

#include <cstdio>
#include <string>
#include <thread>

#include "base/thread_ends.h"

class CSignalWatch;
class ISessionObserver;

// The HEX reader's lines on standard output once the target has answered. A standard output
// nobody reads (a full pipe) would hold the board mid-dialogue and keep a stop signal from ending
// the download: a thread of its own writes them while the download goes on, unless standard
// output is a terminal (where the bar makes way for them) or the file standard error goes to
// (where they come in their place among the other lines): there the console tells them.
class CReaderTextPrinter {
public:
    // text must outlive the printer.
    CReaderTextPrinter(std::FILE* out, std::FILE* err, const std::string& text);
    ~CReaderTextPrinter();
    CReaderTextPrinter(const CReaderTextPrinter&) = delete;
    CReaderTextPrinter& operator=(const CReaderTextPrinter&) = delete;

    // The target has answered: the lines go out on their thread, or through console.
    void Print(ISessionObserver& console);
    // Waits for the lines still on their way once the port is put back; a signal while
    // standard output takes none of them ends the program as it asks, with the lines.
    void Finish(CSignalWatch& signals);

private:
    std::FILE* m_out;
    std::FILE* m_err;
    const std::string& m_text;
    CThreadEnds m_printed;  // the thread has written them
    bool m_ownThread;       // whether the lines go out on a thread of their own
    std::thread m_thread;
};
