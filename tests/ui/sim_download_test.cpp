// One whole download from the window to the simulated board over a pseudo-terminal: the bytes
// that reach the board (the dialogue, with a block again where a reply came late) and the
// positions the progress bar passes.

#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <vector>

#include "support/dialogue_match.h"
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
        sim.start(QStringLiteral(Z417_SIM_PATH),
                  {"--capture", capture, "--once", "--idle-timeout", "20", "--baud", "19200"});
        QVERIFY(sim.waitForStarted(5000));
        QElapsedTimer wait;
        wait.start();
        while (!sim.canReadLine() && wait.elapsed() < 5000) {
            sim.waitForReadyRead(100);
        }
        const QByteArray device = sim.readLine().trimmed();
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
        sim.start(QStringLiteral(Z417_SIM_PATH), {"--capture", capture, "--idle-timeout", "20"});
        QVERIFY(sim.waitForStarted(5000));
        QElapsedTimer wait;
        wait.start();
        while (!sim.canReadLine() && wait.elapsed() < 5000) {
            sim.waitForReadyRead(100);
        }
        const QByteArray device = sim.readLine().trimmed();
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
};

Z417_UI_SUITE(SimDownloadTest);

#include "sim_download_test.moc"
