// One whole download from the window to the simulated board over a pseudo-terminal: the bytes
// that reach the board (the dialogue, with a block again where a reply came late) and the
// positions the progress bar passes; and boards that answer late or refuse, each download ending
// as the board decided.

#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <thread>
#include <vector>

#include "support/dialogue_match.h"
#include "support/late_reply_cases.h"
#include "ui/loader_dlg.h"
#include "ui_test_support.h"

class SimDownloadTest : public QObject {
    Q_OBJECT

private slots:
    void init() { ResetGlobals(); }

    void downloadToSimulatedBoard() {
        WorkDir dir;
        dir.Write("one.hex", HexFile(0x0000, {0x12}));
        const QString capture = QDir(dir.Path()).filePath("capture.bin");

        QProcess sim;
        const QByteArray device = StartBoard(
            sim, {"--capture", capture, "--once", "--idle-timeout", "20", "--baud", "19200"});
        QVERIFY2(device.startsWith('/'), device.constData());

        CLoaderDlg dlg;
        std::vector<int> positionsGiven;  // on the download's thread, read once it has ended
        dlg.SetProgressTap([&positionsGiven](int position) { positionsGiven.push_back(position); });
        BoxRecorder boxes;
        boxes.Attach(dlg);
        dlg.OnInitDialog();
        dlg.SetLinkSettings({19200, device.toStdString(), 2});
        dlg.FileList()->setCurrentRow(0);
        dlg.show();

        // The window keeps handling its other events while the download runs.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(5);
        dlg.DownloadButton()->click();
        QVERIFY(WaitForDownloadEnd(dlg, 10000));
        ticker.stop();

        // The window handled its events while the download ran, the simulated board's end among
        // them when it came first.
        QVERIFY(sim.state() == QProcess::NotRunning || sim.waitForFinished(10000));
        QVERIFY(boxes.boxes.empty());
        QVERIFY(dlg.Progress()->isHidden());
        QVERIFY(!dlg.SerialPort().IsOpen());
        QVERIFY(ticks > 0);

        // Sync byte, header and data block for address 0, final header for SRAM.
        QByteArray expected = QByteArray::fromHex(
            "80"
            "0000000043000043"
            "024012");
        expected += QByteArray(63, '\xFF');
        expected += QByteArray::fromHex(
            "AF"
            "0002000000000002");
        QFile captured(capture);
        QVERIFY(captured.open(QIODevice::ReadOnly));
        const QByteArray wire = captured.readAll();
        // A block may go again when its reply comes late on a busy machine; nothing else.
        const DialogueMatch match(DialogueMatch::Bytes(wire.begin(), wire.end()),
                                  DialogueMatch::Bytes(expected.begin(), expected.end()));
        QVERIFY2(match.Problem().empty(), match.Problem().c_str());

        // Address 0 starts a run, so the scan goes on at 64; then the final header's 8448.
        std::vector<int> positions{0};
        for (int a = 64; a < 8192; ++a) {
            positions.push_back(a);
        }
        positions.push_back(8448);
        QCOMPARE(positionsGiven, positions);
    }

    // The window's reset command fails: its box with the reason, and nothing on the wire.
    void failedResetSendsNothing() {
        WorkDir dir;
        dir.Write("one.hex", HexFile(0x0000, {0x12}));
        const QString capture = QDir(dir.Path()).filePath("capture.bin");
        QProcess sim;
        const QByteArray device = StartBoard(sim, {"--capture", capture, "--idle-timeout", "20"});
        QVERIFY2(device.startsWith('/'), device.constData());

        CLoaderDlg dlg;
        BoxRecorder boxes;
        boxes.Attach(dlg);
        dlg.OnInitDialog();
        dlg.SetLinkSettings({9600, device.toStdString(), 2});
        ResetChoice reset;
        reset.command = "exit 4";
        dlg.SetReset(reset);
        dlg.FileList()->setCurrentRow(0);
        dlg.show();
        dlg.DownloadButton()->click();
        QVERIFY(WaitForDownloadEnd(dlg, 10000));
        sim.terminate();
        QVERIFY(sim.waitForFinished(10000));

        QCOMPARE(boxes.boxes.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(boxes.boxes[0].text),
                 QStringLiteral("Cannot reset the board."));
        QCOMPARE(QString::fromStdString(boxes.boxes[0].details),
                 QStringLiteral("the reset command 'exit 4' exited with status 4; nothing was "
                                "sent."));
        QVERIFY(!dlg.SerialPort().IsOpen());
        QFile captured(capture);
        QVERIFY(!captured.exists() || captured.size() == 0);
    }
    // A board that answers late or refuses: the window ends a refused download with its failure
    // box and the reason, and loads a board that is only slow, while its download's thread, not
    // the window's, waits for the replies.
    void lateRepliesEndAsTheBoardDecided_data() {
        QTest::addColumn<int>("row");
        const std::vector<std::string> chosen = {"--late-first-copies 150 --refuse-final",
                                                 "--late-reply 1:250 --refuse-block 4",
                                                 "--late-replies 120", "--late-reply 3:300"};
        const std::vector<latereplies::Case>& cases = latereplies::Cases();
        std::size_t found = 0;
        for (const std::string& name : chosen) {
            for (std::size_t i = 0; i < cases.size(); ++i) {
                if (latereplies::Name(cases[i]) == name) {
                    QTest::newRow(name.c_str()) << static_cast<int>(i);
                    ++found;
                }
            }
        }
        QCOMPARE(found, chosen.size());
    }

    void lateRepliesEndAsTheBoardDecided() {
        QFETCH(int, row);
        const latereplies::Case& c = latereplies::Cases()[static_cast<std::size_t>(row)];
        WorkDir dir;
        QByteArray hex = HexFile(0x0000, {0x12});
        hex.chop(QByteArrayLiteral(":00000001FF\n").size());
        hex += HexFile(0x0040, {0x34});
        dir.Write("two.hex", hex);
        const QString ram = QDir(dir.Path()).filePath("ram.bin");

        QProcess sim;
        // Not --once: the board stays until the test has read what it holds, so a reply it gives
        // late to the final header is still on the line when the download reads it.
        QStringList options = {"--ram", ram, "--idle-timeout", "20", "--baud", "115200"};
        for (const std::string& fault : c.faults) {
            options << QString::fromStdString(fault);
        }
        const QByteArray device = StartBoard(sim, options);
        QVERIFY2(device.startsWith('/'), device.constData());

        CLoaderDlg dlg;
        std::vector<std::thread::id> tapThreads;  // on the download's thread, read once it ended
        dlg.SetProgressTap([&tapThreads](int) {
            if (tapThreads.empty()) {
                tapThreads.push_back(std::this_thread::get_id());
            }
        });
        BoxRecorder boxes;
        boxes.Attach(dlg);
        dlg.OnInitDialog();
        dlg.SetLinkSettings({115200, device.toStdString(), 2});
        dlg.FileList()->setCurrentRow(0);
        dlg.show();

        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(5);
        QTest::mouseClick(dlg.DownloadButton(), Qt::LeftButton);
        // Generous: the refused block's resends are many replies' waits on a loaded machine.
        QVERIFY(WaitForDownloadEnd(dlg, 90000));
        ticker.stop();
        QVERIFY(ticks > 0);
        QCOMPARE(tapThreads.size(), std::size_t{1});
        QVERIFY(tapThreads[0] != std::this_thread::get_id());
        QVERIFY(!dlg.SerialPort().IsOpen());

        const QString log = dlg.Log()->toPlainText();
        if (c.accepted) {
            QVERIFY2(boxes.boxes.empty(),
                     boxes.boxes.empty()
                         ? ""
                         : (boxes.boxes[0].text + " " + boxes.boxes[0].details).c_str());
            QVERIFY2(log.contains("success: "), qPrintable(log));
            // What the board holds backs the success: both runs were taken. The board's line on
            // the download comes once it has written its memory.
            QElapsedTimer wait;
            wait.start();
            while (!sim.canReadLine() && wait.elapsed() < 10000) {
                sim.waitForReadyRead(100);
            }
            QVERIFY(!sim.readLine().isEmpty());
            QFile memory(ram);
            QVERIFY(memory.open(QIODevice::ReadOnly));
            const QByteArray bytes = memory.readAll();
            QCOMPARE(bytes.size(), 65536);
            QCOMPARE(static_cast<unsigned char>(bytes[0x0000]), 0x12u);
            QCOMPARE(static_cast<unsigned char>(bytes[0x0040]), 0x34u);
        } else {
            QCOMPARE(boxes.boxes.size(), std::size_t{1});
            QCOMPARE(QString::fromStdString(boxes.boxes[0].text),
                     QStringLiteral("Data trasmission failed."));
            QVERIFY2(boxes.boxes[0].details.find(c.reason) != std::string::npos,
                     boxes.boxes[0].details.c_str());
            QVERIFY2(log.contains("block-failed: ") && log.contains(c.reason), qPrintable(log));
            QVERIFY2(!log.contains("success: "), qPrintable(log));
        }
        sim.terminate();
        QVERIFY(sim.waitForFinished(10000));
    }
};

Z417_UI_SUITE(SimDownloadTest);

#include "sim_download_test.moc"
