// The main window: its file list, descriptions, initial state, the Download button, how it ends,
// its own menu, and its message boxes.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "base/pseudo_terminal.h"
#include "download/protocol.h"
#include "fakes/fake_serial_port.h"
#include "serial/serial_port.h"
#include "ui/download_log.h"
#include "ui/edit_box.h"
#include "ui/loader_dlg.h"
#include "ui/memory_map_view.h"
#include "ui/message_box.h"
#include "ui/monitor_pane.h"
#include "ui/time_left.h"
#include "ui_test_support.h"

namespace {

const QString kIntro = QStringLiteral(
    "This is a download tool for micro controller Z417 from Quarvel. This software comes without "
    "any warranty.\r\n\r\n\r\nPlease select file to download from the list box on the left and "
    "press download button.");

std::unique_ptr<CLoaderDlg> OpenWindow(BoxRecorder& boxes) {
    auto dlg = std::make_unique<CLoaderDlg>();
    boxes.Attach(*dlg);
    dlg->OnInitDialog();
    return dlg;
}

QStringList Titles(const CLoaderDlg& dlg) {
    QStringList titles;
    for (int row = 0; row < dlg.FileList()->count(); ++row) {
        titles << dlg.FileList()->item(row)->text();
    }
    return titles;
}

void Select(CLoaderDlg& dlg, const QString& title) {
    const QList<QListWidgetItem*> items = dlg.FileList()->findItems(title, Qt::MatchExactly);
    QVERIFY2(items.size() == 1, qPrintable(title));
    dlg.FileList()->setCurrentItem(items.front());
}

// Closes every modal dialog that opens while action runs and returns their captions.
QStringList ModalsDuring(const std::function<void()>& action) {
    QStringList captions;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&captions] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            captions << modal->windowTitle();
            modal->close();
        }
    });
    closer.start(10);
    action();
    return captions;
}

// Input as the desktop queues it for the window: delivered when events are next processed.
void PostClick(QWidget* widget) {
    const QPointF centre = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(centre);
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, centre, global,
                                                        Qt::LeftButton, Qt::LeftButton, {}));
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, centre, global,
                                                        Qt::LeftButton, Qt::NoButton, {}));
}

void PostKey(QWidget* widget, Qt::Key key) {
    QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

// One pseudo-terminal whose slave side serves as a serial device.
class PseudoTerminal {
public:
    PseudoTerminal() { m_pty.Open(false); }
    const std::string& Slave() const { return m_pty.SlavePath(); }

private:
    CPseudoTerminal m_pty;
};

// The real port, except that setting the line fails the way the real port reports it, with the
// device still held.
class LineSettingFailsPort : public IByteLink {
public:
    explicit LineSettingFailsPort(CSerialPort& port) : m_port(port) {}
    LinkStatus Open(const std::string& portName) override { return m_port.Open(portName); }
    LinkStatus Configure(const LineSettings&) override {
        return LinkStatus::Failed(LinkFailure::kSetState, EINVAL);
    }
    LinkStatus SetTimeouts(const LineTimeouts& timeouts) override {
        return m_port.SetTimeouts(timeouts);
    }
    LinkStatus WriteByte(std::uint8_t byte) override { return m_port.WriteByte(byte); }
    LinkStatus WriteBlock(const std::uint8_t* data, std::uint8_t count) override {
        return m_port.WriteBlock(data, count);
    }
    LinkStatus ReadByte(std::uint8_t& byte) override { return m_port.ReadByte(byte); }
    LinkStatus SetModemLine(ModemLine line, bool on) override {
        return m_port.SetModemLine(line, on);
    }
    LinkStatus DiscardInput() override { return m_port.DiscardInput(); }
    LinkStatus InputWaiting(std::size_t& count) override { return m_port.InputWaiting(count); }
    void Close() override { m_port.Close(); }
    std::string DevicePath() const override { return m_port.DevicePath(); }

private:
    CSerialPort& m_port;
};

// A window armed with an empty program a.hex whose download to a pseudo-terminal finds the
// line's setting refused with the device still held: the port's box without an owner comes, and
// the port stays busy behind it.
class RefusedLineWindow {
public:
    RefusedLineWindow() {
        dir.Write("a.hex", ":00000001FF\n");
        dlg = OpenWindow(boxes);
        m_port = std::make_unique<LineSettingFailsPort>(dlg->SerialPort());
        dlg->UseSerialPort(*m_port);
        dlg->SetLinkSettings({9600, line.Slave(), 2});
        Select(*dlg, "a");
    }
    ~RefusedLineWindow() {
        dlg.reset();  // the window lets go of the port before the port goes
    }
    bool Ready() const { return !line.Slave().empty() && dlg->DownloadButton()->isEnabled(); }

    WorkDir dir;
    PseudoTerminal line;
    BoxRecorder boxes;
    std::unique_ptr<CLoaderDlg> dlg;

private:
    std::unique_ptr<LineSettingFailsPort> m_port;
};

// What the user sees of a download and when the port lets the device go, in the order it
// happened: the bar shown and hidden, each box with whether the bar showed behind it, each close
// of the port. Written from the GUI thread and the download's thread.
class SeenOrder : public QObject {
public:
    void Add(const std::string& event) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    std::vector<std::string> Events() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

protected:
    // On the progress bar: its showing and hiding.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            Add("bar shown");
        } else if (event->type() == QEvent::Hide) {
            Add("bar hidden");
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// The fake port, telling each close to the order.
class OrderedPort : public FakeSerialPort {
public:
    explicit OrderedPort(SeenOrder& order) : m_order(order) {}
    void Close() override {
        m_order.Add(isOpen ? "close" : "close again");
        FakeSerialPort::Close();
    }

private:
    SeenOrder& m_order;
};

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() { ResetGlobals(); }

    void fileList_data() {
        QTest::addColumn<QStringList>("files");  // a name ending in '/' is a directory
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("sorted without regard to case")
            << QStringList{"zeta.hex", "beta.hex", "Alpha.hex", "gamma.hex"}
            << QStringList{"Alpha", "beta", "gamma", "zeta"};
        QTest::newRow("last extension only")
            << QStringList{"demo.old.hex", "demo.hex"} << QStringList{"demo", "demo.old"};
        QTest::newRow("one file") << QStringList{"only.hex"} << QStringList{"only"};
        QTest::newRow("extension in any case") << QStringList{"PROG.HEX", "mixed.Hex", "low.hex"}
                                               << QStringList{"low", "mixed", "PROG"};
        QTest::newRow("titles equal but for case")
            << QStringList{"prog.hex", "PROG.HEX", "Prog.hex", "a.hex"}
            << QStringList{"a", "PROG", "Prog", "prog"};
        QTest::newRow("other names left out")
            << QStringList{"a.hex", "b.txt", "c.hex.bak", "d.hexx", "e.hex/", ".hidden.hex"}
            << QStringList{"a"};
    }

    void fileList() {
        QFETCH(QStringList, files);
        QFETCH(QStringList, titles);
        WorkDir dir;
        for (const QString& name : files) {
            if (name.endsWith('/')) {
                QVERIFY(QDir(dir.Path()).mkdir(name.chopped(1)));
            } else {
                dir.Write(name, ":00000001FF\n");
            }
        }
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        QCOMPARE(Titles(*dlg), titles);
        QVERIFY(boxes.boxes.empty());
    }

    void description_data() {
        QTest::addColumn<QString>("hexFile");
        QTest::addColumn<QString>("descriptionFile");  // empty: none
        QTest::addColumn<QString>("kind");             // file, fifo, directory, unreadable
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("shown");

        const QByteArray long1500 =
            QByteArray("0123456789abcdefghijklmnopqrstuvwxyz").repeated(42).left(1500);
        QTest::newRow("plain text, line ends kept")
            << "blink.hex"
            << "blink.txt"
            << "file" << QByteArray("Blinks.\r\nTwice.\n") << "Blinks.\r\nTwice.\n";
        QTest::newRow("title with a dot") << "demo.old.hex"
                                          << "demo.old.txt"
                                          << "file" << QByteArray("old demo") << "old demo";
        QTest::newRow("upper-case names") << "PROG.HEX"
                                          << "PROG.TXT"
                                          << "file" << QByteArray("upper") << "upper";
        QTest::newRow("upper-case HEX, lower-case txt") << "PROG.HEX"
                                                        << "PROG.txt"
                                                        << "file" << QByteArray("lower") << "lower";
        QTest::newRow("no description") << "a.hex"
                                        << ""
                                        << "file" << QByteArray() << "No description found.";
        QTest::newRow("another title's description")
            << "a.hex"
            << "ab.txt"
            << "file" << QByteArray("ab") << "No description found.";
        QTest::newRow("1500 bytes show the first 1000")
            << "a.hex"
            << "a.txt"
            << "file" << long1500 << QString::fromLatin1(long1500.left(1000));
        QTest::newRow("a zero byte after 10 bytes")
            << "a.hex"
            << "a.txt"
            << "file" << QByteArray("0123456789\0after", 16) << "0123456789";
        QTest::newRow("UTF-8") << "a.hex"
                               << "a.txt"
                               << "file"
                               << QByteArray(
                                      "Gr\xc3\xbc\xc3\x9f"
                                      "e")
                               << QString::fromUtf8("Grüße");
        QTest::newRow("one byte a character") << "a.hex"
                                              << "a.txt"
                                              << "file"
                                              << QByteArray(
                                                     "Gr\xfc\xdf"
                                                     "e")
                                              << QString::fromUtf8("Grüße");
        QTest::newRow("a FIFO") << "a.hex"
                                << "a.txt"
                                << "fifo" << QByteArray() << "No description found.";
        QTest::newRow("a directory") << "a.hex"
                                     << "a.txt"
                                     << "directory" << QByteArray() << "No description found.";
        QTest::newRow("unreadable")
            << "a.hex"
            << "a.txt"
            << "unreadable" << QByteArray("secret") << "No description found.";
    }

    void description() {
        QFETCH(QString, hexFile);
        QFETCH(QString, descriptionFile);
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(QString, shown);
        if (kind == "unreadable" && ::geteuid() == 0) {
            QSKIP("file permissions do not bind root");
        }
        WorkDir dir;
        dir.Write(hexFile, ":00000001FF\n");
        const QString descriptionPath = QDir(dir.Path()).filePath(descriptionFile);
        if (!descriptionFile.isEmpty()) {
            if (kind == "fifo") {
                QCOMPARE(::mkfifo(QFile::encodeName(descriptionPath).constData(), 0600), 0);
            } else if (kind == "directory") {
                QVERIFY(QDir(dir.Path()).mkdir(descriptionFile));
            } else {
                dir.Write(descriptionFile, content);
            }
            if (kind == "unreadable") {
                QVERIFY(QFile::setPermissions(descriptionPath, QFileDevice::WriteOwner));
            }
        }
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        const QString title = QFileInfo(hexFile).completeBaseName();
        Select(*dlg, title);

        QCOMPARE(dlg->Description(), shown);
        QCOMPARE(dlg->DescriptionBox()->GetWindowText(), shown);
        QCOMPARE(g_downloadPath, dir.HexDir() + QFile::encodeName(hexFile).toStdString());
        QVERIFY(dlg->DownloadButton()->isEnabled());
        QVERIFY(boxes.boxes.empty());
    }

    void emptyDescriptionKeepsText() {
        WorkDir dir;
        dir.Write("a.hex", ":00000001FF\n");
        dir.Write("a.txt", "first");
        dir.Write("b.hex", ":00000001FF\n");
        dir.Write("b.txt", "");
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        Select(*dlg, "b");
        QCOMPARE(dlg->Description(), kIntro);
        Select(*dlg, "a");
        QCOMPARE(dlg->Description(), QString("first"));
        Select(*dlg, "b");
        QCOMPARE(dlg->Description(), QString("first"));
        QCOMPARE(g_downloadPath, dir.HexDir() + "b.hex");
    }

    void stateAfterInit() {
        WorkDir dir;
        dir.Write("b.hex", ":00000001FF\n");
        dir.Write("a.hex", ":00000001FF\n");
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);

        QCOMPARE(dlg->Description(), kIntro);
        // Three line breaks, so two empty lines before the last sentence.
        const QString shown = dlg->DescriptionBox()->toPlainText();
        QVERIFY(shown.contains("warranty.\n\n\nPlease select"));
        QVERIFY(!shown.contains('\r'));
        QVERIFY(dlg->Progress()->isHidden());
        QCOMPARE(dlg->Progress()->minimum(), 0);
        QCOMPARE(dlg->Progress()->maximum(), 8448);
        QCOMPARE(dlg->BlockSize(), std::uint8_t{64});
        QVERIFY(!dlg->DownloadButton()->isEnabled());
        QCOMPARE(dlg->FileList()->currentRow(), -1);
        QCOMPARE(g_hexDir, dir.HexDir());
        QVERIFY(g_downloadPath.empty());

        // A refresh leaves the user's selection as it is.
        Select(*dlg, "b");
        dlg->Refresh();
        QCOMPARE(dlg->FileList()->currentRow(), 1);
        QVERIFY(dlg->Selection().isEmpty());
    }

    void windowFrame() {
        WorkDir dir;
        dir.Write("a.hex", ":00000001FF\n");
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        QCOMPARE(dlg->windowTitle(), QString("Z417 Loader"));
        QVERIFY(dlg->minimumSize() != dlg->maximumSize());  // resizable
        QVERIFY(
            !(dlg->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(dlg->ExitButton()->isDefault());
        CEditBox* box = dlg->DescriptionBox();
        QVERIFY(box->isReadOnly());
        QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        const QList<QSize> sizes = dlg->windowIcon().availableSizes();
        QVERIFY(sizes.contains(QSize(16, 16)));
        QVERIFY(sizes.contains(QSize(32, 32)));
    }

    void downloadButtonStaysEnabledAfterFailure() {
        WorkDir dir;
        dir.Write("a.hex", ":00000001FF\n");
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        FakeSerialPort port;
        port.failOpen = true;
        dlg->UseSerialPort(port);
        QVERIFY(!dlg->DownloadButton()->isEnabled());
        Select(*dlg, "a");
        QVERIFY(dlg->DownloadButton()->isEnabled());
        dlg->DownloadButton()->click();
        QVERIFY(WaitForDownloadEnd(*dlg));
        QCOMPARE(port.openCount, 1);
        QCOMPARE(boxes.boxes.size(), std::size_t{1});
        QVERIFY(boxes.boxes[0].owned);
        QCOMPARE(boxes.boxes[0].caption, std::string("Error"));
        QVERIFY(dlg->Progress()->isHidden());
        QVERIFY(dlg->DownloadButton()->isEnabled());
    }

    // The details behind a port that cannot be opened or set up speak of the window's Setup,
    // never of the command line's options.
    void portFailureDetailsNameSetup_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("boxCount");  // the port's own box, if any, and the download's
        QTest::newRow("no such device") << "/dev/z417_no_such_port" << 1;
        QTest::newRow("not a serial device") << "/dev/null" << 2;
        // Resolved as the command line resolves it, and matching no adapter connected.
        QTest::newRow("adapter name that matches none") << "usb:ffff:fffe" << 1;
    }

    void portFailureDetailsNameSetup() {
        QFETCH(QString, port);
        QFETCH(int, boxCount);
        WorkDir dir;
        dir.Write("a.hex", ":00000001FF\n");
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        SetPortName(*dlg, port.toStdString());
        Select(*dlg, "a");
        dlg->DownloadButton()->click();
        QVERIFY(WaitForDownloadEnd(*dlg));
        QCOMPARE(boxes.boxes.size(), static_cast<std::size_t>(boxCount));
        for (const RecordedBox& box : boxes.boxes) {
            const QString details = QString::fromStdString(box.details);
            QVERIFY2(details.contains(port) && details.contains("Setup"), qPrintable(details));
            // An adapter's name is looked up, not taken for a device under /dev/.
            QVERIFY2(!details.contains("/dev/usb:"), qPrintable(details));
            for (const char* option : {"-p", "--list-ports", "z417-load"}) {
                QVERIFY2(!details.contains(option), qPrintable(details));
            }
        }
    }

    // A close request that arrives while a download runs ends the window once it has returned.
    void closeDuringDownloadWaitsForTheEnd() {
        WorkDir dir;
        dir.Write("a.hex", HexFile(0, {0x12}));
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        FakeSerialPort port;
        DownloadGate gate;
        port.onWrite = [&](const std::vector<std::uint8_t>&) {
            if (port.written.size() == 1) {
                gate.Hold();  // at the sync byte
            }
            port.replies.push_back(0x55);
        };
        dlg->UseSerialPort(port);
        SetDestination(*dlg, 2);
        Select(*dlg, "a");
        bool held = false;
        bool visibleAfterClose = false;
        OnNextModal([&](QWidget*) {
            dlg->DownloadButton()->click();
            held = gate.WaitUntilHeld();
            dlg->close();
            visibleAfterClose = dlg->isVisible();
            gate.Release();
        });
        QCOMPARE(dlg->exec(), QDialog::Rejected);
        QVERIFY(held);
        QVERIFY(visibleAfterClose);
        QCOMPARE(port.written.back(), (std::vector<std::uint8_t>{0, 2, 0, 0, 0, 0, 0, 2}));
        QVERIFY(boxes.boxes.empty());
    }

    void endsWithOkOrCancel_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("selection");
        QTest::newRow("Enter in the list: OK, with the exchange")
            << int(Qt::Key_Return) << int(QDialog::Accepted) << "b";
        QTest::newRow("Escape: Cancel, no exchange")
            << int(Qt::Key_Escape) << int(QDialog::Rejected) << "";
    }

    void endsWithOkOrCancel() {
        QFETCH(int, key);
        QFETCH(int, result);
        QFETCH(QString, selection);
        WorkDir dir;
        dir.Write("a.hex", ":00000001FF\n");
        dir.Write("b.hex", ":00000001FF\n");
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        Select(*dlg, "b");
        OnNextModal([&dlg, key](QWidget*) {
            dlg->FileList()->setFocus();
            QTest::keyClick(dlg->FileList(), static_cast<Qt::Key>(key));
        });
        QCOMPARE(dlg->exec(), result);
        QCOMPARE(dlg->Selection(), selection);
    }

    void aboutFromWindowMenu() {
        WorkDir dir;
        dir.Write("a.hex", ":00000001FF\n");
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        const QList<QAction*> items = dlg->SystemMenu()->actions();
        QVERIFY(items.size() >= 2);
        QVERIFY(items[items.size() - 2]->isSeparator());
        QCOMPARE(items.back()->text(), QString("&About loader..."));

        QCOMPARE(ModalsDuring([&] { items.back()->trigger(); }), QStringList{"About loader"});
        // Only the command's top twelve bits count.
        QCOMPARE(ModalsDuring([&] { dlg->OnSysCommand(0x001F, 0); }), QStringList{"About loader"});
        QCOMPARE(ModalsDuring([&] { dlg->OnSysCommand(0x0020, 0); }), QStringList{});
    }

    // A request to end the program (a signal) while the download waits for the answer to a
    // box: nobody is going to answer it, so the download goes on without the answer (a question
    // as No), ends, closes the port, and the window ends after it.
    void endRequestDoesNotWaitForAnAnswer() {
        RefusedLineWindow window;
        QVERIFY(window.Ready());
        CLoaderDlg* dlg = window.dlg.get();
        std::vector<std::string> shown;
        dlg->SetPromptPresenter([&shown](QWidget*, const WindowPrompt& prompt, PromptReply) {
            shown.push_back(prompt.text);
            return nullptr;  // never answered
        });
        int result = -1;
        QObject::connect(dlg, &QDialog::finished, [&result](int r) { result = r; });
        dlg->DownloadButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!shown.empty(), 5000);
        QCOMPARE(shown.front(), std::string("SetCommState Error"));
        QVERIFY(dlg->Downloading());
        QVERIFY(dlg->SerialPort().IsOpen());
        dlg->EndUnattended();
        QTRY_COMPARE_WITH_TIMEOUT(result, int(QDialog::Rejected), 5000);
        QVERIFY(!dlg->Downloading());
        QVERIFY(!dlg->SerialPort().IsOpen());
    }

    // A box of the port's own has no owner window, so the window still takes input: a second
    // download started then must find the port held and end at its Open, and the first goes on.
    void secondDownloadDuringOwnerlessBox() {
        RefusedLineWindow window;
        QVERIFY(window.Ready());
        BoxRecorder& boxes = window.boxes;
        CLoaderDlg* dlg = window.dlg.get();
        bool heldDuringSecond = false;
        boxes.onBox = [&](const RecordedBox& box) {
            if (!box.owned) {
                dlg->DownloadButton()->click();
            } else if (boxes.boxes.size() == 2) {
                heldDuringSecond = dlg->SerialPort().IsOpen();
            }
        };
        dlg->DownloadButton()->click();
        QVERIFY(WaitForDownloadEnd(*dlg));

        QCOMPARE(boxes.boxes.size(), std::size_t{3});
        QCOMPARE(boxes.boxes[0].text, std::string("SetCommState Error"));
        QVERIFY(!boxes.boxes[0].owned);
        QCOMPARE(boxes.boxes[1].text,
                 std::string("Cannot open Communication Port.\nPort probably occupied. Watch out "
                             "for other applications."));
        QVERIFY(heldDuringSecond);
        QCOMPARE(boxes.boxes[2].text, std::string("Cannot Configure Communication Port"));
        QVERIFY(!dlg->SerialPort().IsOpen());
        QVERIFY(dlg->Progress()->isHidden());
    }

    // Clicks and keys given while a download runs are refused, not handled after it: neither
    // a second download nor the end of the window follows.
    void inputDuringDownloadIsDropped_data() {
        QTest::addColumn<QString>("input");       // download3, exit, enter
        QTest::addColumn<bool>("atFinalHeader");  // else at the sync byte
        QTest::newRow("three Download clicks at the sync byte") << "download3" << false;
        QTest::newRow("three Download clicks at the final header") << "download3" << true;
        QTest::newRow("Exit at the sync byte") << "exit" << false;
        QTest::newRow("Exit at the final header") << "exit" << true;
        QTest::newRow("Enter in the list at the final header") << "enter" << true;
    }

    void inputDuringDownloadIsDropped() {
        QFETCH(QString, input);
        QFETCH(bool, atFinalHeader);
        WorkDir dir;
        dir.Write("a.hex", HexFile(0, {0x12}));
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        FakeSerialPort port;
        DownloadGate gate;
        const std::vector<std::uint8_t> finalHeader{0, 2, 0, 0, 0, 0, 0, 2};
        port.onWrite = [&](const std::vector<std::uint8_t>& bytes) {
            if (atFinalHeader ? bytes == finalHeader : port.written.size() == 1) {
                gate.Hold();
            }
            port.replies.push_back(0x55);
        };
        dlg->UseSerialPort(port);
        SetDestination(*dlg, 2);
        int ended = 0;
        QObject::connect(dlg.get(), &QDialog::finished, [&ended] { ++ended; });
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        Select(*dlg, "a");
        dlg->DownloadButton()->click();
        const bool held = gate.WaitUntilHeld();
        if (input == "download3") {
            for (int i = 0; i < 3; ++i) {
                PostClick(dlg->DownloadButton());
            }
        } else if (input == "exit") {
            PostClick(dlg->ExitButton());
        } else {
            PostKey(dlg->FileList(), Qt::Key_Return);
        }
        // The window handles the input while the download waits at the gate.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        gate.Release();
        QVERIFY(held);
        QVERIFY(WaitForDownloadEnd(*dlg));

        QCOMPARE(port.openCount, 1);
        QCOMPARE(ended, 0);
        QVERIFY(dlg->isVisible());
        QVERIFY(boxes.boxes.empty());
        // The window takes input again once the download has ended.
        PostClick(dlg->DownloadButton());
        QCoreApplication::processEvents();
        QVERIFY(WaitForDownloadEnd(*dlg));
        QCOMPARE(port.openCount, 2);
    }

    // While a box of the port's own without an owner is shown, the window takes input: a
    // queued click on Download starts a download, which finds the port held.
    void inputDuringOwnerlessBoxIsTaken() {
        RefusedLineWindow window;
        QVERIFY(window.Ready());
        BoxRecorder& boxes = window.boxes;
        CLoaderDlg* dlg = window.dlg.get();
        boxes.onBox = [&](const RecordedBox& box) {
            if (!box.owned) {
                PostClick(dlg->DownloadButton());
                QCoreApplication::processEvents();  // the window's loop while the box is shown
            }
        };
        dlg->DownloadButton()->click();
        QVERIFY(WaitForDownloadEnd(*dlg));
        QCOMPARE(boxes.boxes.size(), std::size_t{3});
        QVERIFY(!boxes.boxes[0].owned);
        QCOMPARE(boxes.boxes[1].text,
                 std::string("Cannot open Communication Port.\nPort probably occupied. Watch out "
                             "for other applications."));
        QCOMPARE(boxes.boxes[2].text, std::string("Cannot Configure Communication Port"));
    }

    // The download under way goes on only once the Download that found its port held has
    // ended, also when the port's own box is answered first: the two never run at once.
    void heldDownloadEndsBeforeTheFirstGoesOn() {
        RefusedLineWindow window;
        QVERIFY(window.Ready());
        CLoaderDlg* dlg = window.dlg.get();
        std::vector<std::pair<std::string, PromptReply>> shown;
        dlg->SetPromptPresenter(
            [&shown](QWidget*, const WindowPrompt& prompt, PromptReply reply) -> QWidget* {
                shown.emplace_back(prompt.text, std::move(reply));
                return nullptr;
            });
        dlg->DownloadButton()->click();
        QVERIFY(QTest::qWaitFor([&shown] { return !shown.empty(); }, 5000));
        QCOMPARE(shown[0].first, std::string("SetCommState Error"));
        QVERIFY(dlg->DownloadButton()->isEnabled());
        dlg->DownloadButton()->click();
        QCOMPARE(shown.size(), std::size_t{2});
        QCOMPARE(shown[1].first,
                 std::string("Cannot open Communication Port.\nPort probably occupied. Watch out "
                             "for other applications."));
        shown[0].second(true);
        QTest::qWait(100);
        QCOMPARE(shown.size(), std::size_t{2});  // the first still waits
        shown[1].second(true);
        QVERIFY(QTest::qWaitFor([&shown] { return shown.size() == 3; }, 5000));
        QCOMPARE(shown[2].first, std::string("Cannot Configure Communication Port"));
        shown[2].second(true);
        QVERIFY(WaitForDownloadEnd(*dlg));
        QVERIFY(!dlg->SerialPort().IsOpen());
    }

    // Stop, and Escape while a download runs, end it before its next block: nothing more goes
    // out, no box comes, the log says it was stopped, and the window stays (Escape ends the
    // window only when no download runs).
    void stopEndsTheDownloadAtTheNextBlock_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Stop button") << false;
        QTest::newRow("Escape") << true;
    }

    void stopEndsTheDownloadAtTheNextBlock() {
        QFETCH(bool, escape);
        WorkDir dir;
        dir.Write("a.hex", HexFile(0, std::vector<unsigned char>(200, 0x12)));
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        FakeSerialPort port;
        DownloadGate gate;
        port.onWrite = [&](const std::vector<std::uint8_t>&) {
            // Held at the second block's header: the sync byte and the first pair are out.
            if (port.written.size() == 4) {
                gate.Hold();
            }
            port.replies.push_back(0x55);
        };
        dlg->UseSerialPort(port);
        int finished = 0;
        QObject::connect(dlg.get(), &QDialog::finished, [&finished] { ++finished; });
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        QVERIFY(dlg->StopButton()->isHidden());
        Select(*dlg, "a");
        const QString planned = dlg->MemoryMap()->Summary();
        QVERIFY2(planned.contains(" to send, ") && !planned.contains("last download"),
                 qPrintable(planned));
        dlg->DownloadButton()->click();
        const bool held = gate.WaitUntilHeld();
        const bool shown = dlg->StopButton()->isVisible() && dlg->StopButton()->isEnabled();
        if (escape) {
            QTest::keyClick(dlg.get(), Qt::Key_Escape);
        } else {
            QTest::mouseClick(dlg->StopButton(), Qt::LeftButton);
        }
        gate.Release();
        QVERIFY(held);
        QVERIFY(shown);
        QVERIFY(WaitForDownloadEnd(*dlg));

        QCOMPARE(port.written.size(), std::size_t{4});  // the held header was the last
        QVERIFY(!port.isOpen);
        QVERIFY(boxes.boxes.empty());
        QCOMPARE(finished, 0);
        QVERIFY(dlg->isVisible());
        QVERIFY(dlg->StopButton()->isHidden());
        const QString log = dlg->Log()->toPlainText();
        QVERIFY2(log.contains("interrupted: ") && log.contains("stopped on request"),
                 qPrintable(log));
        // The map still shows the plan, and says how far the stopped download got: the first
        // pair and the held header were answered.
        QCOMPARE(dlg->MemoryMap()->Summary(),
                 planned + "; the last download was stopped after 3 blocks");
    }

    // The window says where the next download goes before any download: port, rate,
    // destination and reset, in a line whose link asks for Setup; it follows every change.
    void linkLineNamesWhereADownloadGoes() {
        WorkDir dir;
        dir.Write("a.hex", HexFile(0, {0x12}));
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        dlg->SetLinkSettings({19200, "/dev/ttyUSB0", 1});
        QCOMPARE(dlg->LinkLineText(),
                 std::string("/dev/ttyUSB0 at 19200 baud to EEPROM, reset: none"));
        ResetChoice reset;
        reset.line = ResetChoice::Line::kDtr;
        dlg->SetReset(reset);
        dlg->SetLinkSettings({9600, "COM1", 2});
        const QString shown = dlg->LinkLine()->text();
        QVERIFY2(shown.contains("COM1 at 9600 baud to SRAM, reset: dtr pulse 100 ms (assert)"),
                 qPrintable(shown));
        QSignalSpy setup(dlg.get(), &CLoaderDlg::SetupRequested);
        emit dlg->LinkLine()->linkActivated(QStringLiteral("setup"));
        QCOMPARE(setup.count(), 1);
    }

    // The window can be made larger, the room going to the monitor pane and the log; its
    // smallest size fits a 1366 x 768 screen at 1.5 times the size with room for a title bar,
    // and there the controls of old keep their places.
    void windowResizes() {
        WorkDir dir;
        dir.Write("a.hex", HexFile(0, {0x12}));
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        const QSize opened = dlg->size();
        const QRect list = dlg->FileList()->geometry();
        const QRect download = dlg->DownloadButton()->geometry();
        const QRect exit = dlg->ExitButton()->geometry();
        const QRect pane = dlg->MonitorPane()->geometry();
        const QRect log = dlg->Log()->geometry();

        const QSize smallest = dlg->minimumSize();
        constexpr double kScale = 1.5;
        constexpr int kTitleBar = 32;  // logical pixels of a window manager's frame, generously
        QVERIFY2(
            smallest.width() * kScale <= 1366 && (smallest.height() + kTitleBar) * kScale <= 768,
            qPrintable(QString("%1x%2").arg(smallest.width()).arg(smallest.height())));

        for (const QSize size : {opened + QSize(300, 200), smallest}) {
            dlg->resize(size);
            QTRY_COMPARE(dlg->size(), size);
            QCOMPARE(dlg->FileList()->geometry(), list);
            QCOMPARE(dlg->DownloadButton()->geometry(), download);
            QCOMPARE(dlg->ExitButton()->geometry(), exit);
            const QRect paneNow = dlg->MonitorPane()->geometry();
            const QRect logNow = dlg->Log()->geometry();
            QCOMPARE(paneNow.topLeft(), pane.topLeft());
            QCOMPARE(paneNow.width() - pane.width(), size.width() - opened.width());
            QCOMPARE(paneNow.height() - pane.height(), size.height() - opened.height());
            QCOMPARE(logNow.height() - log.height(), size.height() - opened.height());
            QVERIFY(logNow.height() > 0);
            QVERIFY(paneNow.right() < size.width() && logNow.bottom() < size.height());
        }
    }

    // The box of a port that cannot be opened tells a port that is not there from one that is
    // busy: only the busy one is "probably occupied".
    void openBoxTellsMissingFromBusy_data() {
        QTest::addColumn<bool>("missing");
        QTest::newRow("no such port") << true;
        QTest::newRow("held by another program") << false;
    }

    void openBoxTellsMissingFromBusy() {
        QFETCH(bool, missing);
        WorkDir dir;
        dir.Write("a.hex", HexFile(0, {0x12}));
        PseudoTerminal line;
        QVERIFY(!line.Slave().empty());
        CSerialPort holder;  // another program's hold on the line
        std::string port = "/dev/z417_no_such_port";
        if (!missing) {
            QVERIFY(holder.Open(line.Slave()).Ok());
            port = line.Slave();
        }
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        dlg->SetLinkSettings({9600, port, 2});
        Select(*dlg, "a");
        dlg->DownloadButton()->click();
        QVERIFY(WaitForDownloadEnd(*dlg));
        QCOMPARE(boxes.boxes.size(), std::size_t{1});
        const std::string expected =
            missing ? "Cannot open Communication Port.\nThere is no port " + port +
                          " on this computer. Choose the board's port in Setup."
                    : std::string(
                          "Cannot open Communication Port.\nPort probably occupied. "
                          "Watch out for other applications.");
        QCOMPARE(boxes.boxes[0].text, expected);
        // The log tells what the box said.
        const QString log = dlg->Log()->toPlainText();
        const QString firstLine = QString::fromStdString(expected.substr(0, expected.find('\n')));
        QVERIFY2(log.contains(missing ? "There is no port" : "Port probably occupied"),
                 qPrintable(log));
        QVERIFY(log.contains(firstLine));
    }

    // A new download's bar starts from nothing done, not from where the last one ended.
    void barStartsFromNothing() {
        WorkDir dir;
        dir.Write("a.hex", HexFile(0, {0x12}));
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        FakeSerialPort port;
        DownloadGate gate;
        bool holdNext = false;
        port.onWrite = [&](const std::vector<std::uint8_t>& bytes) {
            if (holdNext && bytes == std::vector<std::uint8_t>{0x80}) {
                gate.Hold();  // the second download's sync byte: no step of its scan yet
            }
            port.replies.push_back(0x55);
        };
        dlg->UseSerialPort(port);
        Select(*dlg, "a");
        dlg->DownloadButton()->click();
        QVERIFY(WaitForDownloadEnd(*dlg));
        QCOMPARE(dlg->Progress()->value(), dlg->Progress()->maximum());
        holdNext = true;
        dlg->DownloadButton()->click();
        const bool held = gate.WaitUntilHeld();
        const int shown = dlg->Progress()->value();
        const bool visible = dlg->Progress()->isVisibleTo(dlg.get());
        gate.Release();
        QVERIFY(held);
        QVERIFY(visible);
        QCOMPARE(shown, 0);
        QVERIFY(WaitForDownloadEnd(*dlg));
    }

    // The log's time is the download's own, not the time its boxes stayed open: a port's box
    // left open for 1.5 s does not make the entry say 1.5 s.
    void logTimeLeavesOutTheBoxes() {
        RefusedLineWindow window;
        QVERIFY(window.Ready());
        CLoaderDlg* dlg = window.dlg.get();
        constexpr int kOpenMs = 1500;
        dlg->SetPromptPresenter([](QWidget*, const WindowPrompt&, PromptReply reply) -> QWidget* {
            QTimer::singleShot(kOpenMs, [reply] { reply(true); });
            return nullptr;
        });
        dlg->DownloadButton()->click();
        QVERIFY(WaitForDownloadEnd(*dlg, 20000));
        const QString log = dlg->Log()->toPlainText();
        const QRegularExpressionMatch seconds =
            QRegularExpression(" received in ([0-9.]+) s").match(log);
        QVERIFY2(seconds.hasMatch(), qPrintable(log));
        // Two boxes were open for kOpenMs each; the download itself is far shorter.
        QVERIFY2(seconds.captured(1).toDouble() < kOpenMs / 1000.0, qPrintable(log));
    }

    // Download's Alt letter starts the download as a click does: it is under way as soon as
    // the key has been handled, with no press animation before it.
    void altLetterDownloadsAtOnce() {
        WorkDir dir;
        dir.Write("a.hex", HexFile(0, {0x12}));
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        FakeSerialPort port;
        port.onWrite = [&port](const std::vector<std::uint8_t>&) { port.replies.push_back(0x55); };
        dlg->UseSerialPort(port);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        Select(*dlg, "a");
        QTest::keyClick(dlg->FileList(), Qt::Key_D, Qt::AltModifier);
        QVERIFY(dlg->Downloading());
        QVERIFY(WaitForDownloadEnd(*dlg));
        QCOMPARE(port.openCount, 1);
        QVERIFY(boxes.boxes.empty());
    }

    // The list taking the focus makes no entry selected: Tab, Tab, Space sends nothing.
    void focusAloneChoosesNoFile() {
        WorkDir dir;
        dir.Write("a.hex", HexFile(0, {0x12}));
        dir.Write("b.hex", HexFile(0, {0x34}));
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        FakeSerialPort port;
        port.onWrite = [&port](const std::vector<std::uint8_t>&) { port.replies.push_back(0x55); };
        dlg->UseSerialPort(port);
        dlg->show();
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dlg->ExitButton()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dlg->FileList()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);

        QCOMPARE(port.openCount, 0);
        QVERIFY(g_downloadPath.empty());
        QCOMPARE(dlg->Description(), kIntro);
        QVERIFY(dlg->FileList()->selectedItems().isEmpty());

        // Choosing an entry with the keyboard is a selection change.
        dlg->show();
        dlg->FileList()->setFocus();
        QTest::keyClick(dlg->FileList(), Qt::Key_Down);
        QCOMPARE(dlg->FileList()->selectedItems().size(), 1);
        QCOMPARE(
            g_downloadPath,
            dir.HexDir() + dlg->FileList()->selectedItems().front()->text().toStdString() + ".hex");
        QVERIFY(dlg->DownloadButton()->isEnabled());
    }

    // A file with problems is read and asked about before the port is opened: one question
    // owned by the window lists them. No ends the download without touching the board (no open,
    // no reset, no sync byte), Yes sends what was read.
    void fileWithProblemsAsksFirst_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("listed");
        const QByteArray damaged = ":0100000012ED\n:0100010034CB\n";
        const QByteArray upper = ":020000040001F9\n:0100000012ED\n:01204000AAF5\n:00000001FF\n";
        const QStringList damagedLines = {"'a' has problems", "line 2 (wrong checksum)",
                                          "no end record", "Send the rest anyway?"};
        QTest::newRow("bad line and no end record, No") << damaged << false << damagedLines;
        QTest::newRow("bad line and no end record, Yes") << damaged << true << damagedLines;
        QTest::newRow("upper address and data never sent, No")
            << upper << false
            << QStringList{"2 data records after line 1 set an upper address",
                           "data meant above FFFF", "data that a download never sends: 2040-2040"};
        QTest::newRow("whole file: no question") << HexFile(0, {0x12}) << false << QStringList{};
        // S-records without their end: the question names the format it was read as.
        QTest::newRow("S-records without their end, No")
            << QByteArray("S1050000A556FF\n") << false << QStringList{"Send the rest anyway?"};
    }

    void fileWithProblemsAsksFirst() {
        QFETCH(QByteArray, file);
        QFETCH(bool, answer);
        QFETCH(QStringList, listed);
        WorkDir dir;
        dir.Write("a.hex", file);
        BoxRecorder boxes;
        boxes.answer = answer;
        auto dlg = OpenWindow(boxes);
        FakeSerialPort port;
        port.onWrite = [&port](const std::vector<std::uint8_t>&) { port.replies.push_back(0x55); };
        bool barShownAtQuestion = true;
        int opensAtQuestion = -1;
        boxes.onQuestion = [&](const RecordedBox&) {
            barShownAtQuestion = dlg->Progress()->isVisibleTo(dlg.get());
            opensAtQuestion = port.openCount;  // the download waits for the answer
        };
        dlg->UseSerialPort(port);
        SetDestination(*dlg, 2);
        Select(*dlg, "a");
        const std::string path = g_downloadPath;
        dlg->DownloadButton()->click();
        QVERIFY(WaitForDownloadEnd(*dlg));

        QVERIFY(boxes.boxes.empty());
        QCOMPARE(port.openCount, answer || listed.isEmpty() ? 1 : 0);
        QVERIFY(!port.isOpen);
        QVERIFY(dlg->Progress()->isHidden());
        QCOMPARE(g_downloadPath, path);
        if (listed.isEmpty()) {
            QVERIFY(boxes.questions.empty());
            QCOMPARE(port.written.size(), std::size_t{4});
            return;
        }
        QCOMPARE(boxes.questions.size(), std::size_t{1});
        QVERIFY(boxes.questions[0].owned);
        QCOMPARE(boxes.questions[0].caption,
                 std::string(file.startsWith('S') ? "Damaged S-Record File" : "Damaged HEX File"));
        QVERIFY(!barShownAtQuestion);
        QCOMPARE(opensAtQuestion, 0);  // the port is opened only once the user has said Yes
        for (const QString& part : listed) {
            QVERIFY2(boxes.questions[0].text.find(part.toStdString()) != std::string::npos,
                     boxes.questions[0].text.c_str());
        }
        if (answer) {
            QVERIFY(port.written.size() > 1);
            QCOMPARE(port.written.back(), (std::vector<std::uint8_t>{0, 2, 0, 0, 0, 0, 0, 2}));
        } else {
            QVERIFY(port.written.empty());  // not even the sync byte
            // The log says the file was refused, not merely that there was none.
            const QString log = dlg->Log()->toPlainText();
            QVERIFY2(log.contains("not sent: the user answered No to the question about the file"),
                     qPrintable(log));
        }
    }

    // The desktop's question: warning icon, Yes and No, No taken by Enter.
    void questionBoxDefaultsToNo() {
        WorkDir dir;
        dir.Write("a.hex", ":00000001FF\n");
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget* parent = nullptr;
        OnNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box != nullptr);
            icon = box->icon();
            parent = box->parentWidget();
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
            QVERIFY(box->button(QMessageBox::Yes) != nullptr);
            QTest::keyClick(box, Qt::Key_Return);
        });
        std::optional<bool> answer;
        ShowPrompt(dlg.get(),
                   {WindowPrompt::Kind::kQuestion,
                    "Send the rest anyway?",
                    "Damaged HEX File",
                    MessageIcon::kWarning,
                    MessageOwner::kMainWindow,
                    {}},
                   [&answer](bool yes) { answer = yes; });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 5000);
        QVERIFY(!*answer);
        QCOMPARE(icon, QMessageBox::Warning);
        QCOMPARE(parent, static_cast<QWidget*>(dlg.get()));
    }

    // The window's boxes can offer the system's reason behind a failure as their details.
    void boxDetails() {
        WorkDir dir;
        dir.Write("a.hex", ":00000001FF\n");
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        const std::string reason = "/dev/ttyUSB0: No such file or directory";
        dlg->MessageBox("Cannot open Communication Port.", "Error", MessageIcon::kError,
                        MessageOwner::kMainWindow, reason);
        dlg->MessageBox("plain", "Error", MessageIcon::kError, MessageOwner::kMainWindow);
        QCOMPARE(boxes.boxes.size(), std::size_t{2});
        QCOMPARE(boxes.boxes[0].details, reason);
        QVERIFY(boxes.boxes[1].details.empty());

        dlg->show();
        auto ownedDetails = [&dlg](const std::string& details) {
            QString seen = QStringLiteral("<no box>");
            QTimer look;
            QObject::connect(&look, &QTimer::timeout, [&seen, &look] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    auto* box = qobject_cast<QMessageBox*>(widget);
                    if (box != nullptr && box->isVisible()) {
                        look.stop();
                        seen = box->detailedText();
                        box->button(QMessageBox::Ok)->click();
                        return;
                    }
                }
            });
            look.start(10);
            bool closed = false;
            ShowPrompt(dlg.get(),
                       {WindowPrompt::Kind::kMessage, "Cannot open Communication Port.", "Error",
                        MessageIcon::kError, MessageOwner::kMainWindow, details},
                       [&closed](bool) { closed = true; });
            static_cast<void>(QTest::qWaitFor([&closed] { return closed; }, 5000));
            return seen;
        };
        QCOMPARE(ownedDetails(reason), QString::fromStdString(reason));
        QCOMPARE(ownedDetails(""), QString());
    }

    // The order of boxes, bar and close that the download keeps while it runs on its own
    // thread: the message first, while the bar shows; after a failed block the port closes
    // before the bar hides, in the clean-up of the steps before the scan the bar hides first,
    // after success the port closes first; the port's own box comes while it holds the device.
    void barBoxesAndCloseInOrder_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QStringList>("seen");
        QTest::newRow("the port refuses its settings")
            << "configure"
            << QStringList{"bar shown",  "SetCommState Error, bar shown",
                           "close",      "Cannot Configure Communication Port, bar shown",
                           "bar hidden", "close again"};
        QTest::newRow("no answer to the sync byte")
            << "silent"
            << QStringList{"bar shown",
                           "Timeout on getting Response. Please press reset on hardware \nand "
                           "ensure that you have connected the hardware. Check setup., bar shown",
                           "bar hidden", "close"};
        QTest::newRow("a block not accepted")
            << "block"
            << QStringList{"bar shown", "Data trasmission failed., bar shown", "close",
                           "bar hidden"};
        QTest::newRow("success") << "success" << QStringList{"bar shown", "close", "bar hidden"};
    }

    void barBoxesAndCloseInOrder() {
        QFETCH(QString, ending);
        QFETCH(QStringList, seen);
        WorkDir dir;
        dir.Write("a.hex", HexFile(0, {0x12}));
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        SeenOrder order;
        OrderedPort port(order);
        port.failConfigure = ending == "configure";
        port.onWrite = [&](const std::vector<std::uint8_t>& bytes) {
            const bool sync = bytes.size() == 1;
            if (ending == "success" || (ending == "block" && sync)) {
                port.replies.push_back(0x55);
            }
        };
        dlg->UseSerialPort(port);
        SetDestination(*dlg, 2);
        dlg->Progress()->installEventFilter(&order);
        boxes.onBox = [&](const RecordedBox& box) {
            order.Add(box.text + (dlg->Progress()->isVisible() ? ", bar shown" : ", bar hidden"));
        };
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        Select(*dlg, "a");
        dlg->DownloadButton()->click();
        QVERIFY(WaitForDownloadEnd(*dlg));
        dlg->Progress()->removeEventFilter(&order);

        QStringList events;
        for (const std::string& event : order.Events()) {
            events << QString::fromStdString(event);
        }
        QCOMPARE(events, seen);
    }

    // While a download runs the bar shows the percent done and the label beside it the time
    // left, once the download has run long enough for an estimate; both go when it ends. The
    // download is held at its first block for longer than that, then at the second run's
    // header, where the bar stands at 1000 of 8448.
    void barShowsPercentAndTimeLeft() {
        WorkDir dir;
        QByteArray file = HexFile(0, {0x12});
        file.chop(static_cast<qsizetype>(std::strlen(":00000001FF\n")));
        dir.Write("a.hex", file + HexFile(0x1000, {0x34}));
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        FakeSerialPort port;
        DownloadGate first;
        DownloadGate second;
        port.onWrite = [&](const std::vector<std::uint8_t>& bytes) {
            // The headers of the runs (a length follows them; the final header has none).
            if (bytes.size() == kHeaderLength && bytes[kHeaderLengthOffset] != 0) {
                (HeaderAddress(bytes.data()) == 0 ? first : second).Hold();
            }
            port.replies.push_back(0x55);
        };
        dlg->UseSerialPort(port);
        SetDestination(*dlg, 2);
        auto* timeLeft = dlg->findChild<QLabel*>(QStringLiteral("timeLeft"));
        QVERIFY(timeLeft != nullptr);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        Select(*dlg, "a");
        dlg->DownloadButton()->click();

        const bool heldFirst = first.WaitUntilHeld();
        const QString earlyText = timeLeft->text();
        QTest::qWait(static_cast<int>(CTimeLeft::kFirstEstimateSeconds * 1000) + 100);
        first.Release();
        const bool heldSecond = second.WaitUntilHeld();
        const bool barThere =
            QTest::qWaitFor([&] { return dlg->Progress()->value() == 0x1000; }, 5000);
        const QString percent = dlg->Progress()->text();
        const QString left = timeLeft->text();
        const bool labelShown = timeLeft->isVisible();
        second.Release();
        QVERIFY(heldFirst);
        QVERIFY(heldSecond);
        QVERIFY(barThere);
        QVERIFY(WaitForDownloadEnd(*dlg));

        QCOMPARE(earlyText, QString());  // too early to tell
        QCOMPARE(percent, QStringLiteral("%1%").arg(0x1000 * 100 / kProgressTop));
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]+ s left$")).match(left).hasMatch(),
                 qPrintable(left));
        QVERIFY(labelShown);
        QVERIFY(!dlg->Progress()->isVisible());
        QCOMPARE(timeLeft->text(), QString());
    }

    void boxesAndTheirOwners() {
        WorkDir dir;
        dir.Write("a.hex", ":00000001FF\n");
        BoxRecorder boxes;
        auto dlg = OpenWindow(boxes);
        // An empty caption is the application's name.
        dlg->MessageBox("text", "", MessageIcon::kWarning, MessageOwner::kMainWindow);
        QCOMPARE(boxes.boxes.at(0).caption, QCoreApplication::applicationName().toStdString());

        dlg->show();
        struct Seen {
            bool found = false;
            bool modal = false;
            QWidget* parent = nullptr;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
        };
        auto showAndLook = [](QWidget* owner, MessageIcon icon) {
            Seen seen;
            QTimer look;
            QObject::connect(&look, &QTimer::timeout, [&seen, &look] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    auto* box = qobject_cast<QMessageBox*>(widget);
                    if (box != nullptr && box->isVisible()) {
                        look.stop();
                        seen = {true, QApplication::activeModalWidget() == box, box->parentWidget(),
                                box->icon()};
                        box->button(QMessageBox::Ok)->click();
                        return;
                    }
                }
            });
            look.start(10);
            bool closed = false;
            ShowPrompt(owner,
                       {WindowPrompt::Kind::kMessage,
                        "text",
                        "caption",
                        icon,
                        owner != nullptr ? MessageOwner::kMainWindow : MessageOwner::kNone,
                        {}},
                       [&closed](bool) { closed = true; });
            static_cast<void>(QTest::qWaitFor([&closed] { return closed; }, 5000));
            return seen;
        };
        const Seen owned = showAndLook(dlg.get(), MessageIcon::kError);
        QVERIFY(owned.found);
        QVERIFY(owned.modal);
        QCOMPARE(owned.parent, dlg.get());
        QCOMPARE(owned.icon, QMessageBox::Critical);
        const Seen ownerless = showAndLook(nullptr, MessageIcon::kWarning);
        QVERIFY(ownerless.found);
        QVERIFY(!ownerless.modal);  // the window keeps taking input
        QCOMPARE(ownerless.parent, nullptr);
        QCOMPARE(ownerless.icon, QMessageBox::Warning);
    }
};

Z417_UI_SUITE(MainWindowTest);

#include "main_window_test.moc"
