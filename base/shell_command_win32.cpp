#include "base/shell_command.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

#include "base/wide_text.h"

namespace {

// How often the wait looks at a stop request between waits on the process.
constexpr DWORD kStopLookMs = 20;

// A handle closed when it goes.
struct OwnedHandle {
    HANDLE handle = nullptr;
    explicit OwnedHandle(HANDLE h) : handle(h) {}
    ~OwnedHandle() {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
};

// An inheritable copy of one of this process's handles, for the command's standard streams.
HANDLE InheritableCopy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

}  // namespace

ShellCommandEnd CShellCommand::Run(const std::string& command, std::chrono::milliseconds timeout,
                                   std::stop_token stop) {
    // Wide, so that a command naming a file or folder in any script runs as it was written.
    const wchar_t* comspec = _wgetenv(L"COMSPEC");
    const std::wstring line = std::wstring(L"\"") + (comspec != nullptr ? comspec : L"cmd.exe") +
                              L"\" /d /s /c \"" + CWideText::FromUtf8(command) + L"\"";
    std::vector<wchar_t> mutableLine(line.begin(), line.end());
    mutableLine.push_back(L'\0');

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, OPEN_EXISTING, 0, nullptr));
    OwnedHandle errors(InheritableCopy(GetStdHandle(STD_ERROR_HANDLE)));
    // Only the three standard handles are passed on: the serial port's handle is not
    // inheritable, and the list keeps any other out as well.
    std::vector<HANDLE> passed;
    for (HANDLE h : {input.handle, errors.handle}) {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) {
            passed.push_back(h);
        }
    }
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        return {ShellCommandEnd::Kind::kCannotStart, static_cast<int>(GetLastError())};
    }
    if (!passed.empty()) {
        UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, passed.data(),
                                  passed.size() * sizeof(HANDLE), nullptr, nullptr);
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.handle;
    startup.StartupInfo.hStdOutput = errors.handle;
    startup.StartupInfo.hStdError = errors.handle;
    startup.lpAttributeList = attributes;

    // The job holds the command and everything it starts, so that all of it ends together.
    OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
    PROCESS_INFORMATION process{};
    const BOOL created =
        CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, passed.empty() ? FALSE : TRUE,
                       CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                       &startup.StartupInfo, &process);
    const DWORD createError = created ? 0 : GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!created) {
        return {ShellCommandEnd::Kind::kCannotStart, static_cast<int>(createError)};
    }
    OwnedHandle processHandle(process.hProcess);
    OwnedHandle thread(process.hThread);
    if (job.handle != nullptr) {
        AssignProcessToJobObject(job.handle, process.hProcess);
    }
    ResumeThread(process.hThread);

    const auto end = [&](ShellCommandEnd::Kind kind) {
        if (job.handle != nullptr) {
            TerminateJobObject(job.handle, 1);
        }
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        return ShellCommandEnd{kind, 0};
    };
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (WaitForSingleObject(process.hProcess, kStopLookMs) == WAIT_OBJECT_0) {
            break;
        }
        if (stop.stop_requested()) {
            return end(ShellCommandEnd::Kind::kStopped);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return end(ShellCommandEnd::Kind::kTimedOut);
        }
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    return {ShellCommandEnd::Kind::kExited, static_cast<int>(status)};
}

std::string CShellCommand::ErrorText(int error) {
    // Windows' words in the language it speaks, as UTF-8 whatever the ANSI code page.
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        text = CWideText::ToUtf8(std::wstring_view(buffer, length));
    }
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    return text.empty() ? "Windows error " + std::to_string(error) : text;
}
