#include "serial/win32_port_errors.h"

#include <windows.h>

#include <cerrno>

#include "base/wide_text.h"
#include "serial/port_catalog.h"
#include "serial/port_diagnosis.h"

namespace {

bool DeviceMissing(unsigned long code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_BAD_UNIT:
            return true;
        default:
            return false;
    }
}

bool DeviceGone(unsigned long code) {
    switch (code) {
        case ERROR_GEN_FAILURE:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_BAD_COMMAND:
        case ERROR_DEVICE_REMOVED:
        case ERROR_NOT_READY:
            return true;
        default:
            return false;
    }
}

}  // namespace

int CWin32PortErrors::ErrnoFor(unsigned long code, Step step) {
    if (code == ERROR_SUCCESS) {
        return 0;
    }
    if (DeviceMissing(code)) {
        return ENOENT;
    }
    if (DeviceGone(code)) {
        return ENODEV;
    }
    switch (code) {
        case ERROR_ACCESS_DENIED:
            // Ports open only once: at the open another program holds it; later the adapter
            // behind the open handle has been unplugged.
            return step == Step::kOpen ? EBUSY : ENODEV;
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return EBUSY;
        case ERROR_OPERATION_ABORTED:
            // With abort-on-error set, every transfer after a framing, parity or overrun error
            // ends so until the device is closed. The device is still there: not EIO, which
            // says it has gone.
            return EPROTO;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_SEM_TIMEOUT:
        case ERROR_TIMEOUT:
            return ETIMEDOUT;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NO_SYSTEM_RESOURCES:
            return ENOMEM;
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
            return ENOTTY;
        default:
            return EINVAL;
    }
}

std::string CWin32PortErrors::SystemText(unsigned long code) {
    // Windows' words in the language it speaks, as UTF-8 whatever the ANSI code page.
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&buffer),
        0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        text = CWideText::ToUtf8(std::wstring_view(buffer, length));
    }
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    if (text.empty()) {
        text = "Windows error " + std::to_string(code);
    }
    return text;
}

PortProblem CWin32PortErrors::OpenProblem(const std::string& portName,
                                          const std::string& devicePath, unsigned long code) {
    using Kind = PortProblem::Kind;
    const int error = ErrnoFor(code, Step::kOpen);
    PortProblem problem;
    if (DeviceMissing(code)) {
        problem = CPortDiagnosis::MissingPort(portName, devicePath, CPortCatalog::OnlyUsbAdapter());
        problem.error = error;
    } else if (error == EBUSY) {
        // Windows does not say who holds a port; the user knows which program talks to it.
        problem = CPortDiagnosis::Problem(Kind::kHeldByProcess, portName, devicePath, error);
    } else if (DeviceGone(code)) {
        problem = CPortDiagnosis::Problem(Kind::kGone, portName, devicePath, error);
    } else {
        problem = CPortDiagnosis::Problem(Kind::kOther, portName, devicePath, error);
    }
    problem.systemText = SystemText(code);
    return problem;
}

PortProblem CWin32PortErrors::UseProblem(const std::string& portName, const std::string& devicePath,
                                         unsigned long code, long baudRate) {
    using Kind = PortProblem::Kind;
    const int error = ErrnoFor(code, Step::kUse);
    PortProblem problem;
    if (error == ENODEV || error == EIO) {
        problem = CPortDiagnosis::Problem(Kind::kGone, portName, devicePath, error);
    } else if (error == ENOTTY) {
        problem = CPortDiagnosis::Problem(Kind::kNotSerial, portName, devicePath, error);
    } else if (code == ERROR_INVALID_PARAMETER) {
        problem = CPortDiagnosis::Problem(Kind::kSettingsRefused, portName, devicePath, error);
        problem.baudRate = baudRate;
    } else {
        problem = CPortDiagnosis::Problem(Kind::kOther, portName, devicePath, error);
    }
    problem.systemText = SystemText(code);
    return problem;
}
