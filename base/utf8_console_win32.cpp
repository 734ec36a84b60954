#include "base/utf8_console.h"

#include <io.h>
#include <windows.h>

#include <atomic>

namespace {

// The console's code page before ours, 0 while it is unchanged. The console is the process's
// one, so what it was is too.
std::atomic<UINT> g_foundCodePage{0};

bool IsConsole(DWORD stream) {
    DWORD mode = 0;
    const HANDLE handle = GetStdHandle(stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Called last of the console's handlers, only when none before it kept the program running:
// Windows ends the program next, without destructors.
BOOL WINAPI PutBackBeforeTheEnd(DWORD) {
    CUtf8Console::PutBack();
    return FALSE;
}

}  // namespace

CUtf8Console::CUtf8Console() {
    if (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE)) {
        return;
    }
    const UINT found = GetConsoleOutputCP();
    if (found == 0 || found == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) {
        return;
    }
    g_foundCodePage = found;
    SetConsoleCtrlHandler(PutBackBeforeTheEnd, TRUE);
}

CUtf8Console::~CUtf8Console() {
    PutBack();
    SetConsoleCtrlHandler(PutBackBeforeTheEnd, FALSE);
}

void CUtf8Console::PutBack() {
    if (const UINT found = g_foundCodePage.exchange(0); found != 0) {
        SetConsoleOutputCP(found);
    }
}
