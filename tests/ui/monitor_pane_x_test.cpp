// The window's monitor pane driven through a real X server (Xvfb), the way a user drives it:
// the program runs as its own process with the monitor on in its profile, its port on the
// simulated board that runs what it receives (the hello example: a greeting, then every
// character it receives sent back), and every click and key goes in through XTEST. What the
// pane shows is read the way a user takes it out: selected with a mouse drag and read from the
// X selection.
//   ui_monitor_pane_x_test LOADER SIM HELLO.HEX [openbox]
//
// The conversation: Download, the greeting in the pane, keys typed without a click into the
// pane come back through it (the keyboard went to the pane when the download ended); the send
// line with each kind of line ending, Timestamps, and Save to a file; Clear,
// Download again (which leaves the monitor first, or the port would still be held), the
// greeting again and typed keys again; Setup, with the line back as it was found while its
// dialog is open; Download once more, and Exit ends the program with status 0 and the board's
// line has the settings it had before the program opened it.
//
// Every wait is bounded; the whole run is cut off at a hard limit, which kills the X server,
// the window manager, the board and the program with it.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleHints>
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
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/hex_fixture.h"
#include "support/sim_process.h"
#include "ui/loader_dlg.h"
#include "ui/monitor_pane.h"
#include "ui/monitor_view.h"
#include "x_input_driver.h"
#include "x_test_support.h"

namespace {

using xtest::DieWithParent;
using xtest::WaitUntil;

using Clock = std::chrono::steady_clock;
using XWindow = XInputDriver::Window;

constexpr unsigned kHardLimitSeconds = 90;  // the whole run, then everything is killed
constexpr int kStepMs = 5000;               // the longest wait for one thing on the screen
constexpr int kStartMs = 15000;             // for the X server and the program to start
constexpr int kRunMs = 20000;               // for the download and the simulated program

const std::string kGreeting = "Hello from the Z417!\nType something; it comes back.\n";
const std::string kListening = "program: Type something; it comes back.";

[[noreturn]] void OnHardLimit(int) {
    static const char kMessage[] = "FAIL: the hard time limit was reached\n";
    if (::write(STDERR_FILENO, kMessage, sizeof kMessage - 1) < 0) {
        // The exit status tells.
    }
    ::_exit(1);
}

// The pane's text after a download and a few keys typed: the program's greeting, then what came
// back of the keys. A legal resend of the final header (its reply came late) leaves its traces
// too, as on any terminal: the bootstrap loader's extra acknowledge bytes ('U') before the
// program ran, and the program's echo of the repeated header's bytes (shown escaped) after.
// The download's marker line comes first.
bool ShowsWithResends(const std::string& shown, const std::string& typedBack) {
    static const QRegularExpression marker(
        QStringLiteral("^--- \\d\\d:\\d\\d:\\d\\d downloaded hello.hex at 19200 baud ---\n"));
    const QRegularExpressionMatch found = marker.match(QString::fromStdString(shown));
    if (!found.hasMatch()) {
        return false;
    }
    const std::string text = shown.substr(static_cast<std::size_t>(found.capturedLength()));
    const std::size_t greeting = text.find(kGreeting);
    if (greeting == std::string::npos ||
        text.find_first_not_of('U') < greeting ||  // only acknowledge bytes before
        text.size() < greeting + kGreeting.size() + typedBack.size() ||
        text.compare(text.size() - typedBack.size(), typedBack.size(), typedBack) != 0) {
        return false;
    }
    const std::string between = text.substr(
        greeting + kGreeting.size(), text.size() - typedBack.size() - greeting - kGreeting.size());
    static const QRegularExpression escapedBytes(QStringLiteral("^(\\\\x[0-9A-F]{2})*$"));
    return escapedBytes.match(QString::fromStdString(between)).hasMatch();
}

bool SameLine(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// Where the program's controls are, measured on this display from the program's own window.
struct MainLayout {
    QSize size;
    QPoint firstRow;
    QPoint download;
    QPoint exit;
    QPoint clear;
    QPoint setup;       // on the menu bar
    QRect monitorText;  // the pane's text area, inside its frame
};

MainLayout MeasureMainWindow() {
    CLoaderDlg dlg;
    dlg.OnInitDialog();
    dlg.setAttribute(Qt::WA_DontShowOnScreen);
    dlg.show();
    MainLayout layout;
    layout.size = dlg.size();
    QListWidget* list = dlg.FileList();
    layout.firstRow = list->viewport()->mapTo(&dlg, list->visualItemRect(list->item(0)).center());
    layout.download = dlg.DownloadButton()->geometry().center();
    layout.exit = dlg.ExitButton()->geometry().center();
    for (QMenuBar* bar : dlg.findChildren<QMenuBar*>()) {
        for (QAction* action : bar->actions()) {
            if (action->text().remove(QLatin1Char('&')) == QStringLiteral("Setup")) {
                layout.setup = bar->mapTo(&dlg, bar->actionGeometry(action).center());
            }
        }
    }
    CMonitorPane* pane = dlg.MonitorPane();
    layout.clear = pane->ClearButton()->mapTo(&dlg, pane->ClearButton()->rect().center());
    QWidget* text = pane->View()->viewport();
    layout.monitorText = QRect(text->mapTo(&dlg, QPoint(0, 0)), text->size());
    dlg.hide();
    return layout;
}

class Session {
public:
    Session(XInputDriver& x, pid_t loader, SimProcess& board, MainLayout layout)
        : m_x(x), m_loader(loader), m_board(board), m_layout(layout) {}

    bool Fail(const std::string& what) {
        std::fprintf(stderr, "FAIL: %s\n", what.c_str());
        for (const XWindow& window : m_x.WindowsOf(m_loader)) {
            std::fprintf(stderr, "  window 0x%lx \"%s\" %dx%d at %d,%d\n", window.id,
                         window.title.c_str(), window.width, window.height, window.x, window.y);
        }
        if (const char* picture = std::getenv("Z417_REAL_X_PICTURE")) {
            QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(picture));
            std::fprintf(stderr, "  the screen: %s\n", picture);
        }
        return false;
    }

    void Note(const std::string& what) const {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_started);
        std::printf("%6lld ms  %s\n", static_cast<long long>(ms.count()), what.c_str());
        std::fflush(stdout);
    }

    bool OpenMainWindow() {
        std::optional<XWindow> found;
        WaitUntil(
            [&] {
                for (const XWindow& window : m_x.WindowsOf(m_loader)) {
                    if (window.title == "Z417 Loader") {
                        found = window;
                        return true;
                    }
                }
                return false;
            },
            kStartMs);
        if (!found) {
            return Fail("the main window did not show");
        }
        m_main = *found;
        if (QSize(m_main.width, m_main.height) != m_layout.size) {
            return Fail("the main window's size differs from the one measured here");
        }
        if (!WaitUntil([this] { return m_x.Focus() == m_main.id; }, kStepMs)) {
            return Fail("the main window did not take the keyboard");
        }
        Note("the main window shows and has the keyboard");
        return true;
    }

    bool Click(QPoint point, const std::string& what) {
        const int x = m_main.x + point.x();
        const int y = m_main.y + point.y();
        if (!WaitUntil([&] { return m_x.WindowAt(x, y) == m_main.id; }, kStepMs)) {
            return Fail(what + " stays covered");
        }
        m_x.Click(x, y);
        Note("clicked " + what);
        return true;
    }

    // The pane's text area as the screen shows it now.
    QImage MonitorPicture() const {
        const QRect area = m_layout.monitorText.translated(m_main.x, m_main.y);
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .toImage();
    }

    // Waits until the board's line carries the program's invitation to type, after a
    // download: the program listens from then on.
    bool WaitForListeningBoard() {
        const auto deadline = Clock::now() + std::chrono::milliseconds(kRunMs);
        std::string seen;
        while (Clock::now() < deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const std::string line = m_board.ReadLine(static_cast<int>(left.count()) + 1);
            seen += line + "\n";
            if (line == kListening) {
                Note("the board's program greeted and listens");
                return true;
            }
        }
        return Fail("the board's program did not greet; the board said:\n" + seen);
    }

    // The pane's text area shows nothing: one colour all over. (A picture taken before the
    // window has painted it is one colour too, so no picture is taken as the empty one.)
    bool PaneEmpty() const {
        const QImage picture = MonitorPicture();
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                if (picture.pixel(x, y) != picture.pixel(0, 0)) {
                    return false;
                }
            }
        }
        return true;
    }

    // Waits until text shows in the pane, which was empty. Text shows only once the pane
    // watches, and the pane takes the keyboard when it starts.
    bool WaitForPaneText() {
        if (!WaitUntil([&] { return !PaneEmpty(); }, kStepMs)) {
            return Fail("nothing came into the monitor pane");
        }
        Note("the board's text comes into the pane");
        return true;
    }

    bool Type(const std::vector<std::string>& keys) {
        for (const std::string& key : keys) {
            if (!m_x.Key(key)) {
                return Fail("no key " + key + " on this server");
            }
        }
        return true;
    }

    // Selects the pane's whole text with the mouse and reads it from the X selection; empty
    // when the program did not take the selection in time.
    //
    // A drag that starts on selected text drags that text away instead of selecting anew, so a
    // click first lets go of the selection a read before left. The click is where the drag
    // starts and the pointer stays there in between: while the window manager holds the
    // pointer after a press (to focus the window it went to), the server hands the program the
    // release only later, at wherever the pointer went meanwhile, and a click followed by a move
    // would select. Click and drag are a double-click interval apart, by the server's clock
    // that stamps the events, so the drag is no double-click.
    //
    // The program takes the selection when it handles the drag's release, which may be well
    // after the server delivered it; the selection is taken away from it first, and asked for
    // only once the program owns it again.
    std::string PaneText() {
        const QRect area = m_layout.monitorText.translated(m_main.x, m_main.y);
        const QPoint start(area.left() + 1, area.top() + 1);
        m_x.Click(start.x(), start.y());
        std::this_thread::sleep_for(std::chrono::milliseconds(
            QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100));
        m_x.DropSelection("PRIMARY");
        m_x.Drag(start.x(), start.y(), area.right() - 1, area.bottom() - 1);
        if (!WaitUntil([this] { return m_x.SelectionOwned("PRIMARY"); }, kStepMs)) {
            return {};
        }
        return m_x.Selection("PRIMARY", kStepMs);
    }

    bool PaneShows(const std::string& typedBack) {
        std::string text;
        WaitUntil(
            [&] {
                text = PaneText();
                return ShowsWithResends(text, typedBack);
            },
            kStepMs);
        if (!ShowsWithResends(text, typedBack)) {
            return Fail("the pane shows \"" + text + "\", not \"" + kGreeting + typedBack +
                        "\"; the board said since:" + BoardSaid());
        }
        Note("the pane shows what the board said, typed keys came back");
        return true;
    }

    // Waits for a window of the program's with the title, shown after the main window.
    std::optional<XWindow> WaitForWindow(const std::string& title) {
        std::optional<XWindow> found;
        WaitUntil(
            [&] {
                for (const XWindow& window : m_x.WindowsOf(m_loader)) {
                    if (window.title == title && window.id != m_main.id) {
                        found = window;
                        return true;
                    }
                }
                return false;
            },
            kStepMs);
        return found;
    }

    bool Gone(const XWindow& gone) {
        return WaitUntil(
            [&] {
                for (const XWindow& window : m_x.WindowsOf(m_loader)) {
                    if (window.id == gone.id) {
                        return false;
                    }
                }
                return true;
            },
            kStepMs);
    }

    // What the board's program said meanwhile, to tell a lost key from a lost echo.
    std::string BoardSaid() {
        std::string said;
        for (std::string line; !(line = m_board.ReadLine(500)).empty();) {
            said += "\n  " + line;
        }
        return said;
    }

    // Waits until the pane's text ends as the pattern says.
    bool PaneEndsAs(const QString& pattern) {
        const QRegularExpression end(pattern + QStringLiteral("$"));
        std::string text;
        WaitUntil(
            [&] {
                text = PaneText();
                return end.match(QString::fromStdString(text)).hasMatch();
            },
            kStepMs);
        if (!end.match(QString::fromStdString(text)).hasMatch()) {
            return Fail("the pane shows \"" + text + "\", which does not end as " +
                        pattern.toStdString() + "; the board said since:" + BoardSaid());
        }
        Note("the pane ends as " + pattern.toStdString());
        return true;
    }

    XInputDriver& X() { return m_x; }
    const MainLayout& Layout() const { return m_layout; }

private:
    XInputDriver& m_x;
    pid_t m_loader;
    SimProcess& m_board;
    MainLayout m_layout;
    XWindow m_main;
    Clock::time_point m_started = Clock::now();
};

// Setup leaves the monitor before it opens: the line is back as it was found while the Setup
// dialog is still open; Escape closes it.
bool SetupLeavesTheMonitor(Session& s, const std::string& device, const termios& found) {
    if (s.Layout().setup.isNull() || !s.Click(s.Layout().setup, "Setup")) {
        return s.Fail("no Setup on the menu bar");
    }
    const std::optional<XWindow> setup = s.WaitForWindow("Setup");
    if (!setup) {
        return s.Fail("the Setup dialog did not open");
    }
    std::optional<termios> line;
    if (!WaitUntil(
            [&] {
                line = xtest::LineSettingsOf(device);
                return line && SameLine(*line, found);
            },
            kStepMs)) {
        return s.Fail(line ? "with Setup open the line does not have the settings it had before"
                           : "with Setup open the port is still held");
    }
    s.Note("with Setup open the port is closed and the line as it was found");
    if (!WaitUntil([&] { return s.X().Focus() == setup->id; }, kStepMs)) {
        return s.Fail("the Setup dialog did not take the keyboard");
    }
    s.X().Key("Escape");
    if (!s.Gone(*setup)) {
        return s.Fail("Escape did not close the Setup dialog");
    }
    return true;
}

// The send line sends its text with the line ending chosen beside it, all by keys: Tab goes
// from the pane's text (where reading the pane leaves the keyboard) to the send line and on to
// the box of endings, Home and End choose its first and last ending, Shift+Tab goes back. The
// hello program echoes every byte, a CR with a line feed after it, so each ending shows in the
// pane as its own line ends (keys typed in the pane would end every line with one CR). Then
// Timestamps on by the space bar, and keys typed in the pane: the line that starts after shows
// its time. (The keys after a Return wait for its echo: the hello program, busy sending CR LF
// for it, has room for one byte only, as a real board at 9600 baud has.) Then Save (Alt+V) and
// Return in its dialog writes the pane's text as monitor.txt in the program's folder.
bool SendLineTimestampsAndSave(Session& s, const std::filesystem::path& work) {
    auto send = [&s](const std::vector<std::string>& text) {
        std::vector<std::string> keys = text;
        keys.push_back("Return");
        return s.Type({"Tab"}) && s.Type(keys);
    };
    auto sendWith = [&s](const std::string& ending, const std::vector<std::string>& text) {
        std::vector<std::string> keys = text;
        keys.push_back("Return");
        return s.Type({"Tab", "Tab", ending}) && s.X().Chord({"Shift_L", "Tab"}) && s.Type(keys);
    };
    // LF, the default; then CR LF, the last; then no line ending, the first.
    if (!send({"l", "f"}) || !s.PaneEndsAs(QStringLiteral("\nz4\nlf\n")) ||
        !sendWith("End", {"c", "r"}) || !s.PaneEndsAs(QStringLiteral("\nlf\ncr\n\n")) ||
        !sendWith("Home", {"n", "o"}) || !s.PaneEndsAs(QStringLiteral("\ncr\n\nno"))) {
        return false;
    }
    // Timestamps is two Shift+Tabs back from the pane's text, by Autoscroll, and the space bar
    // ticks it; Tab twice is the pane's text again. The line begun before goes on without a time.
    if (!s.X().Chord({"Shift_L", "Tab"}) || !s.X().Chord({"Shift_L", "Tab"}) ||
        !s.Type({"space", "Tab", "Tab", "x", "Return"}) ||
        !s.PaneEndsAs(QStringLiteral("\ncr\n\nnox\n")) || !s.Type({"t", "s", "Return"}) ||
        !s.PaneEndsAs(QStringLiteral("\nnox\n\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ts\n"))) {
        return false;
    }
    // Timestamps off again, for the greetings that follow: a line that starts now has no time.
    if (!s.X().Chord({"Shift_L", "Tab"}) || !s.X().Chord({"Shift_L", "Tab"}) ||
        !s.Type({"space", "Tab", "Tab", "o", "Return"}) ||
        !s.PaneEndsAs(QStringLiteral("\\d\\d\\.\\d\\d\\d ts\no\n"))) {
        return false;
    }
    const std::string shown = s.PaneText();
    if (!s.X().Chord({"Alt_L", "v"})) {
        return s.Fail("no Alt or V key on this server");
    }
    const std::optional<XWindow> dialog = s.WaitForWindow("Save the monitor's text");
    if (!dialog) {
        return s.Fail("the Save dialog did not open");
    }
    if (!WaitUntil([&] { return s.X().Focus() == dialog->id; }, kStepMs)) {
        return s.Fail("the Save dialog did not take the keyboard");
    }
    s.X().Key("Return");
    if (!s.Gone(*dialog)) {
        return s.Fail("Return did not close the Save dialog");
    }
    const std::filesystem::path saved = work / "monitor.txt";
    std::string contents;
    WaitUntil(
        [&] {
            std::ifstream in(saved, std::ios::binary);
            contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            return !contents.empty();
        },
        kStepMs);
    // The selection leaves the last line's end out where the text ends with one.
    if (contents != shown && contents != shown + "\n") {
        return s.Fail("monitor.txt holds \"" + contents + "\", the pane showed \"" + shown + "\"");
    }
    s.Note("Save wrote the pane's text to monitor.txt");
    return true;
}

bool Converse(Session& s, const std::string& device, const termios& found,
              const std::filesystem::path& work) {
    if (!s.OpenMainWindow()) {
        return false;
    }
    if (!s.Click(s.Layout().firstRow, "the list's entry") ||
        !s.Click(s.Layout().download, "Download") || !s.WaitForListeningBoard() ||
        !s.WaitForPaneText() || !s.Type({"z", "4", "Return"}) || !s.PaneShows("z4\n") ||
        !SendLineTimestampsAndSave(s, work)) {
        return false;
    }
    // Clear takes the keyboard; the next download gives it back to the pane.
    if (!s.Click(s.Layout().clear, "Clear") || !WaitUntil([&] { return s.PaneEmpty(); }, kStepMs)) {
        return s.Fail("Clear did not empty the pane; it shows \"" + s.PaneText() + "\"");
    }
    if (!s.Click(s.Layout().download, "Download") || !s.WaitForListeningBoard() ||
        !s.WaitForPaneText() || !s.Type({"o", "k", "Return"}) || !s.PaneShows("ok\n") ||
        !SetupLeavesTheMonitor(s, device, found)) {
        return false;
    }
    // Once more watching, for Exit to leave.
    if (!s.Click(s.Layout().clear, "Clear") || !WaitUntil([&] { return s.PaneEmpty(); }, kStepMs)) {
        return s.Fail("Clear did not empty the pane; it shows \"" + s.PaneText() + "\"");
    }
    if (!s.Click(s.Layout().download, "Download") || !s.WaitForListeningBoard() ||
        !s.WaitForPaneText()) {
        return false;
    }
    return s.Click(s.Layout().exit, "Exit");
}

}  // namespace

int main(int argc, char* argv[]) {
    ::signal(SIGALRM, OnHardLimit);
    ::alarm(kHardLimitSeconds);
    if (argc < 4) {
        std::fprintf(stderr, "usage: ui_monitor_pane_x_test LOADER SIM HELLO.HEX [openbox]\n");
        return 2;
    }
    const std::string loaderPath = std::filesystem::absolute(argv[1]).string();
    const std::string simPath = std::filesystem::absolute(argv[2]).string();
    const std::filesystem::path hello = std::filesystem::absolute(argv[3]);
    const bool withWindowManager = argc >= 5 && std::strcmp(argv[4], "openbox") == 0;

    const hexfixture::TempDir workDir;  // removed, with all in it, on every way out of main
    const std::filesystem::path& work = workDir.Path();

    childprocess::Options childOptions;
    childOptions.childSetup = DieWithParent;
    SimProcess board(simPath, {"--run", "--echo-output", "--idle-timeout", "0"}, childOptions);
    if (board.Device().empty()) {
        std::fprintf(stderr, "FAIL: the simulated board did not start\n");
        return 1;
    }
    const std::optional<termios> found = xtest::LineSettingsOf(board.Device());
    if (!found) {
        std::fprintf(stderr, "FAIL: cannot read the settings of %s\n", board.Device().c_str());
        return 1;
    }

    std::error_code copyError;
    std::filesystem::create_directories(work / "config");
    std::filesystem::copy_file(hello, work / "hello.hex", copyError);
    std::ofstream profile(work / "config" / "z417-loader.INI");
    profile << "[Port]\nBaudrate=19200\nPort=" << board.Device()
            << "\nDestination=2\n[Window]\nMonitor=1\nMonitorBaud=9600\n";
    profile.close();
    if (copyError || !profile) {
        std::fprintf(stderr, "FAIL: cannot write the program's files in %s\n", work.c_str());
        return 1;
    }

    xtest::Display display;
    if (!display.Start(kStartMs)) {
        return 1;
    }
    XInputDriver x;
    if (!x.Open(display.Name())) {
        std::fprintf(stderr, "FAIL: no connection to %s with XTEST\n", display.Name().c_str());
        return 1;
    }
    if (withWindowManager && !display.StartWindowManager(x, work.string(), kStartMs)) {
        return 1;
    }

    std::filesystem::current_path(work);
    QApplication application(argc, argv);
    const MainLayout layout = MeasureMainWindow();

    childprocess::Options loaderOptions = childOptions;
    loaderOptions.environment = {{"XDG_CONFIG_HOME", (work / "config").string()}};
    loaderOptions.discardOutput = true;
    const std::string workPath = work.string();
    loaderOptions.childSetup = [workPath] {
        DieWithParent();
        if (::chdir(workPath.c_str()) != 0) {
            ::_exit(126);
        }
    };
    childprocess::Running loader({loaderPath}, loaderOptions);
    if (!loader.Started()) {
        std::fprintf(stderr, "FAIL: %s did not start\n", loaderPath.c_str());
        return 1;
    }

    Session session(x, loader.Pid(), board, layout);
    if (!Converse(session, board.Device(), *found, work)) {
        return 1;
    }
    const int status = loader.WaitForExit(kStepMs);
    if (status != 0) {
        std::fprintf(
            stderr, "FAIL: after Exit the program %s\n",
            status < 0 ? "still runs" : ("ended with status " + std::to_string(status)).c_str());
        return 1;
    }
    const std::optional<termios> after = xtest::LineSettingsOf(board.Device());
    if (!after || !SameLine(*found, *after)) {
        std::fprintf(stderr, "FAIL: the board's line does not have the settings it had before\n");
        return 1;
    }
    session.Note(std::string("Exit left the monitor: status 0, the line as it was found") +
                 (withWindowManager ? ", under openbox" : ", without a window manager"));
    return 0;
}
