#include "x_test_support.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "x_input_driver.h"

namespace xtest {

std::optional<termios> LineSettingsOf(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    termios settings{};
    const bool read = ::tcgetattr(fd, &settings) == 0;
    ::close(fd);
    return read ? std::optional(settings) : std::nullopt;
}

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= directories.size()) {
        const std::size_t end = directories.find(':', start);
        const std::string directory =
            directories.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = directory + "/" + name;
        if (!directory.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return {};
}

bool WaitUntil(const std::function<bool()>& condition, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void DieWithParent() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

bool Display::Start(int limitMs) {
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) {
        std::fprintf(stderr, "FAIL: Xvfb is not installed (scripts/install-deps.sh)\n");
        return false;
    }
    childprocess::Options options;
    options.childSetup = DieWithParent;
    m_server = std::make_unique<childprocess::Running>(
        std::vector<std::string>{xvfb, "-displayfd", "1", "-screen", "0", "1024x768x24", "-dpi",
                                 "96", "-nolisten", "tcp"},
        options);
    const std::string number = m_server->ReadLine(limitMs);
    if (number.empty()) {
        std::fprintf(stderr, "FAIL: the X server did not start\n");
        return false;
    }
    m_name = ":" + number;
    ::setenv("DISPLAY", m_name.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

bool Display::StartWindowManager(XInputDriver& x, const std::string& home, int limitMs) {
    const std::string openbox = FindProgram("openbox");
    if (openbox.empty()) {
        std::fprintf(stderr, "FAIL: openbox is not installed (scripts/install-deps.sh)\n");
        return false;
    }
    childprocess::Options options;
    options.childSetup = DieWithParent;
    options.environment = {{"HOME", home}};
    options.discardOutput = true;
    m_windowManager = std::make_unique<childprocess::Running>(
        std::vector<std::string>{openbox, "--sm-disable"}, options);
    if (!WaitUntil([&x] { return x.WindowManagerRunning(); }, limitMs)) {
        std::fprintf(stderr, "FAIL: openbox did not start\n");
        return false;
    }
    return true;
}

}  // namespace xtest
