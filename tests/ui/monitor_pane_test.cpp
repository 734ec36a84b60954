// The monitor pane in pieces, offscreen: how the board's text is laid out, which bytes the
// keys send, and the monitor's thread on a pseudo-terminal standing in for the board's line:
// the board's bytes shown, typed bytes sent, the rate changed, the port put back as found when
// the pane leaves, and the ending when the line hangs up.

#include <termios.h>
#include <unistd.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <cstring>
#include <string>

#include "base/pseudo_terminal.h"
#include "download/transfer.h"
#include "serial/serial_port.h"
#include "session/monitor.h"
#include "ui/loader_app.h"
#include "ui/loader_dlg.h"
#include "ui/monitor_pane.h"
#include "ui/monitor_pane_send_line.h"
#include "ui/monitor_view.h"
#include "ui_test_support.h"

Q_DECLARE_METATYPE(std::string)

namespace {

constexpr int kWaitMs = 5000;  // a bound, never a pace: every wait ends as soon as its thing came

// Reads what the host sent to the pseudo-terminal until want has come or the wait is over.
std::string ReadFromHost(int master, const std::string& want) {
    std::string got;
    [[maybe_unused]] const bool came = QTest::qWaitFor(
        [&] {
            char buffer[256];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, static_cast<std::size_t>(n));
            }
            return got.find(want) != std::string::npos;
        },
        kWaitMs);
    return got;
}

void WriteToHost(int master, const std::string& bytes) {
    QCOMPARE(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A pseudo-terminal standing in for the board's line, with the port open on it and set up as a
// download at 9600 baud leaves it for the monitor.
struct DownloadedLine {
    // False when either could not be opened; the line's Error() tells why it failed.
    bool Open() {
        return line.Open() && port.Open(line.SlavePath()).Ok() &&
               port.Configure(CTransfer::DownloadLine(9600)).Ok();
    }
    CPseudoTerminal line;
    CSerialPort port;
};

}  // namespace

class MonitorPaneTest : public QObject {
    Q_OBJECT

private slots:
    void init() { ResetGlobals(); }

    void boardTextAsATerminalShowsIt_data() {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("shown");
        QTest::newRow("lines end with CR LF")
            << QStringList{"Hello\r\nWorld\r\n"} << "Hello\nWorld\n";
        QTest::newRow("CR and LF in two pieces") << QStringList{"Hel", "lo\r", "\nX"} << "Hello\nX";
        QTest::newRow("a lone LF ends the line too") << QStringList{"a\nb"} << "a\nb";
        QTest::newRow("an empty line between")
            << QStringList{"cr\r\n\n", "no", "1\r\n", "s\r\n"} << "cr\n\nno1\ns\n";
        QTest::newRow("CR goes back and overwrites")
            << QStringList{"count 10\r", "count 9"} << "count 90";
        QTest::newRow("tab to the next eighth column")
            << QStringList{"a\tb\r\n12345678\tc"} << "a       b\n12345678        c";
        const QString full(CMonitorScreen::kWidth, QLatin1Char('x'));
        QTest::newRow("a long line wraps at the screen's width")
            << QStringList{full + "yz"} << full + "\nyz";
        QTest::newRow("a line of the full width wraps only when more comes")
            << QStringList{full, "\r\n"} << full + "\n";
        QTest::newRow("CR after a wrap goes back to the screen line's start")
            << QStringList{full + "yz\rA"} << full + "\nAz";
        QTest::newRow("a tab up to the width, then a wrap")
            << QStringList{QString(CMonitorScreen::kWidth - 4, QLatin1Char('a')) + "\tb"}
            << QString(CMonitorScreen::kWidth - 4, QLatin1Char('a')) + "    \nb";
        QTest::newRow("other bytes escaped as the monitor shows them")
            << QStringList{QString::fromStdString(CMonitor::Show("\x07ok\xFF", false))}
            << "\\x07ok\\xFF";
    }

    void boardTextAsATerminalShowsIt() {
        QFETCH(QStringList, pieces);
        QFETCH(QString, shown);
        CMonitorView view;
        for (const QString& piece : pieces) {
            view.Show(piece.toStdString());
        }
        view.Flush();
        QCOMPARE(view.toPlainText(), shown);
        // The same when the screen is updated after each piece.
        CMonitorView updated;
        for (const QString& piece : pieces) {
            updated.Show(piece.toStdString());
            updated.Flush();
        }
        QCOMPARE(updated.toPlainText(), shown);
        view.ClearScreen();
        view.Show("new");
        view.Flush();
        QCOMPARE(view.toPlainText(), QStringLiteral("new"));
    }

    // A program that never sends a line feed: what the pane keeps stays bounded, every screen
    // line within the width, and the text kept is the stream's newest part, whole and in order.
    void aStreamWithoutLineFeedsStaysBounded() {
        std::string stream;
        for (int i = 0; stream.size() < 6u * 1024 * 1024; ++i) {
            stream += std::to_string(i) + ' ';
        }
        CMonitorView view;
        view.resize(400, 300);
        view.show();
        constexpr std::size_t kPiece = 4096;
        for (std::size_t at = 0; at < stream.size(); at += kPiece) {
            view.Show(stream.substr(at, kPiece));
            if (at % (64 * kPiece) == 0) {
                view.Flush();  // as the pane's updates would come meanwhile
            }
        }
        view.Flush();
        QTextDocument* document = view.document();
        QVERIFY2(document->characterCount() <= CMonitorView::kKeptCharacters,
                 qPrintable(QString::number(document->characterCount())));
        QVERIFY(document->characterCount() > CMonitorView::kKeptCharacters / 2);
        for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
            QVERIFY(block.length() <= static_cast<int>(CMonitorScreen::kWidth) + 1);
        }
        const std::string kept = view.toPlainText().remove(QLatin1Char('\n')).toStdString();
        QVERIFY(stream.size() > kept.size());
        QVERIFY2(stream.compare(stream.size() - kept.size(), kept.size(), kept) == 0,
                 "the text kept is not the end of the stream");
        // The newest text is in view.
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    }

    // The board's text goes on the screen in one edit per update, not one per piece.
    void piecesThatComeTogetherAreShownInOneUpdate() {
        CMonitorView view;
        view.show();
        QSignalSpy edits(view.document(), &QTextDocument::contentsChange);
        for (int i = 0; i < 1000; ++i) {
            view.Show("line " + std::to_string(i) + "\r\n");
        }
        QVERIFY(view.toPlainText().isEmpty());  // nothing until the update
        QVERIFY(QTest::qWaitFor([&] { return !view.toPlainText().isEmpty(); }, kWaitMs));
        QCOMPARE(edits.count(), 1);
        QString expected;
        for (int i = 0; i < 1000; ++i) {
            expected += QStringLiteral("line %1\n").arg(i);
        }
        QCOMPARE(view.toPlainText(), expected);
    }

    void timestampsAtEachLinesStart() {
        CMonitorView view;
        view.Show("before\r\n");
        view.SetTimestamps(true);
        const QTime from = QTime::currentTime();
        view.Show("one\r\n" + std::string(CMonitorScreen::kWidth + 2, 'w') + "\r\n\r\n");
        view.SetTimestamps(false);
        view.Show("after");
        const QTime to = QTime::currentTime();
        view.Flush();
        const QStringList lines = view.toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], QStringLiteral("before"));
        const QRegularExpression stamped(
            QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) (.*)$"));
        for (int i : {1, 2, 4}) {
            const QRegularExpressionMatch match = stamped.match(lines[i]);
            QVERIFY2(match.hasMatch(), qPrintable(lines[i]));
            const QTime at = QTime::fromString(match.captured(1), QStringLiteral("hh:mm:ss.zzz"));
            QVERIFY2((from.msecsTo(at) >= -1 && at.msecsTo(to) >= -1) || to < from,
                     qPrintable(match.captured(1)));
        }
        QCOMPARE(stamped.match(lines[1]).captured(2), QStringLiteral("one"));
        QCOMPARE(stamped.match(lines[2]).captured(2),
                 QString(CMonitorScreen::kWidth, QLatin1Char('w')));
        // The wrapped rest of a line is no line of its own: no time, under the line's text.
        QCOMPARE(lines[3], QString(CMonitorView::kStampWidth, QLatin1Char(' ')) + "ww");
        QCOMPARE(stamped.match(lines[4]).captured(2), QString());
        QCOMPARE(lines[5], QStringLiteral("after"));
    }

    // Autoscroll keeps the newest text in view unless the reader has scrolled back; off, the
    // text stays where it is while more comes.
    void autoscrollFollowsTheNewestTextOrStaysPut() {
        CMonitorView view;
        view.resize(300, 200);
        view.show();
        auto lines = [&view](int from, int to) {
            for (int i = from; i < to; ++i) {
                view.Show("line " + std::to_string(i) + "\r\n");
            }
            view.Flush();
        };
        QScrollBar* bar = view.verticalScrollBar();
        lines(0, 200);
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        bar->setValue(10);  // scrolled back to read
        lines(200, 300);
        QCOMPARE(bar->value(), 10);
        bar->setValue(bar->maximum());
        view.SetAutoscroll(false);
        const int paused = bar->value();
        lines(300, 400);
        QVERIFY(bar->maximum() > paused);
        QCOMPARE(bar->value(), paused);
        view.SetAutoscroll(true);  // back to the newest at once
        QCOMPARE(bar->value(), bar->maximum());
    }

    void theDownloadsMarkerStandsOnALineOfItsOwn() {
        CMonitorView view;
        view.Show("partial");
        view.Mark("--- mark ---");
        view.Show("next\r\n");
        view.Mark("--- again ---");
        view.Flush();
        QCOMPARE(view.toPlainText(),
                 QStringLiteral("partial\n--- mark ---\nnext\n--- again ---\n"));
    }

    void theSendLinesBytes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("ending");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("no ending") << "abc" << QByteArray() << QByteArray("abc");
        QTest::newRow("LF") << "abc" << QByteArray("\n") << QByteArray("abc\n");
        QTest::newRow("CR LF") << "abc" << QByteArray("\r\n") << QByteArray("abc\r\n");
        QTest::newRow("empty text sends the ending") << "" << QByteArray("\r") << QByteArray("\r");
        QTest::newRow("pasted lines, each break as the ending")
            << "a\r\nb\nc\rd" << QByteArray("\r") << QByteArray("a\rb\rc\rd\r");
        QTest::newRow("pasted lines without an ending go as they are")
            << "a\r\nb\n"
            << QByteArray() << QByteArray("a\r\nb\n");
        QTest::newRow("Latin-1 as one byte, beyond as UTF-8")
            << QString::fromUtf8("\xC3\xA9\xE2\x82\xAC") << QByteArray("\n")
            << QByteArray("\xE9\xE2\x82\xAC\n");
    }

    void theSendLinesBytes() {
        QFETCH(QString, text);
        QFETCH(QByteArray, ending);
        QFETCH(QByteArray, bytes);
        QCOMPARE(QByteArray::fromStdString(CMonitorPaneSendLine::Bytes(text, ending.toStdString())),
                 bytes);
    }

    void saveWritesTheShownText() {
        QTemporaryDir dir;
        CMonitorPane pane;
        pane.View()->Show("first\r\nsecond\r\nthird\x01");
        QString why;
        QVERIFY(pane.SaveText(dir.filePath("monitor.txt"), why));
        QFile file(dir.filePath("monitor.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("first\nsecond\nthird\x01\n"));
        QVERIFY(!pane.SaveText(dir.filePath("no/such/folder/monitor.txt"), why));
        QVERIFY(!why.isEmpty());
    }

    void theChoicesShowAndAreTold() {
        CMonitorPane pane;
        CMonitorPaneSettings chosen;
        chosen.monitor = true;
        chosen.monitorBaud = 9600;
        chosen.lineEnding = CMonitorPaneSettings::LineEnding::kCrLf;
        chosen.timestamps = true;
        chosen.autoscroll = false;
        QSignalSpy changed(&pane, &CMonitorPane::SettingsChanged);
        pane.SetSettings(chosen);
        QCOMPARE(changed.count(), 0);
        QVERIFY(pane.Settings() == chosen);
        QCOMPARE(pane.LineEndingBox()->currentText(), QStringLiteral("CR LF"));
        QTest::keyClick(pane.LineEndingBox(), Qt::Key_Home);
        QCOMPARE(pane.Settings().lineEnding, CMonitorPaneSettings::LineEnding::kNone);
        QCOMPARE(changed.count(), 1);
        QTest::keyClick(pane.LineEndingBox(), Qt::Key_End);
        QCOMPARE(pane.Settings().lineEnding, CMonitorPaneSettings::LineEnding::kCrLf);
        QCOMPARE(changed.count(), 2);
        changed.clear();
        pane.TimestampsBox()->click();
        pane.AutoscrollBox()->click();
        QCOMPARE(changed.count(), 2);
        QVERIFY(!pane.Settings().timestamps);
        QVERIFY(pane.Settings().autoscroll);
        // Not watching, there is nothing to send to: the text stays in the line.
        QVERIFY(!pane.SendButton()->isEnabled());
        pane.SendLine()->setText("kept");
        QTest::keyClick(pane.SendLine(), Qt::Key_Return);
        QCOMPARE(pane.SendLine()->text(), QStringLiteral("kept"));
    }

    void keysSendWhatATerminalSends_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("letter") << int(Qt::Key_Z) << none << "z" << QByteArray("z");
        QTest::newRow("shifted") << int(Qt::Key_Z) << int(Qt::ShiftModifier) << "Z"
                                 << QByteArray("Z");
        QTest::newRow("Return") << int(Qt::Key_Return) << none << "\r" << QByteArray("\r");
        QTest::newRow("keypad Enter")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "\r" << QByteArray("\r");
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << none << "\b" << QByteArray("\x7F");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << none << "\x1B" << QByteArray("\x1B");
        QTest::newRow("Up") << int(Qt::Key_Up) << none << "" << QByteArray("\x1B[A");
        QTest::newRow("Left") << int(Qt::Key_Left) << none << "" << QByteArray("\x1B[D");
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << ctrl << "\x03" << QByteArray("\x03");
        QTest::newRow("Ctrl+] without its text")
            << int(Qt::Key_BracketRight) << ctrl << "" << QByteArray("\x1D");
        QTest::newRow("Latin-1 letter")
            << int(Qt::Key_Eacute) << none << "\u00E9" << QByteArray("\xE9");
        QTest::newRow("Alt+D is the window's")
            << int(Qt::Key_D) << int(Qt::AltModifier) << "d" << QByteArray();
        QTest::newRow("Tab moves the focus") << int(Qt::Key_Tab) << none << "\t" << QByteArray();
        QTest::newRow("F1 is the window's") << int(Qt::Key_F1) << none << "" << QByteArray();
        QTest::newRow("Page Up scrolls") << int(Qt::Key_PageUp) << none << "" << QByteArray();
    }

    void keysSendWhatATerminalSends() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        const std::string sent =
            CMonitorView::KeyBytes(key, Qt::KeyboardModifiers(modifiers), text);
        QCOMPARE(QByteArray::fromStdString(sent), bytes);
    }

    void watchesTheLineAndPutsThePortBack() {
        CPseudoTerminal line;
        QVERIFY2(line.Open(false), line.Error().c_str());
        termios found{};
        QCOMPARE(::tcgetattr(line.Slave(), &found), 0);

        CSerialPort port;
        QVERIFY(port.Open(line.SlavePath()).Ok());
        QVERIFY(port.Configure(CTransfer::DownloadLine(19200)).Ok());

        CMonitorPane pane;
        CMonitorPaneSettings settings;
        settings.monitor = true;
        settings.monitorBaud = 9600;
        pane.SetSettings(settings);
        QSignalSpy changed(&pane, &CMonitorPane::SettingsChanged);
        pane.show();
        pane.Attend(port, 19200);
        QVERIFY(pane.Watching());
        QVERIFY(
            QTest::qWaitFor([&] { return pane.Status()->text().contains("9600 baud"); }, kWaitMs));
        termios set{};
        QCOMPARE(::tcgetattr(line.Slave(), &set), 0);
        QCOMPARE(cfgetospeed(&set), speed_t(B9600));

        // The download's marker comes first, on a line of its own.
        const QString marker = pane.View()->toPlainText();
        QVERIFY2(QRegularExpression(
                     QStringLiteral(
                         "^--- \\d\\d:\\d\\d:\\d\\d downloaded the program at 19200 baud ---$"))
                     .match(marker.section(QLatin1Char('\n'), 0, 0))
                     .hasMatch(),
                 qPrintable(marker));
        WriteToHost(line.Master(), "Hello\r\n\x01!");
        const QString shown = marker.section(QLatin1Char('\n'), 0, 0) + "\nHello\n\\x01!";
        QVERIFY(QTest::qWaitFor([&] { return pane.View()->toPlainText() == shown; }, kWaitMs));

        // The keys typed into the pane, as the view hands them on.
        emit pane.View()->Typed("z4\r");
        QVERIFY(ReadFromHost(line.Master(), "z4\r") == "z4\r");
        // The send line: its text and the chosen ending, on Return; the line is emptied.
        QVERIFY(pane.SendButton()->isEnabled());
        pane.LineEndingBox()->setCurrentIndex(
            static_cast<int>(CMonitorPaneSettings::LineEnding::kCrLf));
        QTest::keyClicks(pane.SendLine(), "hi");
        QTest::keyClick(pane.SendLine(), Qt::Key_Return);
        QVERIFY(ReadFromHost(line.Master(), "hi\r\n") == "hi\r\n");
        QVERIFY(pane.SendLine()->text().isEmpty());
        // Pasted lines keep their breaks, each sent as the ending.
        QGuiApplication::clipboard()->setText(QStringLiteral("one\ntwo"));
        QTest::keyClick(pane.SendLine(), Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(pane.SendLine(), Qt::Key_Return);
        QVERIFY(ReadFromHost(line.Master(), "one\r\ntwo\r\n") == "one\r\ntwo\r\n");

        // A new rate applies to the line at once.
        pane.RateBox()->setCurrentIndex(pane.RateBox()->findData(4800));
        emit pane.RateBox()->activated(pane.RateBox()->currentIndex());
        QCOMPARE(changed.count(), 1);
        QVERIFY(
            QTest::qWaitFor([&] { return pane.Status()->text().contains("4800 baud"); }, kWaitMs));
        QCOMPARE(::tcgetattr(line.Slave(), &set), 0);
        QCOMPARE(cfgetospeed(&set), speed_t(B4800));

        pane.Leave();
        QVERIFY(!pane.Watching());
        QVERIFY(!port.IsOpen());
        termios after{};
        QCOMPARE(::tcgetattr(line.Slave(), &after), 0);
        QCOMPARE(cfgetospeed(&after), cfgetospeed(&found));
        QCOMPARE(after.c_lflag, found.c_lflag);
        QCOMPARE(after.c_cflag, found.c_cflag);
        QCOMPARE(pane.Status()->text(), QStringLiteral("Not watching: the port is closed."));
        // The text stays until Clear, and the port can be opened again.
        QCOMPARE(pane.View()->toPlainText(), shown);
        QVERIFY(port.Open(line.SlavePath()).Ok());
        port.Close();
    }

    void theDownloadMarkerShowsItsTimeOnce_data() {
        QTest::addColumn<bool>("timestamps");
        QTest::addColumn<QString>("marker");
        QTest::newRow("timestamps off: the marker's own time")
            << false << "^--- \\d\\d:\\d\\d:\\d\\d downloaded app.hex at 9600 baud ---$";
        QTest::newRow("timestamps on: the view's time, not the marker's")
            << true << "^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d --- downloaded app.hex at 9600 baud ---$";
    }

    void theDownloadMarkerShowsItsTimeOnce() {
        QFETCH(bool, timestamps);
        QFETCH(QString, marker);
        DownloadedLine downloaded;
        QVERIFY2(downloaded.Open(), downloaded.line.Error().c_str());
        CPseudoTerminal& line = downloaded.line;
        CSerialPort& port = downloaded.port;
        CMonitorPane pane;
        CMonitorPaneSettings settings;
        settings.monitor = true;
        settings.monitorBaud = CMonitorPaneSettings::kDownloadRate;
        settings.timestamps = timestamps;
        pane.SetSettings(settings);
        pane.Attend(port, 9600, "/home/dev/build/app.hex");
        // The board's line after it is stamped or not as the marker is.
        WriteToHost(line.Master(), "hi\n");
        QVERIFY(
            QTest::qWaitFor([&] { return pane.View()->toPlainText().contains("hi\n"); }, kWaitMs));
        const QStringList shown = pane.View()->toPlainText().split(QLatin1Char('\n'));
        QVERIFY2(QRegularExpression(marker).match(shown[0]).hasMatch(), qPrintable(shown[0]));
        QCOMPARE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d hi$"))
                     .match(shown[1])
                     .hasMatch(),
                 timestamps);
        pane.Leave();
    }

    void turningTheChoiceOffLeavesAtOnce() {
        DownloadedLine downloaded;
        QVERIFY2(downloaded.Open(), downloaded.line.Error().c_str());
        CSerialPort& port = downloaded.port;
        CMonitorPane pane;
        pane.SetSettings({true, CMonitorPaneSettings::kDownloadRate});
        QSignalSpy changed(&pane, &CMonitorPane::SettingsChanged);
        pane.Attend(port, 9600);
        QVERIFY(pane.Watching());
        pane.WatchBox()->setChecked(false);
        QVERIFY(!pane.Watching());
        QVERIFY(!port.IsOpen());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(pane.Settings().monitor, false);
    }

    void aLineThatHangsUpEndsTheMonitor() {
        DownloadedLine downloaded;
        QVERIFY2(downloaded.Open(), downloaded.line.Error().c_str());
        CPseudoTerminal& line = downloaded.line;
        CSerialPort& port = downloaded.port;
        CMonitorPane pane;
        pane.SetSettings({true, CMonitorPaneSettings::kDownloadRate});
        pane.Attend(port, 9600);
        WriteToHost(line.Master(), "bye");
        QVERIFY(QTest::qWaitFor([&] { return pane.View()->toPlainText().endsWith("---\nbye"); },
                                kWaitMs));
        line.CloseMaster();
        QVERIFY(QTest::qWaitFor([&] { return !pane.Watching(); }, kWaitMs));
        QVERIFY(!port.IsOpen());
        QVERIFY2(pane.Status()->text().contains("the line hung up"),
                 qPrintable(pane.Status()->text()));
    }

    void aRateFromTheProfileIsOfferedAsItIs() {
        CMonitorPane pane;
        pane.SetSettings({false, 250000});
        QCOMPARE(pane.Settings().monitorBaud, 250000);
        QCOMPARE(pane.RateBox()->currentText(), QStringLiteral("250000"));
        pane.SetSettings({true, CMonitorPaneSettings::kDownloadRate});
        QCOMPARE(pane.Settings().monitorBaud, CMonitorPaneSettings::kDownloadRate);
        QVERIFY(pane.Wants());
    }
};

Z417_UI_SUITE(MonitorPaneTest);

// The monitor's choice and rate as the program keeps them in its profile: read at start-up,
// written when the user changes them, the Port keys left as they were, and a profile that cannot
// be written told in a box while the choice stays in force.
class MonitorChoiceTest : public QObject {
    Q_OBJECT

    QString Profile() const { return QString::fromStdString(theApp.ProfilePath()); }

    QByteArray ReadProfile() const {
        QFile file(Profile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void init() {
        ResetGlobals();
        m_config = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
        m_dir = std::make_unique<WorkDir>();
        m_dir->Write("a.hex", ":00000001FF\n");
    }

    void cleanup() {
        m_dir.reset();
        ResetGlobals();
        qunsetenv("XDG_CONFIG_HOME");
        m_config.reset();
    }

    void readAtStartUp() {
        {
            QFile file(Profile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Port]\nBaudrate=19200\n[Window]\nMonitor=1\nMonitorBaud=9600\n");
        }
        CMonitorPaneSettings seen;
        OnMainWindowShown([&seen](CLoaderDlg& window) { seen = window.MonitorPane()->Settings(); });
        QCOMPARE(theApp.InitInstance(), 0);
        QVERIFY(seen.monitor);
        QCOMPARE(seen.monitorBaud, 9600);
    }

    void writtenWhenChangedBesideThePortKeys() {
        const QByteArray port = "[Port]\nBaudrate=19200\nPort=/dev/ttyUSB0\nDestination=2\n";
        {
            QFile file(Profile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(port);
        }
        CLoaderDlg dlg;
        BoxRecorder boxes;
        boxes.Attach(dlg);
        QVERIFY(dlg.OnInitDialog());
        theApp.AttachMainWindow(dlg);
        CMonitorPane* pane = dlg.MonitorPane();
        pane->WatchBox()->setChecked(true);
        const QByteArray rest = "MonitorLineEnding=1\nMonitorTimestamps=0\nMonitorAutoscroll=1\n";
        QCOMPARE(ReadProfile(), port + "[Window]\nMonitor=1\nMonitorBaud=0\n" + rest);
        pane->RateBox()->setCurrentIndex(pane->RateBox()->findData(115200));
        emit pane->RateBox()->activated(pane->RateBox()->currentIndex());
        QCOMPARE(ReadProfile(), port + "[Window]\nMonitor=1\nMonitorBaud=115200\n" + rest);
        pane->WatchBox()->setChecked(false);
        QCOMPARE(ReadProfile(), port + "[Window]\nMonitor=0\nMonitorBaud=115200\n" + rest);
        QVERIFY(boxes.boxes.empty());
    }

    void unwritableProfileIsReported() {
        // A regular file where the configuration directory would be: no one can write there.
        const QString blocker = m_config->filePath("blocker");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker + "/config"));
        CLoaderDlg dlg;
        BoxRecorder boxes;
        boxes.Attach(dlg);
        QVERIFY(dlg.OnInitDialog());
        theApp.AttachMainWindow(dlg);
        dlg.MonitorPane()->WatchBox()->setChecked(true);
        QCOMPARE(boxes.boxes.size(), std::size_t{1});
        const RecordedBox& box = boxes.boxes[0];
        QVERIFY(box.owned);
        QCOMPARE(box.icon, MessageIcon::kWarning);
        QVERIFY2(box.text.find(theApp.ProfilePath()) != std::string::npos, box.text.c_str());
        QVERIFY2(box.text.find(std::strerror(ENOTDIR)) != std::string::npos, box.text.c_str());
        QVERIFY(dlg.MonitorPane()->Wants());  // the choice stays in force for this run
    }

private:
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<WorkDir> m_dir;
};

Z417_UI_SUITE(MonitorChoiceTest);

#include "monitor_pane_test.moc"
