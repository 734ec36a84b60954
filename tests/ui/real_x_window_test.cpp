// The desktop program driven through a real X server (Xvfb), the way a user drives it: the
// program runs as its own process, and every key and click goes in through the XTEST extension,
// so it passes through the server, the window manager and the toolkit's modality. The profile
// names a port that refuses its settings (a node of the null device): the port's own box, which
// has no owner window, and the window's box that follows must both close with Return and with a
// click, the window must take input while the port's box is shown, and Exit must end the program
// with status 0. With "openbox" as second argument a window manager runs on the display.
//   ui_real_x_window_test LOADER [openbox]
//
// Where to click is measured on the same display by building the program's own window and boxes
// here, unshown: the program lays them out from the same fonts, so the positions agree, and the
// sizes of the windows that come are checked against the measured ones before anything is
// clicked.
//
// Every wait is bounded: one step gets a few seconds, and the whole run is cut off at a hard
// limit, which kills the X server, the window manager and the program with it.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/hex_fixture.h"
#include "ui/loader_dlg.h"
#include "ui/message_box.h"
#include "x_input_driver.h"
#include "x_test_support.h"

namespace {

using xtest::DieWithParent;
using xtest::WaitUntil;

using Clock = std::chrono::steady_clock;
using XWindow = XInputDriver::Window;

constexpr unsigned kHardLimitSeconds = 60;  // the whole run, then everything is killed
constexpr int kStepMs = 5000;               // the longest wait for one thing on the screen
constexpr int kStartMs = 15000;             // for the X server and the program to start
constexpr int kExitClickMs = 1000;          // after a click on Exit, before a user clicks again

const std::string kErrorCaption = "Error";
const std::string kHeldText =
    "Cannot open Communication Port.\nPort probably occupied. Watch out for other applications.";

// Children die with the test: the hard limit ends the test at once, and its children with it.

[[noreturn]] void OnHardLimit(int) {
    static const char kMessage[] = "FAIL: the hard time limit was reached\n";
    if (::write(STDERR_FILENO, kMessage, sizeof kMessage - 1) < 0) {
        // Nothing more can be said; the exit status tells.
    }
    ::_exit(1);
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    return static_cast<bool>(file);
}

// Where the program's controls and buttons are, measured on this display.
struct MainLayout {
    QSize size;
    QPoint rows[2];  // the list's first two entries
    QPoint download;
    QPoint exit;
    QPoint linkLine;  // the start of the line that says where a download goes
};

MainLayout MeasureMainWindow() {
    CLoaderDlg dlg;
    dlg.OnInitDialog();
    dlg.setAttribute(Qt::WA_DontShowOnScreen);
    dlg.show();
    MainLayout layout;
    layout.size = dlg.size();
    QListWidget* list = dlg.FileList();
    for (int row = 0; row < 2; ++row) {
        const QRect rect = list->visualItemRect(list->item(row));
        layout.rows[row] = list->viewport()->mapTo(&dlg, rect.center());
    }
    layout.download = dlg.DownloadButton()->geometry().center();
    layout.exit = dlg.ExitButton()->geometry().center();
    const QRect line = dlg.LinkLine()->geometry();
    layout.linkLine = QPoint(line.left() + 12, line.center().y());
    dlg.hide();
    return layout;
}

// One box the program shows: its size and where its OK button is, from the box's lower right
// corner. Every box of this conversation comes from a failure of the port, and each offers the
// system's reason behind a details button beside OK.
struct BoxLayout {
    std::string text;
    QSize size;
    QPoint okFromCorner;
};

std::vector<BoxLayout> MeasureBoxes(const std::vector<std::string>& texts) {
    std::vector<BoxLayout> layouts;
    for (const std::string& text : texts) {
        const WindowPrompt prompt{WindowPrompt::Kind::kMessage,
                                  text,
                                  kErrorCaption,
                                  MessageIcon::kError,
                                  MessageOwner::kMainWindow,
                                  "the system's reason"};
        std::unique_ptr<QMessageBox> box(CreatePromptBox(nullptr, prompt));
        box->setAttribute(Qt::WA_DontShowOnScreen);
        box->show();
        const QAbstractButton* ok = box->button(QMessageBox::Ok);
        const QPoint centre = ok->mapTo(box.get(), ok->rect().center());
        layouts.push_back({text, box->size(), QPoint(box->width(), box->height()) - centre});
        box->hide();
    }
    return layouts;
}

// One run of the program on the display.
class Session {
public:
    Session(XInputDriver& x, pid_t loader, MainLayout main, std::vector<BoxLayout> boxes)
        : m_x(x), m_loader(loader), m_layout(main), m_boxes(std::move(boxes)) {}

    bool Fail(const std::string& what) {
        std::fprintf(stderr, "FAIL: %s\n", what.c_str());
        for (const XWindow& window : m_x.WindowsOf(m_loader)) {
            std::fprintf(stderr, "  window 0x%lx \"%s\" %dx%d at %d,%d, belongs to 0x%lx\n",
                         window.id, window.title.c_str(), window.width, window.height, window.x,
                         window.y, window.transientFor);
        }
        std::fprintf(stderr, "  keyboard focus: 0x%lx\n", m_x.Focus());
        // A picture of the screen as the failure left it, where one is asked for.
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

    std::optional<XWindow> WaitForWindow(const std::function<bool(const XWindow&)>& wanted,
                                         int limitMs) {
        std::optional<XWindow> found;
        WaitUntil(
            [&] {
                for (const XWindow& window : m_x.WindowsOf(m_loader)) {
                    if (m_seen.count(window.id) == 0 && wanted(window)) {
                        found = window;
                        return true;
                    }
                }
                return false;
            },
            limitMs);
        if (found) {
            m_seen.insert(found->id);
        }
        return found;
    }

    bool OpenMainWindow() {
        const std::optional<XWindow> main = WaitForWindow(
            [](const XWindow& window) { return window.title == "Z417 Loader"; }, kStartMs);
        if (!main) {
            return Fail("the main window did not show");
        }
        m_main = *main;
        if (QSize(m_main.width, m_main.height) != m_layout.size) {
            return Fail("the main window's size differs from the one measured here");
        }
        if (!WaitUntil([this] { return m_x.Focus() == m_main.id; }, kStepMs)) {
            return Fail("the main window did not take the keyboard");
        }
        Note("the main window shows and has the keyboard");
        return true;
    }

    // The next box: the port's own has no owner, the window's belongs to the main window.
    std::optional<XWindow> WaitForBox(bool owned, const std::string& text) {
        const std::optional<XWindow> box = WaitForWindow(
            [this, owned](const XWindow& window) {
                return window.title == kErrorCaption && (window.transientFor == m_main.id) == owned;
            },
            kStepMs);
        if (!box) {
            Fail(std::string("no ") + (owned ? "box of the window's" : "box of the port's own") +
                 " came: \"" + text + "\"");
            return std::nullopt;
        }
        if (Layout(*box, text) == nullptr) {
            Fail("the box that came is not \"" + text + "\" as measured here");
            return std::nullopt;
        }
        return box;
    }

    // The Setup dialog, over the main window.
    std::optional<XWindow> WaitForSetup() {
        const std::optional<XWindow> setup =
            WaitForWindow([](const XWindow& window) { return window.title == "Setup"; }, kStepMs);
        if (!setup) {
            Fail("Setup did not open");
        }
        return setup;
    }

    bool Gone(const XWindow& box) {
        return WaitUntil(
            [&] {
                for (const XWindow& window : m_x.WindowsOf(m_loader)) {
                    if (window.id == box.id) {
                        return false;
                    }
                }
                return true;
            },
            kStepMs);
    }

    bool AnswerWithReturn(const XWindow& box, const std::string& text) {
        if (!WaitUntil([&] { return m_x.Focus() == box.id; }, kStepMs)) {
            return Fail("the box \"" + text + "\" did not take the keyboard");
        }
        m_x.Key("Return");
        if (!Gone(box)) {
            return Fail("Return did not close the box \"" + text + "\"");
        }
        Note("Return closed \"" + text + "\"");
        return true;
    }

    bool AnswerWithClick(const XWindow& box, const std::string& text) {
        const BoxLayout* layout = Layout(box, text);
        if (!Click(box.x + box.width - layout->okFromCorner.x(),
                   box.y + box.height - layout->okFromCorner.y(), box.id)) {
            return Fail("the OK button of \"" + text + "\" stays covered");
        }
        if (!Gone(box)) {
            return Fail("a click on OK did not close the box \"" + text +
                        "\" (a box that grew has no details button beside OK, and the click "
                        "went to that button)");
        }
        Note("a click on OK closed \"" + text + "\"");
        return true;
    }

    // Clicks a point of the main window once nothing covers it.
    bool ClickMain(QPoint point, const std::string& what) {
        if (!Click(m_main.x + point.x(), m_main.y + point.y(), m_main.id)) {
            return Fail(what + " of the main window stays covered");
        }
        return true;
    }

    // Clicks a point of the main window if nothing covers it now; false when something does, or
    // the window has gone.
    bool ClickMainIfShown(QPoint point) {
        const int x = m_main.x + point.x();
        const int y = m_main.y + point.y();
        if (m_x.WindowAt(x, y) != m_main.id) {
            return false;
        }
        m_x.Click(x, y);
        return true;
    }

    const MainLayout& Main() const { return m_layout; }
    bool WaitForMainFocus() {
        return WaitUntil([this] { return m_x.Focus() == m_main.id; }, kStepMs);
    }
    XInputDriver& X() { return m_x; }

private:
    // Clicks the screen position once the window is the one on top there, as a user clicks what
    // they see; false when another window stays on top.
    bool Click(int x, int y, unsigned long window) {
        if (!WaitUntil([&] { return m_x.WindowAt(x, y) == window; }, kStepMs)) {
            return false;
        }
        m_x.Click(x, y);
        return true;
    }

    const BoxLayout* Layout(const XWindow& box, const std::string& text) const {
        for (const BoxLayout& layout : m_boxes) {
            if (layout.text == text && layout.size == QSize(box.width, box.height)) {
                return &layout;
            }
        }
        return nullptr;
    }

    XInputDriver& m_x;
    pid_t m_loader;
    MainLayout m_layout;
    std::vector<BoxLayout> m_boxes;
    XWindow m_main;
    std::set<unsigned long> m_seen;
    Clock::time_point m_started = Clock::now();
};

// The whole conversation with the program, from its window's opening to its end.
bool Converse(Session& s, const std::string& portText, const std::string& configureText) {
    if (!s.OpenMainWindow()) {
        return false;
    }
    // The line under the buttons names the port before any download, and opens Setup; Escape
    // leaves it.
    if (!s.ClickMain(s.Main().linkLine, "the line that says where a download goes")) {
        return false;
    }
    const std::optional<XWindow> setup = s.WaitForSetup();
    if (!setup) {
        return false;
    }
    s.Note("a click on the line that names the port opened Setup");
    s.X().Key("Escape");
    if (!s.Gone(*setup) || !s.WaitForMainFocus()) {
        return s.Fail("Escape did not give the keyboard back from Setup");
    }

    // The keyboard: the list (Tab from Exit), its first entry, Download (Tab), pressed.
    for (const char* key : {"Tab", "Down", "Tab", "space"}) {
        s.X().Key(key);
    }
    std::optional<XWindow> portBox = s.WaitForBox(false, portText);
    if (!portBox || !s.AnswerWithReturn(*portBox, portText)) {
        return false;
    }
    std::optional<XWindow> ownBox = s.WaitForBox(true, configureText);
    if (!ownBox || !s.AnswerWithReturn(*ownBox, configureText)) {
        return false;
    }

    // The mouse: the second entry, Download; while the port's box is shown the window takes a
    // second Download, which finds the port still held, and then the first download goes on.
    if (!s.ClickMain(s.Main().rows[1], "the list's second entry") ||
        !s.ClickMain(s.Main().download, "Download")) {
        return false;
    }
    portBox = s.WaitForBox(false, portText);
    if (!portBox || !s.ClickMain(s.Main().download, "Download")) {
        return false;
    }
    s.Note("Download pressed again while the port's box is shown");
    std::optional<XWindow> heldBox = s.WaitForBox(true, kHeldText);
    if (!heldBox || !s.AnswerWithClick(*heldBox, kHeldText) ||
        !s.AnswerWithClick(*portBox, portText)) {
        return false;
    }
    ownBox = s.WaitForBox(true, configureText);
    if (!ownBox || !s.AnswerWithClick(*ownBox, configureText)) {
        return false;
    }

    return s.ClickMain(s.Main().exit, "Exit");
}

}  // namespace

int main(int argc, char* argv[]) {
    ::signal(SIGALRM, OnHardLimit);
    ::alarm(kHardLimitSeconds);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_real_x_window_test LOADER [openbox]\n");
        return 2;
    }
    const std::string loaderPath = std::filesystem::absolute(argv[1]).string();
    const bool withWindowManager = argc >= 3 && std::strcmp(argv[2], "openbox") == 0;

    // The program's folder: two HEX files, its profile, and the port it names.
    const hexfixture::TempDir workDir;  // removed, with all in it, on every way out of main
    const std::filesystem::path& work = workDir.Path();
    // A node of its own for the null device: the port holds its device while its box is shown,
    // and /dev/null itself is shared with every other test of the machine.
    std::string port = (work / "null").string();
    if (::mknod(port.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) {
        port = (work / "not-a-port").string();  // no right to make nodes: a plain file refuses
        WriteFile(port, "");                    // the line settings the same way
    }
    std::filesystem::create_directories(work / "config");
    if (!WriteFile((work / "a.hex").string(), ":0100000012ED\n:00000001FF\n") ||
        !WriteFile((work / "b.hex").string(), ":0100000034CB\n:00000001FF\n") ||
        !WriteFile((work / "config" / "z417-loader.INI").string(),
                   "[Port]\nBaudrate=9600\nPort=" + port + "\nDestination=2\n")) {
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
    // The measurements, on this display and in the program's folder, as the program sees both.
    std::filesystem::current_path(work);
    QApplication application(argc, argv);
    const MainLayout main = MeasureMainWindow();
    const std::string portText = "GetCommState Error";
    const std::string configureText = "Cannot Configure Communication Port";
    const std::vector<BoxLayout> boxes = MeasureBoxes({portText, configureText, kHeldText});

    childprocess::Options loaderOptions;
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

    Session session(x, loader.Pid(), main, boxes);
    if (!Converse(session, portText, configureText)) {
        return 1;
    }
    // Exit stays greyed until the window has taken the download's end, which comes just after
    // the last box has gone; a click that found it greyed did nothing, and the user clicks again.
    const auto exitBy = Clock::now() + std::chrono::milliseconds(kStepMs);
    int status = loader.WaitForExit(kExitClickMs);
    while (status < 0 && Clock::now() < exitBy) {
        if (session.ClickMainIfShown(main.exit)) {
            session.Note("Exit clicked again");
        }
        status = loader.WaitForExit(kExitClickMs);
    }
    if (status < 0) {
        std::fprintf(stderr, "FAIL: the program still runs after Exit\n");
        return 1;
    }
    if (status != 0) {
        std::fprintf(stderr, "FAIL: after Exit the program ended with status %d\n", status);
        return 1;
    }
    session.Note(std::string("Exit ended the program with status 0") +
                 (withWindowManager ? ", under openbox" : ", without a window manager"));
    return 0;
}
