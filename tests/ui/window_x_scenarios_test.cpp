// The desktop program driven through a real X server (Xvfb) with XTEST key presses, against the
// simulated board on a pseudo-terminal, the way a developer works with it:
//   - a file named on the command line, started from another folder: Alt+D downloads it, and a
//     rewrite of the file downloads it again, with the monitor and download on change both on in
//     the profile, as a developer in the loop has them (the rewrite's download leaves the
//     monitor first);
//   - the keyboard: Tab to the list, Down selects its first entry, Alt+D, F10 opens the menu,
//     Alt+S opens Setup, where Alt+D reaches the destination group, Down and Return choose EEPROM;
//   - a damaged file: the question comes before the port is opened, No sends nothing, Yes sends
//     what was read;
//   - Escape while a download runs stops it, and the window stays;
//   - the desktop entry's command (read from the entry) in an empty home folder asks for a
//     folder instead of ending;
//     the folder typed in is listed, downloaded from and remembered.
// What the board received is read from the simulated board's RAM file after each download; what
// the window did from the windows on the display and the profile it wrote.
//   ui_window_x_scenarios_test LOADER SIM DESKTOP-ENTRY [openbox]
//
// Every wait is bounded: one step gets a few seconds, and the whole run is cut off at a hard
// limit, which kills the X server, the board and the program with them.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/sim_process.h"
#include "x_input_driver.h"
#include "x_test_support.h"

namespace {

using xtest::DieWithParent;
using xtest::WaitUntil;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using XWindow = XInputDriver::Window;

constexpr unsigned kHardLimitSeconds = 140;
constexpr int kStepMs = 8000;
constexpr int kStartMs = 30000;  // the first start on a busy machine
const std::string kMainTitle = "Z417 Loader";

[[noreturn]] void OnHardLimit(int) {
    static const char kMessage[] = "FAIL: the hard time limit was reached\n";
    if (::write(STDERR_FILENO, kMessage, sizeof kMessage - 1) < 0) {
        // The exit status tells.
    }
    ::_exit(1);
}

bool WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    return static_cast<bool>(file);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A HEX file with one byte at address 0.
std::string OneByteHex(unsigned value) {
    char line[64];
    std::snprintf(line, sizeof line, ":01000000%02X%02X\n:00000001FF\n", value,
                  (0x100 - ((1 + value) & 0xFF)) & 0xFF);
    return line;
}

// A HEX file of count bytes from address 0, in records of 16, with its end record.
std::string ManyBytesHex(unsigned count) {
    std::string text;
    for (unsigned address = 0; address < count; address += 16) {
        const unsigned length = std::min(16u, count - address);
        unsigned sum = length + (address >> 8) + (address & 0xFF);
        char part[16];
        std::snprintf(part, sizeof part, ":%02X%04X00", length, address);
        text += part;
        for (unsigned i = 0; i < length; ++i) {
            const unsigned value = (address + i) & 0xFF;
            sum += value;
            std::snprintf(part, sizeof part, "%02X", value);
            text += part;
        }
        std::snprintf(part, sizeof part, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += part;
    }
    return text + ":00000001FF\n";
}

// Key presses with modifiers held, each given a moment before the next, through the driver;
// and the window manager's Alt drag, on a connection of its own.
class Keyboard {
public:
    explicit Keyboard(XInputDriver& driver) : m_driver(driver) {}
    bool Open(const std::string& display) {
        m_display = XOpenDisplay(display.c_str());
        return m_display != nullptr;
    }
    ~Keyboard() {
        if (m_display != nullptr) {
            XCloseDisplay(m_display);
        }
    }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Presses the keys in order and releases them in reverse: {"Alt_L", "d"} is Alt+D.
    bool Chord(const std::vector<std::string>& keysyms) {
        if (!m_driver.Chord(keysyms)) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return true;
    }

    // Drags with the right button and Alt held, from one screen point to another: the window
    // manager's way to resize the window under the pointer from its nearest corner.
    bool AltRightDrag(int fromX, int fromY, int toX, int toY) {
        const KeyCode alt = XKeysymToKeycode(m_display, XStringToKeysym("Alt_L"));
        if (alt == 0) {
            return false;
        }
        auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
        XTestFakeMotionEvent(m_display, -1, fromX, fromY, CurrentTime);
        XTestFakeKeyEvent(m_display, alt, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 3, True, CurrentTime);
        XFlush(m_display);
        pause();
        constexpr int kSteps = 10;
        for (int step = 1; step <= kSteps; ++step) {
            XTestFakeMotionEvent(m_display, -1, fromX + (toX - fromX) * step / kSteps,
                                 fromY + (toY - fromY) * step / kSteps, CurrentTime);
            XFlush(m_display);
            pause();
        }
        XTestFakeButtonEvent(m_display, 3, False, CurrentTime);
        XTestFakeKeyEvent(m_display, alt, False, CurrentTime);
        XFlush(m_display);
        pause();
        return true;
    }

    // Types text made of letters, digits and "/-._", upper case with Shift.
    bool Type(const std::string& text) {
        for (const char c : text) {
            std::string name;
            bool shift = false;
            if (c >= 'A' && c <= 'Z') {
                name = std::string(1, static_cast<char>(c - 'A' + 'a'));
                shift = true;
            } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
                name = std::string(1, c);
            } else if (c == '/') {
                name = "slash";
            } else if (c == '-') {
                name = "minus";
            } else if (c == '.') {
                name = "period";
            } else if (c == '_') {
                name = "minus";
                shift = true;
            } else {
                return false;
            }
            if (!(shift ? Chord({"Shift_L", name}) : Chord({name}))) {
                return false;
            }
        }
        return true;
    }

private:
    XInputDriver& m_driver;
    Display* m_display = nullptr;
};

// One folder tree per scenario, removed at the end.
struct Scratch {
    fs::path root;
    Scratch() {
        char pattern[] = "/tmp/z417-x-scenario-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            root = pattern;
        }
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Everything a scenario talks to: the display, the board, the program.
class Scenario {
public:
    Scenario(XInputDriver& x, Keyboard& keys, const std::string& loader, const std::string& sim,
             std::vector<std::string> desktopArguments, std::string name)
        : m_x(x),
          m_keys(keys),
          m_loaderPath(loader),
          m_simPath(sim),
          m_desktopArguments(std::move(desktopArguments)),
          m_name(std::move(name)) {}

    // The arguments the desktop entry's command gives the program when the menu starts it.
    const std::vector<std::string>& DesktopArguments() const { return m_desktopArguments; }

    bool Fail(const std::string& what) {
        std::fprintf(stderr, "FAIL [%s]: %s\n", m_name.c_str(), what.c_str());
        if (m_loader) {
            for (const XWindow& window : m_x.WindowsOf(m_loader->Pid())) {
                std::fprintf(stderr, "  window 0x%lx \"%s\" %dx%d, belongs to 0x%lx\n", window.id,
                             window.title.c_str(), window.width, window.height,
                             window.transientFor);
            }
        }
        std::fprintf(stderr, "  keyboard focus: 0x%lx\n", m_x.Focus());
        return false;
    }

    void Note(const std::string& what) const {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_started);
        std::printf("%6lld ms  [%s] %s\n", static_cast<long long>(ms.count()), m_name.c_str(),
                    what.c_str());
        std::fflush(stdout);
    }

    // The simulated board, writing its RAM after each download (and with capture, every byte
    // it receives).
    bool StartBoard(const fs::path& ram, const fs::path& capture = {}) {
        m_ram = ram;
        childprocess::Options options;
        options.childSetup = DieWithParent;
        std::vector<std::string> arguments{"--ram", ram.string(), "--idle-timeout",
                                           "0",     "--baud",     "19200"};
        if (!capture.empty()) {
            arguments.insert(arguments.end(), {"--capture", capture.string()});
        }
        m_board = std::make_unique<SimProcess>(m_simPath, arguments, options);
        if (m_board->Device().empty()) {
            return Fail("the simulated board did not start");
        }
        return true;
    }
    const std::string& Device() const { return m_board->Device(); }

    bool StartLoader(const std::vector<std::string>& arguments, const fs::path& workingDirectory,
                     const std::vector<std::pair<std::string, std::string>>& environment) {
        childprocess::Options options;
        options.environment = environment;
        options.discardOutput = true;
        const std::string directory = workingDirectory.string();
        options.childSetup = [directory] {
            DieWithParent();
            if (::chdir(directory.c_str()) != 0) {
                ::_exit(126);
            }
        };
        std::vector<std::string> argv{m_loaderPath};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        m_loader = std::make_unique<childprocess::Running>(argv, options);
        if (!m_loader->Started()) {
            return Fail("the program did not start");
        }
        return true;
    }

    // The next window of the program with the title, once it has the keyboard.
    std::optional<XWindow> WaitForWindow(const std::string& title, int limitMs) {
        std::optional<XWindow> found;
        WaitUntil(
            [&] {
                for (const XWindow& window : m_x.WindowsOf(m_loader->Pid())) {
                    if (window.title == title) {
                        found = window;
                        return true;
                    }
                }
                return false;
            },
            limitMs);
        if (!found) {
            Fail("no window \"" + title + "\" came");
            return std::nullopt;
        }
        if (!WaitUntil([&] { return m_x.Focus() == found->id; }, kStepMs)) {
            Fail("the window \"" + title + "\" did not take the keyboard");
            return std::nullopt;
        }
        Note("\"" + title + "\" shows and has the keyboard");
        return found;
    }

    bool Gone(unsigned long id, int limitMs = kStepMs) {
        return WaitUntil(
            [&] {
                for (const XWindow& window : m_x.WindowsOf(m_loader->Pid())) {
                    if (window.id == id) {
                        return false;
                    }
                }
                return true;
            },
            limitMs);
    }

    unsigned long Focus() const { return m_x.Focus(); }

    std::size_t WindowCount() { return m_x.WindowsOf(m_loader->Pid()).size(); }

    // The program's window with the id as it is now on the screen.
    std::optional<XWindow> Current(unsigned long id) {
        for (const XWindow& window : m_x.WindowsOf(m_loader->Pid())) {
            if (window.id == id) {
                return window;
            }
        }
        return std::nullopt;
    }

    // One completed download at the board, with value at address 0.
    bool BoardReceived(unsigned value, const std::string& how) {
        if (m_board->ReadLine(kStepMs).empty()) {
            return Fail("no download reached the board after " + how);
        }
        const std::string ram = ReadFile(m_ram);
        if (ram.empty() || static_cast<unsigned char>(ram[0]) != value) {
            char text[96];
            std::snprintf(text, sizeof text, "after %s the board holds %02X at 0000, not %02X",
                          how.c_str(), ram.empty() ? 0u : static_cast<unsigned char>(ram[0]),
                          value);
            return Fail(text);
        }
        Note(how + " downloaded the file to the board");
        return true;
    }

    bool Keys(const std::vector<std::string>& keysyms) {
        if (!m_keys.Chord(keysyms)) {
            return Fail("a key of the chord is missing on this display");
        }
        return true;
    }

    // Presses the chord until condition holds, a second apart, within the step's time: the
    // window refuses keys while the download it has just made is still closing its port, which
    // the board's end of the line does not show.
    bool KeysUntil(const std::vector<std::string>& keysyms,
                   const std::function<bool()>& condition) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(kStepMs);
        while (Clock::now() < deadline) {
            if (!Keys(keysyms)) {
                return false;
            }
            if (WaitUntil(condition, 1000)) {
                return true;
            }
        }
        return false;
    }

    // The chord (Escape, or Alt+X for the Exit button) ends the main window; the program ends
    // with status 0.
    bool EndWith(const XWindow& main, const std::vector<std::string>& chord,
                 const std::string& name) {
        if (!KeysUntil(chord, [&] { return Gone(main.id, 0); })) {
            return Fail(name + " did not end the main window");
        }
        const int status = m_loader->WaitForExit(kStepMs);
        if (status != 0) {
            return Fail("the program ended with status " + std::to_string(status));
        }
        Note(name + " ended the program with status 0");
        return true;
    }
    bool EndWithEscape(const XWindow& main) { return EndWith(main, {"Escape"}, "Escape"); }

    Keyboard& Typist() { return m_keys; }

private:
    XInputDriver& m_x;
    Keyboard& m_keys;
    std::string m_loaderPath;
    std::string m_simPath;
    std::vector<std::string> m_desktopArguments;
    std::string m_name;
    std::unique_ptr<SimProcess> m_board;
    std::unique_ptr<childprocess::Running> m_loader;
    fs::path m_ram;
    Clock::time_point m_started = Clock::now();
};

std::string Profile(const std::string& device, const std::string& window) {
    return "[Port]\nBaudrate=19200\nPort=" + device + "\nDestination=2\n" + window;
}

// `z417-loader FILE` from another folder; Alt+D; the file rewritten by a build.
bool FileFromElsewhere(Scenario& s, const fs::path& root) {
    const fs::path project = root / "project";
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(project);
    fs::create_directories(elsewhere);
    fs::create_directories(root / "config");
    if (!s.StartBoard(root / "ram.bin") || !WriteFile(project / "prog.hex", OneByteHex(0x12)) ||
        !WriteFile(root / "config" / "z417-loader.INI",
                   Profile(s.Device(), "[Window]\nDownloadOnChange=1\nMonitor=1\n"))) {
        return s.Fail("cannot set the scenario up");
    }
    if (!s.StartLoader({"../project/prog.hex"}, elsewhere,
                       {{"XDG_CONFIG_HOME", (root / "config").string()}})) {
        return false;
    }
    const std::optional<XWindow> main = s.WaitForWindow(kMainTitle, kStartMs);
    if (!main || !s.Keys({"Alt_L", "d"}) || !s.BoardReceived(0x12, "Alt+D")) {
        return false;
    }
    // A build writes a new file and renames it over the old one.
    if (!WriteFile(project / "prog.tmp", OneByteHex(0x34))) {
        return s.Fail("cannot rewrite the file");
    }
    fs::rename(project / "prog.tmp", project / "prog.hex");
    if (!s.BoardReceived(0x34, "the rewrite")) {
        return false;
    }
    // The monitor pane has the keyboard after a download and sends Escape to the board, but no
    // key with Alt: the Exit button's Alt+X leaves the monitor and ends the program.
    return s.EndWith(*main, {"Alt_L", "x"}, "Alt+X");
}

// A damaged file is asked about before the port is opened: while the question shows, and
// after No, the board has received nothing; Yes then sends what was read.
bool DamagedFileAsksFirst(Scenario& s, const fs::path& root) {
    fs::create_directories(root / "config");
    const fs::path capture = root / "capture.bin";
    // Line 2's checksum is wrong and the end record is missing.
    if (!s.StartBoard(root / "ram.bin", capture) ||
        !WriteFile(root / "damaged.hex", ":0100000012ED\n:0100010034CB\n") ||
        !WriteFile(root / "config" / "z417-loader.INI", Profile(s.Device(), ""))) {
        return s.Fail("cannot set the scenario up");
    }
    if (!s.StartLoader({"damaged.hex"}, root, {{"XDG_CONFIG_HOME", (root / "config").string()}})) {
        return false;
    }
    const std::optional<XWindow> main = s.WaitForWindow(kMainTitle, kStartMs);
    if (!main || !s.Keys({"Alt_L", "d"})) {
        return false;
    }
    std::optional<XWindow> question = s.WaitForWindow("Damaged HEX File", kStepMs);
    if (!question) {
        return false;
    }
    auto received = [&capture] { return ReadFile(capture).size(); };
    if (received() != 0) {
        return s.Fail("the board received bytes before the question was answered");
    }
    // No is the question's default.
    if (!s.Keys({"Return"}) || !s.Gone(question->id)) {
        return s.Fail("Return did not answer the question");
    }
    if (!WaitUntil([&] { return s.Focus() == main->id; }, kStepMs)) {
        return s.Fail("the main window did not take the keyboard back from the question");
    }
    if (received() != 0) {
        return s.Fail("No left the board with bytes received");
    }
    s.Note("No sent nothing, not even the sync byte");
    if (!s.KeysUntil({"Alt_L", "d"}, [&] { return s.WindowCount() > 1; })) {
        return s.Fail("the second Alt+D asked nothing");
    }
    question = s.WaitForWindow("Damaged HEX File", kStepMs);
    if (!question || !s.Keys({"Alt_L", "y"}) || !s.BoardReceived(0x12, "Yes")) {
        return false;
    }
    return s.EndWithEscape(*main);
}

// Escape while a download runs stops it at its next block: the board receives nothing more and
// no download completes; the window stays, and a second Escape, with no download under way,
// ends it.
bool EscapeStopsADownload(Scenario& s, const fs::path& root) {
    fs::create_directories(root / "config");
    const fs::path capture = root / "capture.bin";
    // 8 KiB take about eight seconds at 19200 baud.
    if (!s.StartBoard(root / "ram.bin", capture) ||
        !WriteFile(root / "big.hex", ManyBytesHex(8192)) ||
        !WriteFile(root / "config" / "z417-loader.INI", Profile(s.Device(), ""))) {
        return s.Fail("cannot set the scenario up");
    }
    if (!s.StartLoader({"big.hex"}, root, {{"XDG_CONFIG_HOME", (root / "config").string()}})) {
        return false;
    }
    const std::optional<XWindow> main = s.WaitForWindow(kMainTitle, kStartMs);
    if (!main || !s.Keys({"Alt_L", "d"})) {
        return false;
    }
    auto received = [&capture] { return ReadFile(capture).size(); };
    // Under way: a few blocks have reached the board.
    if (!WaitUntil([&] { return received() > 500; }, kStepMs)) {
        return s.Fail("the download did not get under way");
    }
    if (!s.Keys({"Escape"})) {
        return false;
    }
    std::size_t last = received();
    const bool settled = WaitUntil(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const std::size_t now = received();
            const bool still = now == last;
            last = now;
            return still;
        },
        kStepMs);
    if (!settled || last >= 8192) {
        return s.Fail("Escape did not stop the download: the board received " +
                      std::to_string(last) + " bytes");
    }
    if (s.Gone(main->id, 0)) {
        return s.Fail("Escape during the download ended the window");
    }
    s.Note("Escape stopped the download after " + std::to_string(last) + " bytes");
    return s.EndWithEscape(*main);
}

// With a window manager, the main window is resized as a user resizes any window (Alt and the
// right button dragged from near its lower right corner): it grows.
bool WindowResizes(Scenario& s, const fs::path& root) {
    fs::create_directories(root / "config");
    if (!s.StartBoard(root / "ram.bin") || !WriteFile(root / "a.hex", OneByteHex(0x12)) ||
        !WriteFile(root / "config" / "z417-loader.INI", Profile(s.Device(), ""))) {
        return s.Fail("cannot set the scenario up");
    }
    if (!s.StartLoader({}, root, {{"XDG_CONFIG_HOME", (root / "config").string()}})) {
        return false;
    }
    const std::optional<XWindow> main = s.WaitForWindow(kMainTitle, kStartMs);
    if (!main) {
        return false;
    }
    const int fromX = main->x + main->width - 20;
    const int fromY = main->y + main->height - 20;
    if (!s.Typist().AltRightDrag(fromX, fromY, fromX + 120, fromY + 80)) {
        return s.Fail("Alt is missing on this display");
    }
    std::optional<XWindow> now;
    if (!WaitUntil(
            [&] {
                now = s.Current(main->id);
                return now && now->width >= main->width + 60 && now->height >= main->height + 40;
            },
            kStepMs)) {
        return s.Fail("the window did not grow: " + std::to_string(main->width) + "x" +
                      std::to_string(main->height) + " stayed " +
                      (now ? std::to_string(now->width) + "x" + std::to_string(now->height)
                           : std::string("?")));
    }
    s.Note("the window grew from " + std::to_string(main->width) + "x" +
           std::to_string(main->height) + " to " + std::to_string(now->width) + "x" +
           std::to_string(now->height));
    return s.EndWithEscape(*main);
}

// The keyboard: the list's arrow keys, Alt+D, F10, Alt+S and Setup's Tab order.
bool KeysOnly(Scenario& s, const fs::path& root) {
    fs::create_directories(root / "config");
    const fs::path profile = root / "config" / "z417-loader.INI";
    if (!s.StartBoard(root / "ram.bin") || !WriteFile(root / "a.hex", OneByteHex(0x12)) ||
        !WriteFile(root / "b.hex", OneByteHex(0x34)) ||
        !WriteFile(profile, Profile(s.Device(), ""))) {
        return s.Fail("cannot set the scenario up");
    }
    if (!s.StartLoader({}, root, {{"XDG_CONFIG_HOME", (root / "config").string()}})) {
        return false;
    }
    const std::optional<XWindow> main = s.WaitForWindow(kMainTitle, kStartMs);
    // Exit has the focus; Tab to the list, where Down selects the first entry, a.
    if (!main || !s.Keys({"Tab"}) || !s.Keys({"Down"}) || !s.Keys({"Alt_L", "d"}) ||
        !s.BoardReceived(0x12, "Tab, Down and Alt+D")) {
        return false;
    }
    // Alt+S: Setup.
    if (!s.KeysUntil({"Alt_L", "s"}, [&] { return s.WindowCount() > 1; })) {
        return false;
    }
    const std::optional<XWindow> setup = s.WaitForWindow("Setup", kStepMs);
    if (!setup) {
        return false;
    }
    // Alt+D takes the keyboard to the destinations, wherever it was; Down checks EEPROM.
    if (!s.Keys({"Alt_L", "d"}) || !s.Keys({"Down"}) || !s.Keys({"Return"}) || !s.Gone(setup->id)) {
        return s.Fail("Return did not confirm Setup");
    }
    // The profile is written once the dialog has closed, a key at a time.
    std::string written;
    WaitUntil(
        [&] {
            written = ReadFile(profile);
            return written.find("Destination=1\n") != std::string::npos;
        },
        kStepMs);
    if (written.find("Destination=1\n") == std::string::npos ||
        written.find("Baudrate=19200\n") == std::string::npos ||
        written.find("Port=" + s.Device() + "\n") == std::string::npos) {
        return s.Fail("Setup wrote another choice than EEPROM:\n" + written);
    }
    s.Note("Setup's Alt+D reached the destinations; Down and Return chose EEPROM");
    if (!WaitUntil([&] { return s.Focus() == main->id; }, kStepMs)) {
        return s.Fail("the main window did not take the keyboard back from Setup");
    }
    // F10 opens the File menu; Escape closes it.
    const std::size_t before = s.WindowCount();
    if (!s.KeysUntil({"F10"}, [&] { return s.WindowCount() > before; })) {
        return s.Fail("F10 opened no menu");
    }
    s.Note("F10 opened the menu");
    if (!s.Keys({"Escape"}) || !WaitUntil([&] { return s.WindowCount() == before; }, kStepMs)) {
        return s.Fail("Escape did not close the menu");
    }
    return s.EndWithEscape(*main);
}

// The arguments of the desktop entry's command (its Exec key) after the program's name, as the
// desktop gives them when the menu starts it: the field code for a file stands for nothing then.
// Empty with error set when the entry has no such command.
std::vector<std::string> DesktopArguments(const fs::path& entry, std::string& error) {
    std::istringstream lines(ReadFile(entry));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Exec=", 0) != 0) {
            continue;
        }
        std::istringstream words(line.substr(5));
        std::vector<std::string> arguments;
        std::string program;
        words >> program;
        for (std::string word; words >> word;) {
            if (word != "%f") {
                arguments.push_back(word);
            }
        }
        if (program != "z417-loader") {
            error = "the desktop entry's command starts " + program + ", not z417-loader";
            return {};
        }
        return arguments;
    }
    error = "the desktop entry " + entry.string() + " has no Exec line";
    return {};
}

// The desktop entry's command in an empty home folder: the question for a folder, the folder
// typed in, a download from its list, and the folder remembered.
bool DesktopInEmptyHome(Scenario& s, const fs::path& root) {
    const fs::path home = root / "home";
    const fs::path project = root / "project";
    fs::create_directories(home);
    fs::create_directories(project);
    fs::create_directories(home / ".config");
    const fs::path profile = home / ".config" / "z417-loader.INI";
    if (!s.StartBoard(root / "ram.bin") || !WriteFile(project / "only.hex", OneByteHex(0x5A)) ||
        !WriteFile(profile, Profile(s.Device(), ""))) {
        return s.Fail("cannot set the scenario up");
    }
    if (!s.StartLoader(
            s.DesktopArguments(), home,
            {{"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / ".config").string()}})) {
        return false;
    }
    const std::optional<XWindow> question = s.WaitForWindow("Open folder", kStartMs);
    if (!question) {
        return false;
    }
    // The name field has the keyboard: the folder's path, and Return.
    if (!s.Typist().Type(project.string()) || !s.Keys({"Return"})) {
        return s.Fail("cannot type the folder's path");
    }
    const std::optional<XWindow> main = s.WaitForWindow(kMainTitle, kStepMs);
    if (!main) {
        return false;
    }
    if (!s.Keys({"Tab"}) || !s.Keys({"Down"}) || !s.Keys({"Alt_L", "d"}) ||
        !s.BoardReceived(0x5A, "the folder chosen and Alt+D")) {
        return false;
    }
    const std::string written = ReadFile(profile);
    if (written.find("[Window]\nFolder=" + project.string()) == std::string::npos) {
        return s.Fail("the folder was not remembered:\n" + written);
    }
    s.Note("the folder is remembered in the profile");
    return s.EndWithEscape(*main);
}

}  // namespace

int main(int argc, char* argv[]) {
    ::signal(SIGALRM, OnHardLimit);
    ::alarm(kHardLimitSeconds);
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: ui_window_x_scenarios_test LOADER SIM DESKTOP-ENTRY [openbox]\n");
        return 2;
    }
    const std::string loader = fs::absolute(argv[1]).string();
    const std::string sim = fs::absolute(argv[2]).string();
    std::string entryError;
    const std::vector<std::string> desktopArguments = DesktopArguments(argv[3], entryError);
    if (!entryError.empty()) {
        std::fprintf(stderr, "FAIL: %s\n", entryError.c_str());
        return 1;
    }
    const bool withWindowManager = argc >= 5 && std::strcmp(argv[4], "openbox") == 0;

    xtest::Display display;
    if (!display.Start(kStartMs)) {
        return 1;
    }
    XInputDriver x;
    Keyboard keys(x);
    if (!x.Open(display.Name()) || !keys.Open(display.Name())) {
        std::fprintf(stderr, "FAIL: no connection to %s with XTEST\n", display.Name().c_str());
        return 1;
    }
    Scratch wmHome;
    if (withWindowManager && !display.StartWindowManager(x, wmHome.root.string(), kStartMs)) {
        return 1;
    }

    struct Entry {
        const char* name;
        bool (*run)(Scenario&, const fs::path&);
    };
    const Entry scenarios[] = {
        {"file from elsewhere", FileFromElsewhere},
        {"keyboard", KeysOnly},
        {"damaged file asks first", DamagedFileAsksFirst},
        {"Escape stops a download", EscapeStopsADownload},
        {"desktop in an empty home", DesktopInEmptyHome},
    };
    std::vector<Entry> run(std::begin(scenarios), std::end(scenarios));
    // Only a window manager resizes windows at the user's hand.
    if (withWindowManager) {
        run.push_back({"window resizes", WindowResizes});
    }
    int failed = 0;
    for (const Entry& entry : run) {
        Scratch scratch;
        if (scratch.root.empty()) {
            std::fprintf(stderr, "FAIL: no scratch folder\n");
            return 1;
        }
        Scenario scenario(x, keys, loader, sim, desktopArguments, entry.name);
        if (!entry.run(scenario, scratch.root)) {
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
