// The desktop window given the same bad input: it shows its fixed boxes (or none where the
// reader only complains on standard output), never waits on a FIFO or a device, and leaves the
// user's files as they were. The program runs as the user "nobody" when started as root (see
// main), so that permission bits bind as they do for a user.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>
#include <optional>

#include "bad_input_support.h"
#include "fakes/fake_serial_port.h"
#include "ui/loader_app.h"
#include "ui/loader_dlg.h"
#include "ui/open_file_dialog.h"
#include "ui/setup_dlg.h"
#include "ui_test_support.h"

using badinput::FileState;
using badinput::StateOf;

namespace {

// One Intel HEX data record and the end record. The data record holds one byte, 0x12, at address
// 0000; its checksum ED brings the sum to zero: 01 + 00 + 00 + 00 + 12 + ED = 0x100, of which the
// low byte counts.
const QByteArray kOneByte = ":0100000012ED\n:00000001FF\n";
// The first write of a download. It goes out before the file is known to be readable, so even a
// file that cannot be opened leaves this one write on the port.
const std::vector<std::uint8_t> kSync = {0x80};
// The last write of a download to SRAM, sent even when the file gave no data at all.
const std::vector<std::uint8_t> kFinalSram = {0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02};
const std::string kOpenFailed =
    "Cannot open Communication Port.\nPort probably occupied. Watch out for other applications.";

// Whether permission bits bind this process; set by main.
bool g_unprivileged = false;

// Encodes the name as the file system expects it, so that the system calls below and Qt mean the
// same file.
std::string Local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Standard output goes to /dev/null while the object lives: the reader writes a line for every
// 999 bytes of a file that holds no line end.
class SilencedOutput {
public:
    // Keeps a duplicate of the real standard output, the only way back to it once dup2 has
    // replaced the descriptor.
    SilencedOutput() : m_saved(::dup(STDOUT_FILENO)) {
        // Text still buffered belongs to the real output and must leave before the descriptor
        // changes.
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~SilencedOutput() {
        // Flushed while the descriptor still points to /dev/null; in the other order the silenced
        // text would appear on the restored output.
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
    }
    // A copy would restore and close the same saved descriptor a second time.
    SilencedOutput(const SilencedOutput&) = delete;
    SilencedOutput& operator=(const SilencedOutput&) = delete;

private:
    int m_saved;
};

// A pseudo-terminal of this user whose slave side has its permissions taken away: a serial
// device the user may not open.
class ForbiddenDevice {
public:
    // The master stays open for the life of the object, because the slave's path exists only as
    // long as the pair does.
    ForbiddenDevice() : m_master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        // The steps must run in this order, and the first failure skips the rest. The path then
        // stays empty, which is how a caller learns that there is no device to test with.
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0 &&
            ::chmod(::ptsname(m_master), 0) == 0) {
            // ptsname returns a buffer that later calls reuse, so the name is copied.
            m_path = ::ptsname(m_master);
        }
    }
    ~ForbiddenDevice() {
        if (m_master >= 0) {
            ::close(m_master);
        }
    }
    ForbiddenDevice(const ForbiddenDevice&) = delete;
    ForbiddenDevice& operator=(const ForbiddenDevice&) = delete;
    const std::string& Path() const { return m_path; }

private:
    int m_master;
    std::string m_path;
};

// Finds a radio button at any depth below the dialog by its exact label; the result is null when
// no label matches.
QRadioButton* Button(QWidget* dialog, const QString& text) {
    for (QRadioButton* button : dialog->findChildren<QRadioButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// Hidden entries are included so that a temporary file left beside the profile shows up, and
// sorting by name lets two listings be compared directly.
QStringList Entries(const QString& directory) {
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                     QDir::Name);
}

}  // namespace

class WindowBadInputTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WorkDir> m_dir;
    // The port the window's download thread writes to: it outlives the window, whose end waits
    // for that thread, so a check that gave up waiting never leaves the thread on a freed port.
    std::unique_ptr<FakeSerialPort> m_port;
    std::unique_ptr<CLoaderDlg> m_dlg;
    BoxRecorder m_boxes;

    void OpenWindow() {
        m_dir->Write("a.hex", kOneByte);
        m_dlg = std::make_unique<CLoaderDlg>();
        m_boxes = BoxRecorder();
        m_boxes.Attach(*m_dlg);
        m_dlg->OnInitDialog();
        theApp.AttachMainWindow(*m_dlg);
        m_dlg->SetLinkSettings({9600, m_dlg->LinkSettings().portName, 2});
    }

private slots:
    void init() {
        ResetGlobals();
        m_dir = std::make_unique<WorkDir>();
    }

    void cleanup() {
        theApp.SetFileChooser(ChooseFileToOpen);
        m_dlg.reset();
        m_port.reset();
        QFile::setPermissions(m_dir->Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner);
        m_dir.reset();
        ResetGlobals();
        qunsetenv("XDG_CONFIG_HOME");
    }

    // Files chosen through File/open, which takes any path, downloaded to a target that accepts
    // every block.
    void hexFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("opens");
        QTest::newRow("binary file given as HEX") << "binary" << true;
        QTest::newRow("NUL bytes between the records") << "nul" << true;
        QTest::newRow("1 GiB of NUL bytes") << "huge" << true;
        QTest::newRow("directory") << "directory" << false;
        QTest::newRow("FIFO") << "fifo" << false;
        QTest::newRow("no read permission") << "unreadable" << false;
    }

    void hexFile() {
        QFETCH(QString, kind);
        QFETCH(bool, opens);
        if (kind == "unreadable" && !g_unprivileged) {
            QSKIP("permission bits do not bind this process");
        }
        OpenWindow();
        const std::string path = Local(m_dir->Path()) + "/chosen.hex";
        if (kind == "binary") {
            QVERIFY(badinput::WriteFile(path, badinput::BinaryBytes(5000)));
        } else if (kind == "nul") {
            QVERIFY(badinput::WriteFile(path, badinput::BytesWithNuls()));
        } else if (kind == "huge") {
            QVERIFY(badinput::MakeSparseFile(path, off_t{1} << 30));
        } else if (kind == "directory") {
            QCOMPARE(::mkdir(path.c_str(), 0755), 0);
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
        } else {
            QVERIFY(badinput::WriteFile(path, kOneByte.toStdString()));
            QCOMPARE(::chmod(path.c_str(), 0), 0);
        }
        const FileState before = StateOf(path);
        m_port = std::make_unique<FakeSerialPort>();
        FakeSerialPort& port = *m_port;
        port.onWrite = [&port](const std::vector<std::uint8_t>&) { port.replies.push_back(0x55); };
        m_dlg->UseSerialPort(port);
        // Each of these files has problems: the window asks, and the user sends it anyway.
        m_boxes.answer = true;
        theApp.SetFileChooser([&path](QWidget*) { return std::optional<std::string>(path); });

        {
            // Reading 1 GiB takes a few seconds on a quiet machine and several times that on a
            // busy one; the bound is for a window that never finishes.
            SilencedOutput silence;
            theApp.OnFileOpen();
            QVERIFY(WaitForDownloadEnd(*m_dlg, 120'000));
        }

        QVERIFY(!port.isOpen);
        // A file that cannot be opened is found so before the port is opened.
        QCOMPARE(port.releases, opens ? 1 : 0);
        QVERIFY(m_dlg->Progress()->isHidden());
        if (opens) {
            QVERIFY(m_boxes.boxes.empty());
            QCOMPARE(m_boxes.questions.size(), std::size_t{1});
            QVERIFY(m_boxes.questions.front().owned);
            QCOMPARE(g_downloadPath, path);
            QCOMPARE(port.written.front(), kSync);
            QCOMPARE(port.written.back(), kFinalSram);
            if (kind == "nul") {
                // The record before the NUL bytes is sent: one header, one data block.
                QCOMPARE(port.written.size(), std::size_t{4});
                QCOMPARE(port.written[2][2], std::uint8_t{0x12});
            } else {
                QCOMPARE(port.written.size(), std::size_t{2});
            }
        } else {
            QCOMPARE(m_boxes.boxes.size(), std::size_t{1});
            const RecordedBox& box = m_boxes.boxes.front();
            QCOMPARE(box.text, "Can't open file '" + path + "' for reading.\n");
            QCOMPARE(box.caption, QCoreApplication::applicationName().toStdString());
            QCOMPARE(box.icon, MessageIcon::kWarning);
            QVERIFY(box.owned);
            QVERIFY(g_downloadPath.empty());
            QVERIFY(port.written.empty());
        }
        QVERIFY(StateOf(path) == before);
    }

    // The window's own serial port on paths that are no serial device or not the user's.
    void port_data() {
        QTest::addColumn<QString>("kind");
        // Tells only whether the path can be opened. Rows with true get past the opening and fail
        // at the next step, when the line settings are read.
        QTest::addColumn<bool>("opens");
        QTest::newRow("/dev/null") << "null" << true;
        QTest::newRow("regular file") << "file" << true;
        QTest::newRow("FIFO") << "fifo" << true;
        QTest::newRow("directory") << "directory" << false;
        QTest::newRow("device the user may not open") << "forbidden" << false;
    }

    void port() {
        QFETCH(QString, kind);
        QFETCH(bool, opens);
        if (kind == "forbidden" && !g_unprivileged) {
            QSKIP("permission bits do not bind this process");
        }
        OpenWindow();
        const std::string dir = Local(m_dir->Path());
        std::unique_ptr<ForbiddenDevice> device;
        std::string path;
        if (kind == "null") {
            path = "/dev/null";
        } else if (kind == "file") {
            path = dir + "/notes.txt";
            QVERIFY(badinput::WriteFile(path, "my notes\n"));
        } else if (kind == "fifo") {
            path = dir + "/pipe";
            QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
        } else if (kind == "directory") {
            path = dir;
        } else {
            device = std::make_unique<ForbiddenDevice>();
            path = device->Path();
            QVERIFY(!path.empty());
        }
        const FileState before = StateOf(path);
        SetPortName(*m_dlg, path);
        m_dlg->FileList()->setCurrentRow(0);
        m_dlg->DownloadButton()->click();
        QVERIFY(WaitForDownloadEnd(*m_dlg));

        QVERIFY(!m_dlg->SerialPort().IsOpen());
        QVERIFY(m_dlg->Progress()->isHidden());
        if (opens) {
            // The port's own box without an owner, then the window's.
            QCOMPARE(m_boxes.boxes.size(), std::size_t{2});
            QCOMPARE(m_boxes.boxes[0].text, std::string("GetCommState Error"));
            QCOMPARE(m_boxes.boxes[0].caption, std::string("Error"));
            QCOMPARE(m_boxes.boxes[0].icon, MessageIcon::kError);
            QVERIFY(!m_boxes.boxes[0].owned);
            QCOMPARE(m_boxes.boxes[1].text, std::string("Cannot Configure Communication Port"));
            QVERIFY(m_boxes.boxes[1].owned);
        } else {
            QCOMPARE(m_boxes.boxes.size(), std::size_t{1});
            QCOMPARE(m_boxes.boxes[0].text, kOpenFailed);
            QCOMPARE(m_boxes.boxes[0].caption, std::string("Error"));
            QCOMPARE(m_boxes.boxes[0].icon, MessageIcon::kError);
            QVERIFY(m_boxes.boxes[0].owned);
        }
        if (kind != "null") {
            QVERIFY(StateOf(path) == before);
        }
    }

    void description_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO with a writer") << "fifo";
        QTest::newRow("no read permission") << "unreadable";
    }

    void description() {
        QFETCH(QString, kind);
        if (kind == "unreadable" && !g_unprivileged) {
            QSKIP("permission bits do not bind this process");
        }
        OpenWindow();
        const std::string path = Local(m_dir->Path()) + "/a.txt";
        int writer = -1;
        if (kind == "fifo") {
            // A writer that never writes: a reader that waited for data would wait for ever.
            QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
            // A non-blocking open for writing fails on a FIFO without a reader. This reader exists
            // just long enough for the writer to open; afterwards the writer alone keeps a read
            // from seeing end of file.
            const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            ::close(reader);
            QVERIFY(writer >= 0);
        } else {
            QVERIFY(badinput::WriteFile(path, "secret"));
            // Write permission only: the file exists, but its owner cannot read it.
            QCOMPARE(::chmod(path.c_str(), 0200), 0);
        }
        const FileState before = StateOf(path);
        QElapsedTimer clock;
        clock.start();
        // Selecting the row loads the description within this call, so the clock measures the
        // whole read.
        m_dlg->FileList()->setCurrentRow(0);
        const qint64 elapsed = clock.elapsed();
        // Closed before the checks, since a failed check returns from the function at once.
        if (writer >= 0) {
            ::close(writer);
        }
        QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
        QCOMPARE(m_dlg->Description(), QString("No description found."));
        // A missing description must not stop the user from downloading the file.
        QVERIFY(m_dlg->DownloadButton()->isEnabled());
        QVERIFY(m_boxes.boxes.empty());
        QVERIFY(StateOf(path) == before);
    }

    // Setup's OK where the profile cannot be written: the old profile stays whole and nothing
    // is left beside it; the running window uses the choice all the same.
    void setupKeepsProfile_data() {
        QTest::addColumn<bool>("directoryWritable");
        QTest::newRow("directory not writable") << false;
        QTest::newRow("profile made read-only") << true;
    }

    void setupKeepsProfile() {
        QFETCH(bool, directoryWritable);
        if (!g_unprivileged) {
            QSKIP("permission bits do not bind this process");
        }
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        OpenWindow();
        const std::string profile = theApp.ProfilePath();
        const std::string stored = "[Port]\nBaudrate=4800\nPort=COM2\nDestination=1\n";
        QVERIFY(badinput::WriteFile(profile, stored));
        const QStringList entries = Entries(config.path());
        const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
        if (directoryWritable) {
            QVERIFY(QFile::setPermissions(QString::fromStdString(profile), QFileDevice::ReadOwner));
        } else {
            QVERIFY(QFile::setPermissions(config.path(), readOnly));
        }
        const FileState before = StateOf(profile);
        OnNextModal([](QWidget* dialog) {
            QTest::mouseClick(Button(dialog, "19200"), Qt::LeftButton);
            PushButton(dialog, "OK")->click();
        });
        theApp.OnSetup();
        QVERIFY(QFile::setPermissions(config.path(), readOnly | QFileDevice::WriteOwner));
        QVERIFY(StateOf(profile) == before);
        QCOMPARE(Entries(config.path()), entries);
        QCOMPARE(m_dlg->LinkSettings().baudRate, 19200);
        // The profile refused the choice: one box says so and names the file.
        QCOMPARE(m_boxes.boxes.size(), std::size_t{1});
        QVERIFY(m_boxes.boxes[0].owned);
        QVERIFY(m_boxes.boxes[0].text.find(profile) != std::string::npos);
    }

    // Start-up reads what it can from a broken profile and leaves the file alone.
    void startUpWithBrokenProfile_data() {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<int>("baudRate");
        QTest::addColumn<QString>("portName");
        const std::string garbage = badinput::BinaryBytes(1 << 16);
        // 9600 and COM1 are what the window uses when the profile gives no value.
        QTest::newRow("binary garbage") << QByteArray::fromStdString(garbage) << 9600 << "COM1";
        // The line end after the garbage puts the section name at the start of a line, where it
        // must still be found.
        QTest::newRow("binary garbage before the section")
            << QByteArray::fromStdString(garbage + "\n[Port]\nBaudrate=19200\n") << 19200 << "COM1";
        QTest::newRow("a line of 1 MiB")
            << (";" + QByteArray(1 << 20, 'y') + "\n[Port]\nPort=COM2\n") << 9600 << "COM2";
        // The value of 1,048,576 characters is cut to 4095, and the rest of the line must be
        // skipped: the baud rate of 1200 is found only if reading resumes at the next line.
        QTest::newRow("a value of 1 MiB")
            << ("[Port]\nPort=" + QByteArray(1 << 20, 'x') + "\nBaudrate=1200\n") << 1200
            << QString(4095, 'x');
    }

    void startUpWithBrokenProfile() {
        QFETCH(QByteArray, profile);
        QFETCH(int, baudRate);
        QFETCH(QString, portName);
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        m_dir->Write("a.hex", kOneByte);
        const std::string path = theApp.ProfilePath();
        QVERIFY(badinput::WriteFile(path, profile.toStdString()));
        const FileState before = StateOf(path);

        int seenBaud = 0;
        std::string seenPort;
        OnMainWindowShown([&](CLoaderDlg& window) {
            seenBaud = window.LinkSettings().baudRate;
            seenPort = window.LinkSettings().portName;
        });
        QVERIFY(!theApp.InitInstance());
        QCOMPARE(seenBaud, baudRate);
        QCOMPARE(QString::fromStdString(seenPort), portName);
        QVERIFY(StateOf(path) == before);
    }
};

// If the user cannot be changed, the run goes on and the rows that depend on permission bits are
// skipped. The exit status is the number of failed tests, 0 when none failed.
int main(int argc, char* argv[]) {
    // Before anything else, so that every file of the run is made by the user that reads it.
    g_unprivileged = badinput::DropToNobody();
    QApplication application(argc, argv);
    WindowBadInputTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_bad_input_test.moc"
