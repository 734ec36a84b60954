// The main window's newer behaviour, in the program's own process: the armed file named and
// shown, the start in a named folder or with a named file, the question for a folder when the
// desktop started the program where no HEX file is, the list following its folder, the log's
// entry per download, a download again when the armed file is rewritten, a dropped file armed,
// the description box's scroll bar, and Setup's Tab order.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "fakes/fake_serial_port.h"
#include "ui/armed_file_label.h"
#include "ui/download_log.h"
#include "ui/edit_box.h"
#include "ui/loader_app.h"
#include "ui/loader_dlg.h"
#include "ui/memory_map_view.h"
#include "ui/setup_dlg.h"
#include "ui_test_support.h"

namespace {

QStringList Titles(const CLoaderDlg& dlg) {
    QStringList titles;
    for (int row = 0; row < dlg.FileList()->count(); ++row) {
        titles << dlg.FileList()->item(row)->text();
    }
    return titles;
}

QString Selected(const CLoaderDlg& dlg) {
    const QList<QListWidgetItem*> selected = dlg.FileList()->selectedItems();
    return selected.isEmpty() ? QString() : selected.front()->text();
}

// Data records without the end record, as a build leaves a file it has not finished.
QByteArray Records(int address, const std::vector<unsigned char>& bytes) {
    QByteArray text = HexFile(address, bytes);
    text.chop(static_cast<int>(std::strlen(":00000001FF\n")));
    return text;
}

// A target that accepts every block.
void Accepting(FakeSerialPort& port) {
    port.onWrite = [&port](const std::vector<std::uint8_t>&) { port.replies.push_back(0x55); };
}

}  // namespace

class WindowBehaviourTest : public QObject {
    Q_OBJECT

private slots:
    void init() { ResetGlobals(); }
    void cleanup() { ResetGlobals(); }

    // The window names the file the next Download sends, whichever way it was chosen.
    void armedFileIsNamed() {
        WorkDir dir;
        dir.Write("a.hex", HexFile(0, {1}));
        dir.Write("b.hex", HexFile(0, {2}));
        QVERIFY(QDir(dir.Path()).mkdir("elsewhere"));
        dir.Write("elsewhere/c.hex", HexFile(0, {3}));
        dir.Write("elsewhere/c.txt", "c's description");
        BoxRecorder boxes;
        CLoaderDlg dlg;
        boxes.Attach(dlg);
        QVERIFY(dlg.OnInitDialog());
        QCOMPARE(dlg.ArmedFileLabel()->Path(), std::string());
        QCOMPARE(CArmedFileLabel::LineFor({}), QString("Next download: none"));

        dlg.FileList()->setCurrentRow(1);
        QCOMPARE(dlg.ArmedFileLabel()->Path(), dir.HexDir() + "b.hex");

        dlg.ArmFile(dir.HexDir() + "elsewhere/c.hex");
        QCOMPARE(g_downloadPath, dir.HexDir() + "elsewhere/c.hex");
        QCOMPARE(dlg.ArmedFileLabel()->Path(), g_downloadPath);
        QCOMPARE(Selected(dlg), QString());
        QCOMPARE(dlg.Description(), QString("c's description"));
        QVERIFY(dlg.DownloadButton()->isEnabled());

        // A file of the listed folder is selected in the list when armed.
        dlg.ArmFile(dir.HexDir() + "a.hex");
        QCOMPARE(Selected(dlg), QString("a"));
        QCOMPARE(dlg.Description(), QString("No description found."));

        // A file the reader cannot open is disarmed by the download, and the window says so.
        FakeSerialPort port;
        Accepting(port);
        dlg.UseSerialPort(port);
        dlg.ArmFile(dir.HexDir() + "gone.hex");
        dlg.OnDownload();
        QVERIFY(WaitForDownloadEnd(dlg));
        QCOMPARE(g_downloadPath, std::string());
        QCOMPARE(dlg.ArmedFileLabel()->Path(), std::string());
    }

    void startsWithFolderOrFile_data() {
        QTest::addColumn<bool>("withFile");
        QTest::newRow("folder") << false;
        QTest::newRow("file") << true;
    }

    // Started with a folder (or a file) other than the working directory.
    void startsWithFolderOrFile() {
        QFETCH(bool, withFile);
        WorkDir work;  // the working directory, without HEX files
        QTemporaryDir other;
        QFile(other.filePath("x.hex")).open(QIODevice::WriteOnly);
        QFile y(other.filePath("y.hex"));
        QVERIFY(y.open(QIODevice::WriteOnly));
        y.write(HexFile(0, {9}));
        y.close();
        QFile description(other.filePath("y.txt"));
        QVERIFY(description.open(QIODevice::WriteOnly));
        description.write("why");
        description.close();
        const std::string folder = QFile::encodeName(other.path()).toStdString() + "/";

        BoxRecorder boxes;
        CLoaderDlg dlg;
        boxes.Attach(dlg);
        dlg.SetStartFolder(folder);
        if (withFile) {
            dlg.SetStartFile(folder + "y.hex");
        }
        QVERIFY(dlg.OnInitDialog());
        QVERIFY(boxes.boxes.empty());
        QCOMPARE(Titles(dlg), (QStringList{"x", "y"}));
        QCOMPARE(g_hexDir, folder);
        QCOMPARE(Selected(dlg), withFile ? QString("y") : QString());
        QCOMPARE(g_downloadPath, withFile ? folder + "y.hex" : std::string());
        QCOMPARE(dlg.DownloadButton()->isEnabled(), withFile);
        if (withFile) {
            QCOMPARE(dlg.Description(), QString("why"));
        }
    }

    // From the desktop in a folder without HEX files the window asks for a folder; cancelled,
    // it shows with an empty list, and does not end the program.
    void desktopStartAsksForFolder_data() {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("a folder chosen") << true;
        QTest::newRow("cancelled") << false;
    }

    void desktopStartAsksForFolder() {
        QFETCH(bool, chosen);
        WorkDir empty;
        QTemporaryDir other;
        QFile(other.filePath("p.hex")).open(QIODevice::WriteOnly);
        const std::string folder = QFile::encodeName(other.path()).toStdString();
        BoxRecorder boxes;
        CLoaderDlg dlg;
        boxes.Attach(dlg);
        dlg.SetAskForFolder(true);
        int asked = 0;
        std::string announced;
        QObject::connect(&dlg, &CLoaderDlg::FolderChosen,
                         [&announced](const std::string& directory) { announced = directory; });
        dlg.SetFolderChooser([&](QWidget*) -> std::optional<std::string> {
            ++asked;
            if (!chosen) {
                return std::nullopt;
            }
            return folder;
        });
        QVERIFY(dlg.OnInitDialog());
        QCOMPARE(asked, 1);
        QVERIFY(boxes.boxes.empty());
        QCOMPARE(Titles(dlg), chosen ? QStringList{"p"} : QStringList{});
        QCOMPARE(announced, chosen ? folder : std::string());
        // Cancelled, the box names the folder looked at and the way on, not the empty list.
        const QString text = dlg.DescriptionBox()->GetWindowText();
        QCOMPARE(text.contains("Please select file to download from the list box"), chosen);
        QCOMPARE(text.contains("There are no HEX files in " + empty.Path()), !chosen);
        QCOMPARE(text.contains("File/Open folder..."), !chosen);
    }

    // Files made and removed while the window runs come and go in the list; the selection stays.
    void listFollowsFolder() {
        WorkDir dir;
        dir.Write("b.hex", HexFile(0, {1}));
        dir.Write("d.hex", HexFile(0, {1}));
        BoxRecorder boxes;
        CLoaderDlg dlg;
        boxes.Attach(dlg);
        QVERIFY(dlg.OnInitDialog());
        dlg.FileList()->setCurrentRow(1);
        QCOMPARE(Selected(dlg), QString("d"));
        dir.Write("a.hex", HexFile(0, {1}));
        dir.Write("c.HEX", HexFile(0, {1}));
        dir.Write("notes.txt", "not listed");
        QTRY_COMPARE_WITH_TIMEOUT(Titles(dlg), (QStringList{"a", "b", "c", "d"}), 5000);
        QCOMPARE(Selected(dlg), QString("d"));
        QVERIFY(QFile::remove(QDir(dir.Path()).filePath("b.hex")));
        QTRY_COMPARE_WITH_TIMEOUT(Titles(dlg), (QStringList{"a", "c", "d"}), 5000);
        QCOMPARE(Selected(dlg), QString("d"));
        QCOMPARE(g_downloadPath, dir.HexDir() + "d.hex");
    }

    // The warning where the bar was shows whole, also in the smallest window: a count of four
    // digits once ran out of its place ("Warning: 1249 bytes not s").
    void endNoteShowsWholeInTheSmallestWindow() {
        WorkDir dir;
        dir.Write("big.hex",
                  Records(0, {0x12}) + HexFile(0x2100, std::vector<unsigned char>(1249, 0x34)));
        BoxRecorder boxes;
        CLoaderDlg dlg;
        boxes.Attach(dlg);
        QVERIFY(dlg.OnInitDialog());
        dlg.resize(dlg.minimumSize());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        FakeSerialPort port;
        Accepting(port);
        dlg.UseSerialPort(port);
        dlg.FileList()->setCurrentRow(0);
        dlg.OnDownload();
        QVERIFY(WaitForDownloadEnd(dlg));
        QLabel* note = dlg.EndNote();
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QString("Warning: 1249 bytes not sent"));
        // The room the text takes as the label lays it out, against the room it has.
        const QRect room = note->contentsRect();
        const QRect needed = note->fontMetrics().boundingRect(
            QRect(0, 0, room.width(), 1000),
            Qt::AlignLeft | (note->wordWrap() ? Qt::TextWordWrap : 0), note->text());
        QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
                 qPrintable(QString("needs %1 x %2, has %3 x %4")
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(room.width())
                                .arg(room.height())));
        // In its own place: within the window, clear of the list and of Download.
        QVERIFY(dlg.rect().contains(note->geometry()));
        QVERIFY(!note->geometry().intersects(dlg.FileList()->geometry()));
        QVERIFY(!note->geometry().intersects(dlg.DownloadButton()->geometry()));
    }

    // One entry per download, with the reader's text and the data never sent, and the reason of
    // a failure.
    void logHasOneEntryPerDownload() {
        WorkDir dir;
        // Data at 2050 lies beyond every run a download sends.
        dir.Write("fade.hex", Records(0, {0x12}) + HexFile(0x2050, {0x34}));
        BoxRecorder boxes;
        CLoaderDlg dlg;
        boxes.Attach(dlg);
        QVERIFY(dlg.OnInitDialog());
        dlg.SetLinkSettings({9600, "COM1", 2});
        FakeSerialPort port;
        Accepting(port);
        dlg.UseSerialPort(port);
        dlg.FileList()->setCurrentRow(0);
        QVERIFY(dlg.EndNote()->isHidden());
        dlg.OnDownload();
        QVERIFY(WaitForDownloadEnd(dlg));
        // A program cut off is a warning where the bar was, not a plain success.
        QVERIFY(dlg.EndNote()->isVisibleTo(&dlg));
        QCOMPARE(dlg.EndNote()->text(), QString("Warning: 1 byte not sent"));
        port.failOpen = true;
        dlg.OnDownload();
        QVERIFY(WaitForDownloadEnd(dlg));
        QVERIFY(dlg.EndNote()->isHidden());

        const QString log = dlg.Log()->toPlainText();
        QCOMPARE(log.count("] fade to SRAM over COM1"), 2);
        QVERIFY2(log.contains("\n  success: "), qPrintable(log));
        QVERIFY2(log.contains("Loaded 2 bytes between: 0000 to 2050"), qPrintable(log));
        QVERIFY2(log.contains("warning: 1 byte of the file not sent; data that a download never "
                              "sends: 2050-2050"),
                 qPrintable(log));
        QVERIFY2(log.contains("\n  open-failed: "), qPrintable(log));
        QVERIFY2(log.contains("Cannot open Communication Port"), qPrintable(log));
        // The success comes first.
        QVERIFY(log.indexOf("success") < log.indexOf("open-failed"));

        // A file of many bad lines: the log keeps the first of the reader's lines only.
        QByteArray bad;
        for (int line = 0; line < 300; ++line) {
            bad += ":01000000FFFF\n";  // wrong checksum
        }
        dir.Write("fade.hex", bad + ":00000001FF\n");
        port.failOpen = false;
        boxes.answer = false;
        dlg.Log()->clear();
        dlg.OnDownload();
        QVERIFY(WaitForDownloadEnd(dlg));
        const QString cut = dlg.Log()->toPlainText();
        QVERIFY2(cut.contains("line: 1"), qPrintable(cut.left(400)));
        QVERIFY(!cut.contains("line: 300"));
        QVERIFY(cut.contains("the reader's further lines are on standard output"));
    }

    // With download on change, a rewrite of the armed file sends it again, once it is complete.
    void rewriteDownloadsAgain() {
        WorkDir dir;
        dir.Write("prog.hex", HexFile(0, {0x11}));
        BoxRecorder boxes;
        CLoaderDlg dlg;
        boxes.Attach(dlg);
        QVERIFY(dlg.OnInitDialog());
        dlg.SetLinkSettings({9600, "COM1", 2});
        FakeSerialPort port;
        Accepting(port);
        dlg.UseSerialPort(port);
        dlg.FileList()->setCurrentRow(0);
        QSignalSpy chosen(&dlg, &CLoaderDlg::DownloadOnChangeChosen);
        dlg.DownloadOnChangeBox()->setChecked(true);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(port.openCount, 0);  // checking the box sends nothing

        // The port is the download thread's while a download runs: the test looks at it once
        // the window has taken the download's end.
        QSignalSpy ended(&dlg, &CLoaderDlg::DownloadEnded);
        dir.Write("prog.hex", HexFile(0, {0x22}));
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
        QCOMPARE(port.openCount, 1);
        QVERIFY(boxes.boxes.empty());
        // A build that writes its file in two goes sends it once, complete.
        dir.Write("prog.hex", Records(0, {0x44}));
        dir.Write("prog.hex", HexFile(0, {0x44}));
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, 5000);
        QCOMPARE(port.openCount, 2);
        QCOMPARE(dlg.Log()->toPlainText().count("] prog to SRAM"), 2);
        // What went is the file as last written.
        bool sawLast = false;
        for (const std::vector<std::uint8_t>& write : port.written) {
            if (write.size() == 67 && write[0] == 0x02 && write[2] == 0x44) {
                sawLast = true;
            }
        }
        QVERIFY(sawLast);
    }

    // The list, "Next download", the map and Download tell one story about the armed file: when
    // it is moved away its entry stays, marked missing, the line says so, the map says so and
    // Download is off; a make clean (the file gone and written anew) brings them all back to
    // the new file; a rewrite that leaves it without its end makes the map say it waits.
    void armedFileKeepsOneState() {
        WorkDir dir;
        dir.Write("a.hex", HexFile(0, {0x11}));
        dir.Write("app.hex", HexFile(0, {0x22}));
        BoxRecorder boxes;
        CLoaderDlg dlg;
        boxes.Attach(dlg);
        QVERIFY(dlg.OnInitDialog());
        dlg.FileList()->setCurrentRow(1);
        const std::string app = g_downloadPath;
        QCOMPARE(QString::fromStdString(app), dir.Path() + "/app.hex");
        auto selected = [&dlg] {
            const QList<QListWidgetItem*> items = dlg.FileList()->selectedItems();
            return items.isEmpty() ? QString() : items.front()->text();
        };

        QVERIFY(QFile::rename(dir.Path() + "/app.hex", dir.Path() + "/../moved-app.hex"));
        QTRY_VERIFY_WITH_TIMEOUT(dlg.ArmedFileLabel()->Missing(), 5000);
        QCOMPARE(dlg.FileList()->count(), 2);
        QCOMPARE(selected(), QString("app (missing)"));
        QVERIFY(dlg.ArmedFileLabel()->text().contains("(missing)"));
        QVERIFY(!dlg.DownloadButton()->isEnabled());
        QVERIFY2(dlg.MemoryMap()->Summary().contains("missing"),
                 qPrintable(dlg.MemoryMap()->Summary()));
        QCOMPARE(g_downloadPath, app);

        QFile::remove(dir.Path() + "/../moved-app.hex");
        dir.Write("app.hex", HexFile(0, {0x33, 0x44}));
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.ArmedFileLabel()->Missing(), 5000);
        QCOMPARE(dlg.FileList()->count(), 2);
        QCOMPARE(selected(), QString("app"));
        QVERIFY(dlg.DownloadButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(dlg.MemoryMap()->Summary().startsWith("Memory map: 2 bytes"),
                                 5000);

        dir.Write("app.hex", Records(0, {0x55}));
        QTRY_VERIFY_WITH_TIMEOUT(dlg.MemoryMap()->Summary().contains("waiting for a complete file"),
                                 5000);
        QCOMPARE(selected(), QString("app"));
    }

    // A file that cannot be opened leaves nothing to send: once its box is answered, Download
    // is off until a file is chosen again.
    void downloadIsOffWithNothingToSend() {
        WorkDir dir;
        dir.Write("a.hex", HexFile(0, {0x11}));
        BoxRecorder boxes;
        CLoaderDlg dlg;
        boxes.Attach(dlg);
        QVERIFY(dlg.OnInitDialog());
        FakeSerialPort port;
        Accepting(port);
        dlg.UseSerialPort(port);
        // A folder by a HEX file's name is there, but cannot be read as one.
        QVERIFY(QDir(dir.Path()).mkdir("folder.hex"));
        dlg.ArmFile((dir.Path() + "/folder.hex").toStdString());
        QVERIFY(dlg.DownloadButton()->isEnabled());
        dlg.DownloadButton()->click();
        QVERIFY(WaitForDownloadEnd(dlg));
        QCOMPARE(boxes.boxes.size(), std::size_t{1});
        QCOMPARE(port.openCount, 0);
        QVERIFY(g_downloadPath.empty());
        QVERIFY(!dlg.DownloadButton()->isEnabled());
        dlg.FileList()->setCurrentRow(0);
        QVERIFY(dlg.DownloadButton()->isEnabled());
    }

    // The check box's choice is kept in the profile's section Window; a profile that cannot be
    // written is told in a box, and the choice stays in force.
    void downloadOnChangeIsKept_data() {
        QTest::addColumn<bool>("writable");
        QTest::newRow("written") << true;
        QTest::newRow("refused") << false;
    }

    void downloadOnChangeIsKept() {
        QFETCH(bool, writable);
        WorkDir dir;
        dir.Write("a.hex", HexFile(0, {1}));
        // A regular file where the configuration directory would be: no one can write there.
        dir.Write("blocker", "");
        const QString config = QDir(dir.Path()).filePath(writable ? "config" : "blocker/config");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        BoxRecorder boxes;
        CLoaderDlg dlg;
        boxes.Attach(dlg);
        QVERIFY(dlg.OnInitDialog());
        theApp.AttachMainWindow(dlg);
        dlg.DownloadOnChangeBox()->click();
        QVERIFY(dlg.DownloadOnChangeBox()->isChecked());
        QFile profile(QString::fromStdString(theApp.ProfilePath()));
        if (writable) {
            QVERIFY(boxes.boxes.empty());
            QVERIFY(profile.open(QIODevice::ReadOnly));
            QCOMPARE(profile.readAll(), QByteArray("[Window]\nDownloadOnChange=1\n"));
        } else {
            QCOMPARE(boxes.boxes.size(), std::size_t{1});
            QVERIFY2(boxes.boxes[0].text.find(std::strerror(ENOTDIR)) != std::string::npos,
                     boxes.boxes[0].text.c_str());
            QCOMPARE(boxes.boxes[0].icon, MessageIcon::kWarning);
        }
        qunsetenv("XDG_CONFIG_HOME");
        g_pMainDlg = nullptr;
    }

    // A file dropped on the window is armed; what is no local file is refused.
    void dropArmsFile() {
        WorkDir dir;
        dir.Write("a.hex", HexFile(0, {1}));
        QTemporaryDir other;
        const QString dropped = other.filePath("dropped.ihx");
        QFile file(dropped);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(HexFile(0, {7}));
        file.close();
        BoxRecorder boxes;
        CLoaderDlg dlg;
        boxes.Attach(dlg);
        QVERIFY(dlg.OnInitDialog());
        QVERIFY(dlg.acceptDrops());

        QMimeData remote;
        remote.setUrls({QUrl("https://example.org/x.hex")});
        QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &remote, Qt::LeftButton, {});
        QApplication::sendEvent(&dlg, &refused);
        QVERIFY(!refused.isAccepted());

        QMimeData local;
        local.setUrls({QUrl::fromLocalFile(dropped)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &local, Qt::LeftButton, {});
        QApplication::sendEvent(&dlg, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &local, Qt::LeftButton, {});
        QApplication::sendEvent(&dlg, &drop);
        QCOMPARE(g_downloadPath, QFile::encodeName(dropped).toStdString());
        QCOMPARE(dlg.ArmedFileLabel()->Path(), g_downloadPath);
        QVERIFY(dlg.DownloadButton()->isEnabled());
    }

    // A description longer than the box can be scrolled to its end.
    void descriptionScrolls() {
        WorkDir dir;
        dir.Write("a.hex", HexFile(0, {1}));
        QByteArray text;
        for (int line = 1; line <= 40; ++line) {
            text += "line " + QByteArray::number(line) + "\r\n";
        }
        dir.Write("a.txt", text);
        BoxRecorder boxes;
        CLoaderDlg dlg;
        boxes.Attach(dlg);
        QVERIFY(dlg.OnInitDialog());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(!dlg.DescriptionBox()->verticalScrollBar()->isVisible());
        dlg.FileList()->setCurrentRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(dlg.DescriptionBox()->verticalScrollBar()->isVisible(), 5000);
        QVERIFY(dlg.DescriptionBox()->verticalScrollBar()->maximum() > 0);
    }

    // Tab in Setup reaches every control: both buttons, both combo boxes, and each radio group
    // on its checked button, within which the arrow keys move and check.
    void setupTabReachesEveryControl() {
        CSetupDlg dlg({}, CLinkSettings{});  // 9600, COM1, SRAM
        QStringList reached;
        bool down = false;
        OnNextModal([&](QWidget* modal) {
            for (int i = 0; i < 18; ++i) {
                QWidget* focus = QApplication::focusWidget();
                while (focus != nullptr && focus->parentWidget() != modal) {
                    focus = focus->parentWidget();  // a combo box's line edit is its combo box
                }
                if (focus == nullptr) {
                    break;
                }
                const auto* button = qobject_cast<QAbstractButton*>(focus);
                const QString name = button != nullptr ? button->text() : focus->objectName();
                if (!reached.contains(name)) {
                    reached << name;
                }
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            // Back to 9600: Down checks 19200.
            for (int i = 0;
                 i < 20 && qobject_cast<QAbstractButton*>(QApplication::focusWidget()) != nullptr &&
                 qobject_cast<QAbstractButton*>(QApplication::focusWidget())->text() != "9600";
                 ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            down = focused != nullptr && focused->text() == "9600";
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            PushButton(modal, "OK")->click();
        });
        QCOMPARE(dlg.exec(), int(QDialog::Accepted));
        reached.sort();
        QCOMPARE(reached, (QStringList{"9600", "COM1", "Cancel", "OK", "SRAM", "baudCombo",
                                       "portCombo", "resetCommand", "resetLine"}));
        QVERIFY(down);
        QCOMPARE(dlg.settings().baudRate, 19200);
    }

    // With the port under "Other": six Tabs from OK reach the destinations, Down checks EEPROM,
    // Return confirms.
    void setupKeysChooseDestination() {
        CSetupDlg dlg({}, CLinkSettings{19200, "/dev/pts/9", 2});
        QString first;
        QString sixth;
        OnNextModal([&](QWidget*) {
            auto name = [] {
                QWidget* focus = QApplication::focusWidget();
                const auto* button = qobject_cast<QAbstractButton*>(focus);
                return button != nullptr ? button->text()
                                         : (focus != nullptr ? focus->objectName() : QString());
            };
            first = name();
            for (int i = 0; i < 6; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            sixth = name();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QCOMPARE(dlg.exec(), int(QDialog::Accepted));
        QCOMPARE(first, QString("OK"));
        QCOMPARE(sixth, QString("SRAM"));
        QCOMPARE(dlg.settings().destination, 1);
        QCOMPARE(dlg.settings().portName, std::string("/dev/pts/9"));
        QCOMPARE(dlg.settings().baudRate, 19200);
    }

    // Each column's label has a letter: Alt and the letter take the keyboard to the column's
    // checked button, wherever it was.
    void setupColumnMnemonics() {
        CSetupDlg dlg({}, CLinkSettings{19200, "/dev/pts/9", 2});
        QStringList reached;
        OnNextModal([&](QWidget* modal) {
            for (const Qt::Key key : {Qt::Key_D, Qt::Key_B, Qt::Key_P}) {
                QTest::keyClick(modal, key, Qt::AltModifier);
                const auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
                reached << (button != nullptr ? button->text() : QString("?"));
            }
            QTest::keyClick(modal, Qt::Key_D, Qt::AltModifier);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QCOMPARE(dlg.exec(), int(QDialog::Accepted));
        QCOMPARE(reached, (QStringList{"SRAM", "19200", "Other"}));
        QCOMPARE(dlg.settings().destination, 1);
    }
};

Z417_UI_SUITE(WindowBehaviourTest);

#include "window_behaviour_test.moc"
