#pragma once

#include <termios.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/child_process.h"

class XInputDriver;

// What the tests that drive a real program through an X server share.
namespace xtest {

// The program's path found on PATH; empty when it is not there.
std::string FindProgram(const std::string& name);
// Polls condition every 20 ms until it holds (true) or limitMs have passed (false).
bool WaitUntil(const std::function<bool()>& condition, int limitMs);
// In a child between fork and exec: the child is killed when the test ends, however it ends.
void DieWithParent();
// The board's line as the system keeps it for the device, read through a descriptor of the
// test's own (never the program's); nothing when the device cannot be opened or read.
std::optional<termios> LineSettingsOf(const std::string& device);

// An X server of the test's own (Xvfb, 1024x768 at 96 dpi), and on it, when asked, the openbox
// window manager; the process's DISPLAY and QT_QPA_PLATFORM point at it. Both are killed with the
// test. Each step says on standard error why it failed.
class Display {
public:
    // Starts the server and waits for it; false when it did not come within limitMs.
    bool Start(int limitMs);
    // Starts openbox with its home at home and waits until x sees it manage the display.
    bool StartWindowManager(XInputDriver& x, const std::string& home, int limitMs);
    // ":N", once started.
    const std::string& Name() const { return m_name; }

private:
    std::unique_ptr<childprocess::Running> m_server;
    std::unique_ptr<childprocess::Running> m_windowManager;
    std::string m_name;
};

}  // namespace xtest
