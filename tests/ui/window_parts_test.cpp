// The window's newer parts, each on its own: the command line of the program, the time left
// beside the bar, the log's entries, the memory map's cells, and the watch that tells a
// rewritten program file from one still being written.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "download/download_plan.h"
#include "download/hex_image.h"
#include "download/protocol.h"
#include "ui/app_resources.h"
#include "ui/armed_file_watch.h"
#include "ui/download_log.h"
#include "ui/memory_map_view.h"
#include "ui/start_request.h"
#include "ui/time_left.h"
#include "ui_test_support.h"

namespace {

using Cell = CMemoryMapView::Cell;

QStringList Lines(const std::string& text) {
    return QString::fromStdString(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

class WindowPartsTest : public QObject {
    Q_OBJECT

private slots:
    void startRequest_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("fromDesktop");
        QTest::addColumn<QString>("folder");  // relative to the work folder: "" none, "." itself
        QTest::addColumn<QString>("file");    // likewise
        QTest::addColumn<QString>("error");   // a part of the error text, "" for none

        QTest::newRow("nothing") << QStringList{} << false << ""
                                 << ""
                                 << "";
        QTest::newRow("desktop alone") << QStringList{"--from-desktop"} << true << ""
                                       << ""
                                       << "";
        QTest::newRow("folder") << QStringList{"sub"} << false << "sub/"
                                << ""
                                << "";
        QTest::newRow("folder with slash, from the desktop")
            << QStringList{"--from-desktop", "sub/"} << true << "sub/"
            << ""
            << "";
        QTest::newRow("file") << QStringList{"sub/prog.hex"} << false << "sub/"
                              << "sub/prog.hex"
                              << "";
        QTest::newRow("file with dots in the path")
            << QStringList{"./sub/../sub/prog.hex"} << false << "sub/"
            << "sub/prog.hex"
            << "";
        QTest::newRow("file after --") << QStringList{"--", "-odd.hex"} << false << "."
                                       << "-odd.hex"
                                       << "";
        QTest::newRow("missing") << QStringList{"nowhere.hex"} << false << ""
                                 << ""
                                 << "'nowhere.hex': no such file or folder";
        QTest::newRow("unknown option") << QStringList{"--monitor"} << false << ""
                                        << ""
                                        << "unknown option '--monitor'";
        QTest::newRow("two paths") << QStringList{"sub", "sub/prog.hex"} << false << ""
                                   << ""
                                   << "not 2";
    }

    void startRequest() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, fromDesktop);
        QFETCH(QString, folder);
        QFETCH(QString, file);
        QFETCH(QString, error);
        WorkDir dir;
        QVERIFY(QDir(dir.Path()).mkdir("sub"));
        dir.Write("sub/prog.hex", ":00000001FF\n");
        dir.Write("-odd.hex", ":00000001FF\n");
        std::vector<std::string> args;
        for (const QString& argument : arguments) {
            args.push_back(argument.toStdString());
        }
        const std::string work = QDir(dir.Path()).canonicalPath().toStdString();
        const CStartRequest request = CStartRequest::Parse(args, work);
        QCOMPARE(request.fromDesktop, fromDesktop);
        if (!error.isEmpty()) {
            QVERIFY2(QString::fromStdString(request.error).contains(error), request.error.c_str());
            return;
        }
        QVERIFY2(request.error.empty(), request.error.c_str());
        const std::string base = work + "/";
        QCOMPARE(request.file, file.isEmpty() ? std::string() : base + file.toStdString());
        // A file shows its own folder.
        const std::string expectedFolder = folder.isEmpty() ? std::string()
                                           : folder == "."  ? base
                                                            : base + folder.toStdString();
        QCOMPARE(request.folder, expectedFolder);
    }

    void timeLeft_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing yet") << 0 << 5000 << "";
        QTest::newRow("too early to tell") << 4224 << 500 << "";
        QTest::newRow("half way") << 4224 << 10000 << "10 s left";
        QTest::newRow("a quarter, minutes") << 2112 << 30000 << "1:30 left";
        QTest::newRow("fractions round up") << 8000 << 10000 << "1 s left";
        QTest::newRow("at the top") << 8448 << 10000 << "0 s left";
    }

    void timeLeft() {
        QFETCH(int, position);
        QFETCH(int, elapsedMs);
        QFETCH(QString, shown);
        CTimeLeft left;
        const CTimeLeft::Clock::time_point start{};
        left.Start(start);
        QCOMPARE(QString::fromStdString(
                     left.At(position, kProgressTop, start + std::chrono::milliseconds(elapsedMs))),
                 shown);
    }

    // One entry per download: what went where, how it ended and why, and what the reader said.
    void logEntry_data() {
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QStringList>("lines");  // the entry's lines after the first
        QTest::newRow("success with data never sent")
            << true
            << QStringList{"  success: 83 bytes sent, 3 bytes received in 1.5 s",
                           "  file: /work/fade.hex",
                           "  reset: dtr pulse 100 ms (assert)",
                           "  Loaded 1 bytes between: 0000 to 0000",
                           "  problem: no end record",
                           "  warning: 100 bytes of the file not sent; data that a download never "
                           "sends: 2040-24EB"};
        QTest::newRow("port failure with its reason")
            << false
            << QStringList{"  open-failed: 0 bytes sent, 0 bytes received in 1.5 s",
                           "  Cannot open Communication Port. Port probably occupied.",
                           "  The port is held by another program.", "  file: /work/fade.hex"};
    }

    void logEntry() {
        QFETCH(bool, succeeded);
        QFETCH(QStringList, lines);
        DownloadRecord record;
        record.path = "/work/fade.hex";
        record.port = "COM1";
        record.baudRate = 9600;
        record.destination = kSramDestination;
        record.seconds = 1.5;
        record.outcome.devicePath = "/dev/ttyS0";
        if (succeeded) {
            record.outcome.bytesSent = 83;
            record.outcome.bytesReceived = 3;
            record.readerText = "   Loaded 1 bytes between: 0000 to 0000\n";
            record.problems = {"no end record"};
            record.unsent = {{0x2040, 0x24EB, 100}};
            // The reset the download made is named; none is not.
            record.outcome.reset.line = ResetChoice::Line::kDtr;
        } else {
            record.outcome.end = TransferEnd::kOpenFailed;
            record.messages.box =
                MessageSpec{"Cannot open Communication Port.\nPort probably occupied.", "Error",
                            MessageIcon::kError, MessageOwner::kMainWindow};
            record.messages.reason = "The port is held by another program.";
        }
        const QStringList entry = Lines(CDownloadLog::Format(record));
        QVERIFY(!entry.isEmpty());
        QVERIFY2(entry.front().endsWith("] fade to SRAM over COM1 (/dev/ttyS0) at 9600 baud"),
                 qPrintable(entry.front()));
        QCOMPARE(entry.mid(1), lines);

        CDownloadLog log;
        log.Append(record);
        log.Append(record);
        QCOMPARE(log.toPlainText().count("fade to SRAM"), 2);
    }

    // The upper strip's cells are the download's runs: a run from 1FFF carries the bytes up to
    // 203E, and data beyond it is never sent.
    void memoryMapCells() {
        auto image = std::make_unique<CHexImage>();
        image->m_memory[0x0000] = 0x12;
        image->m_memory[0x0130] = 0x30;  // its run 0130-016F reaches into the next cell
        image->m_memory[0x1FFF] = 0x34;
        image->m_memory[0x2010] = 0x56;  // inside the run from 1FFF
        image->m_memory[0x2050] = 0x78;  // beyond every run
        image->m_memory[0x8000] = 0x9A;
        const CDownloadPlan plan = CDownloadPlan::Make(*image, kSramDestination, kBlockSize);
        const std::vector<Cell> scan =
            CMemoryMapView::Cells(*image, plan, 0, CMemoryMapView::kScanCells, 64);
        QCOMPARE(scan.size(), std::size_t(130));
        QCOMPARE(scan[0], Cell::kSent);      // 0000-003F: the run from 0000
        QCOMPARE(scan[1], Cell::kEmpty);     // 0040-007F
        QCOMPARE(scan[4], Cell::kSent);      // 0100-013F: 0130
        QCOMPARE(scan[5], Cell::kFillSent);  // 0140-017F: the rest of 0130's run, no data
        QCOMPARE(scan[6], Cell::kEmpty);
        QCOMPARE(scan[127], Cell::kSent);       // 1FC0-1FFF: 1FFF
        QCOMPARE(scan[128], Cell::kSent);       // 2000-203F: 2010 goes with the run
        QCOMPARE(scan[129], Cell::kNeverSent);  // 2040-207F: 2050
        const std::vector<Cell> whole =
            CMemoryMapView::Cells(*image, plan, 0, CMemoryMapView::kWholeCells, 512);
        QCOMPARE(whole[0], Cell::kSent);
        QCOMPARE(whole[0x2000 / 512], Cell::kNeverSent);  // 2000-21FF holds 2050
        QCOMPARE(whole[0x8000 / 512], Cell::kNeverSent);
        QCOMPARE(whole[0x4000 / 512], Cell::kEmpty);
    }

    void memoryMapOfFile() {
        WorkDir dir;
        dir.Write("ok.hex", HexFile(0, {1, 2, 3}));
        dir.Write("damaged.hex", ":0100000012ED\n:0100010034CC\n");
        CMemoryMapView view;
        view.ShowFile(dir.HexDir() + "ok.hex", kSramDestination);
        QVERIFY(!view.HasProblems());
        QCOMPARE(view.ScanCells()[0], Cell::kSent);
        // The plan, not a record of a download: the run is still to be sent.
        QVERIFY2(view.Summary().contains("3 bytes, 1 run to send, 0 bytes never sent"),
                 qPrintable(view.Summary()));
        QVERIFY(view.toolTip().startsWith(view.Summary() + "\n"));
        view.ShowFile(dir.HexDir() + "damaged.hex", kSramDestination);
        QVERIFY(view.HasProblems());
        QCOMPARE(view.Summary(),
                 QString("Memory map: 1 byte, 1 run to send, 0 bytes never sent, 2 problems"));
        // One of each reads as one.
        dir.Write("unended.hex", ":0100000012ED\n");
        view.ShowFile(dir.HexDir() + "unended.hex", kSramDestination);
        QCOMPARE(view.Summary(),
                 QString("Memory map: 1 byte, 1 run to send, 0 bytes never sent, 1 problem"));
        // Hatched where the problems lie: a record with a bad checksum at 0100 and another at
        // 4000, data that an upper address meant elsewhere stored at 1000.
        dir.Write("placed.hex",
                  ":0100000012ED\n:0301000011223397\n:020000040001F9\n:02100000565741\n"
                  ":020000040000FA\n:0140000078FF\n:00000001FF\n");
        view.ShowFile(dir.HexDir() + "placed.hex", kSramDestination);
        auto marked = [](const std::vector<bool>& cells) {
            QList<int> at;
            for (std::size_t c = 0; c < cells.size(); ++c) {
                if (cells[c]) {
                    at << static_cast<int>(c);
                }
            }
            return at;
        };
        QCOMPARE(marked(view.ScanProblemCells()), (QList<int>{0x100 / 64, 0x1000 / 64}));
        QCOMPARE(marked(view.WholeProblemCells()),
                 (QList<int>{0x100 / 512, 0x1000 / 512, 0x4000 / 512}));
        // A record after another's checksum is never read: hatched where its byte would go.
        dir.Write("crowded.hex", ":0100000001FE:0100400002BD\n:00000001FF\n");
        view.ShowFile(dir.HexDir() + "crowded.hex", kSramDestination);
        QVERIFY(view.HasProblems());
        QCOMPARE(marked(view.ScanProblemCells()), QList<int>{0x40 / 64});
        view.ShowFile(dir.HexDir() + "ok.hex", kSramDestination);
        QCOMPARE(marked(view.WholeProblemCells()), QList<int>{});
        view.ShowFile(dir.HexDir() + "missing.hex", kSramDestination);
        QCOMPARE(view.ScanCells()[0], Cell::kEmpty);
        QVERIFY(view.Summary().contains("cannot be read"));
    }

    // The logo has no square of its own colour around it; on a dark theme its ink is the
    // window's text colour.
    void logoOnAnyTheme() {
        const QImage plain = LogoBitmap().toImage();
        QCOMPARE(plain.size(), QSize(100, 44));
        for (const QPoint corner : {QPoint(0, 0), QPoint(99, 0), QPoint(0, 43), QPoint(99, 43)}) {
            QCOMPARE(qAlpha(plain.pixel(corner)), 0);
        }
        // A point inside the "Z" of the name.
        const QPoint ink(44, 10);
        QCOMPARE(QColor(plain.pixel(ink)).rgb() & RGB_MASK, kLogoInk.rgb() & RGB_MASK);
        const QImage dark = LogoBitmap(QColor(0xee, 0xee, 0xee)).toImage();
        QCOMPARE(QColor(dark.pixel(ink)).rgb() & RGB_MASK,
                 QColor(0xee, 0xee, 0xee).rgb() & RGB_MASK);
        QCOMPARE(qAlpha(dark.pixel(0, 0)), 0);
        // The arrow keeps its own colour.
        QCOMPARE(dark.pixel(20, 5), plain.pixel(20, 5));
    }

    // A file is complete when its reader reaches its end: what a build leaves half written is not.
    void completeFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("complete");
        QTest::newRow("whole") << QByteArray(":0100000012ED\n:00000001FF\n") << true;
        QTest::newRow("no end record yet") << QByteArray(":0100000012ED\n") << false;
        QTest::newRow("cut in a record") << QByteArray(":0100000012ED\n:0000") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void completeFile() {
        QFETCH(QByteArray, content);
        QFETCH(bool, complete);
        WorkDir dir;
        dir.Write("prog.hex", content);
        QCOMPARE(CArmedFileWatch::Complete(dir.HexDir() + "prog.hex"), complete);
        QVERIFY(!CArmedFileWatch::Complete(dir.HexDir() + "missing.hex"));
    }

    // A rewrite in place and a new file renamed over the armed one are both seen, once each
    // build, and only when complete.
    void rewriteIsSeen_data() {
        QTest::addColumn<bool>("byRename");
        QTest::newRow("written in place") << false;
        QTest::newRow("renamed over it") << true;
    }

    void rewriteIsSeen() {
        QFETCH(bool, byRename);
        WorkDir dir;
        const std::string path = dir.HexDir() + "prog.hex";
        dir.Write("prog.hex", ":0100000012ED\n:00000001FF\n");
        CArmedFileWatch watch;
        QSignalSpy seen(&watch, &CArmedFileWatch::Rewritten);
        watch.Watch(path);
        // A build writes a first half, then the rest.
        auto write = [&](const QByteArray& content) {
            if (byRename) {
                dir.Write("prog.tmp", content);
                QVERIFY(std::rename((dir.HexDir() + "prog.tmp").c_str(), path.c_str()) == 0);
            } else {
                dir.Write("prog.hex", content);
            }
        };
        write(":0100000034CB\n");
        write(":0100000034CB\n:00000001FF\n");
        QVERIFY(seen.wait(5000));
        QCOMPARE(seen.count(), 1);
        // Another file of the folder changing is no rewrite of the armed one.
        dir.Write("other.hex", ":00000001FF\n");
        write(":0100000056A9\n:00000001FF\n");
        QVERIFY(seen.wait(5000));
        QCOMPARE(seen.count(), 2);
    }
};

Z417_UI_SUITE(WindowPartsTest);

#include "window_parts_test.moc"
