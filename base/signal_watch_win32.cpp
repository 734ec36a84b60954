#include "base/signal_watch.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <mutex>

#include "base/utf8_console.h"

namespace {

// What ends a console program that Ctrl-C or Ctrl-Break reached without a handler.
constexpr UINT kControlCExit = 0xC000013AU;
// The console ends the program this long after a close event's handler has been called; the
// handler holds the console's thread so long, for the program to put back what it changed.
constexpr DWORD kCloseGraceMs = 4000;

// The console calls its control handler on a thread of its own and hands it nothing but the
// event: the watch in force is found here. One watch at a time, like a signal mask.
struct Watched {
    std::mutex lock;
    HANDLE writeEnd = nullptr;  // the pipe that carries each event to Descriptor()
    std::vector<int> signals;
};

Watched& Current() {
    static Watched watched;
    return watched;
}

int SignalFor(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return SIGINT;
        case CTRL_BREAK_EVENT:
            return SIGBREAK;
        case CTRL_CLOSE_EVENT:
            return SIGTERM;
        default:
            return 0;
    }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const int signal = SignalFor(event);
    {
        Watched& watched = Current();
        const std::lock_guard held(watched.lock);
        if (signal == 0 || watched.writeEnd == nullptr ||
            std::find(watched.signals.begin(), watched.signals.end(), signal) ==
                watched.signals.end()) {
            return FALSE;  // the default: the program ends
        }
        const char code = static_cast<char>(signal);
        DWORD written = 0;
        WriteFile(watched.writeEnd, &code, 1, &written, nullptr);
    }
    if (event == CTRL_CLOSE_EVENT) {
        // Returning lets Windows end the program at once: the program gets its moment to put
        // the port and the console back, and ends itself by Reraise.
        Sleep(kCloseGraceMs);
    }
    return TRUE;
}

}  // namespace

struct CSignalWatch::Saved {
    bool installed = false;
};

std::vector<int> CSignalWatch::EndingSignals() {
    return {SIGINT, SIGBREAK, SIGTERM};
}

std::vector<int> CSignalWatch::StopAndContinue() {
    return {};
}

bool CSignalWatch::IsStop(int) {
    return false;
}

bool CSignalWatch::IsContinue(int) {
    return false;
}

CSignalWatch::CSignalWatch(std::initializer_list<int> signals)
    : CSignalWatch(std::vector<int>(signals)) {}

CSignalWatch::CSignalWatch(const std::vector<int>& signals) : m_saved(std::make_unique<Saved>()) {
    Watch(signals);
}

void CSignalWatch::Watch(const std::vector<int>& signals) {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
        return;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        return;
    }
    m_fd = CUniqueFd(fd);
    {
        Watched& watched = Current();
        const std::lock_guard held(watched.lock);
        watched.writeEnd = writeEnd;
        watched.signals = signals;
    }
    m_saved->installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
    if (!m_saved->installed) {
        Watched& watched = Current();
        const std::lock_guard held(watched.lock);
        watched.writeEnd = nullptr;
        CloseHandle(writeEnd);
        m_fd.Close();
    }
}

CSignalWatch::~CSignalWatch() {
    if (!m_saved->installed) {
        return;
    }
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    Watched& watched = Current();
    const std::lock_guard held(watched.lock);
    CloseHandle(watched.writeEnd);
    watched.writeEnd = nullptr;
    watched.signals.clear();
}

int CSignalWatch::Take() {
    const HANDLE readEnd = reinterpret_cast<HANDLE>(::_get_osfhandle(m_fd.Get()));
    DWORD waiting = 0;
    if (readEnd == INVALID_HANDLE_VALUE ||
        !PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0) {
        return 0;
    }
    char signal = 0;
    DWORD got = 0;
    if (!ReadFile(readEnd, &signal, 1, &got, nullptr) || got != 1) {
        return 0;
    }
    return static_cast<unsigned char>(signal);
}

void CSignalWatch::Reraise(int signal) {
    if (signal == 0) {
        return;
    }
    std::fflush(nullptr);
    CUtf8Console::PutBack();  // ExitProcess runs no destructor that would
    ExitProcess(kControlCExit);
}
