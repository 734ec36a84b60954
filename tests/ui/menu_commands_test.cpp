// The menu bar and its commands: File/open arms any chosen file, names it and downloads it,
// File/exit ends it like Exit, Setup and About open their dialogs, F1 opens About. Every menu
// and item has its mnemonic letter.

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

#include "fakes/fake_serial_port.h"
#include "ui/armed_file_label.h"
#include "ui/edit_box.h"
#include "ui/loader_app.h"
#include "ui/loader_dlg.h"
#include "ui/open_file_dialog.h"
#include "ui_test_support.h"

namespace {

// The payload bytes of every data block the fake port received.
std::vector<std::uint8_t> FirstPayloadBytes(const FakeSerialPort& port) {
    // Collects one byte per block, in the order the blocks were sent, so a test can tell from a
    // single value which file went out and how many times.
    std::vector<std::uint8_t> firsts;
    for (const std::vector<std::uint8_t>& write : port.written) {
        // A write counts as a data block if it is exactly 67 bytes long and starts with 0x02;
        // other traffic is skipped. The size test comes first, so an empty write is not indexed.
        // Two bytes precede the payload: a block for HexFile(0, {0x56}) adds 0x56, taken from
        // index 2.
        if (write.size() == 67 && write[0] == 0x02) {
            firsts.push_back(write[2]);
        }
    }
    return firsts;
}

// Runs the action and returns the title of the dialog it opens. The handler has to be registered
// first, because the action does not return until the handler has closed the modal. The result
// stays empty if the handler does not run, so a comparison with a real title then fails.
QString NextModalTitle(const std::function<void()>& action) {
    QString title;
    OnNextModal([&title](QWidget* modal) {
        title = modal->windowTitle();
        modal->close();
    });
    action();
    return title;
}

}  // namespace

class MenuCommandsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WorkDir> m_dir;
    std::unique_ptr<CLoaderDlg> m_dlg;
    BoxRecorder m_boxes;
    std::unique_ptr<FakeSerialPort> m_port;

private slots:
    void init() {
        ResetGlobals();
        m_dir = std::make_unique<WorkDir>();
        m_dir->Write("listed.hex", HexFile(0, {0x34}));
        m_dir->Write("listed.txt", "listed");
        m_dlg = std::make_unique<CLoaderDlg>();
        m_boxes = BoxRecorder();
        m_boxes.Attach(*m_dlg);
        m_dlg->OnInitDialog();
        theApp.AttachMainWindow(*m_dlg);
        m_port = std::make_unique<FakeSerialPort>();
        // A target that accepts everything.
        m_port->onWrite = [this](const std::vector<std::uint8_t>&) {
            m_port->replies.push_back(0x55);
        };
        m_dlg->UseSerialPort(*m_port);
        m_dlg->SetLinkSettings({9600, "COM1", 2});
    }

    void cleanup() {
        theApp.SetFileChooser(ChooseFileToOpen);
        theApp.SetFolderChooser(ChooseFolder);
        qunsetenv("XDG_CONFIG_HOME");
        m_dlg.reset();
        m_port.reset();
        m_dir.reset();
        ResetGlobals();
    }

    void menuBar() {
        auto* bar = m_dlg->findChild<QMenuBar*>();
        QVERIFY(bar != nullptr);
        QStringList top;
        for (QAction* action : bar->actions()) {
            top << action->text();
            QVERIFY(action->shortcut().isEmpty());
        }
        QCOMPARE(top, (QStringList{"&File", "&Setup", "&Help"}));
        QVERIFY(bar->actions()[1]->menu() == nullptr);  // Setup is a command on the bar itself
        QStringList file;
        for (QAction* action : bar->actions()[0]->menu()->actions()) {
            file << action->text();
            QVERIFY(action->shortcut().isEmpty());
        }
        QCOMPARE(file, (QStringList{"&open", "Open &folder...", "e&xit"}));
        QCOMPARE(bar->actions()[2]->menu()->actions().size(), 1);
        QCOMPARE(bar->actions()[2]->menu()->actions()[0]->text(), QString("&About"));
    }

    void commandsOpenTheirDialogs() {
        auto* bar = m_dlg->findChild<QMenuBar*>();
        QAction* about = bar->actions()[2]->menu()->actions()[0];
        QCOMPARE(NextModalTitle([&] { about->trigger(); }), QString("About loader"));
        QCOMPARE(NextModalTitle([&] { bar->actions()[1]->trigger(); }), QString("Setup"));
        // The triggers above work on a hidden window, but F1 is a key press, so the window is
        // shown and exposed before the key is sent.
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
        QCOMPARE(NextModalTitle([&] { QTest::keyClick(m_dlg.get(), Qt::Key_F1); }),
                 QString("About loader"));
    }

    void aboutBox() {
        // Stays null if no dialog appears. It is compared with null and not dereferenced, since
        // the dialog may be gone once OnAbout() returns; for the same reason the label texts are
        // copied while it is open.
        QWidget* seen = nullptr;
        QStringList texts;
        OnNextModal([&](QWidget* modal) {
            seen = modal;
            for (QLabel* label : modal->findChildren<QLabel*>()) {
                texts << label->text();
            }
            QTest::keyClick(modal, Qt::Key_Return);  // OK is the default button
        });
        theApp.OnAbout();
        QVERIFY(seen != nullptr);
        QVERIFY(texts.contains("EEPROM Loader Version 1.0"));
    }

    // A request to end the program (a signal) while a dialog's own loop runs inside the
    // window's: the dialog is cancelled, so that its loop ends, and the window ends with it.
    void endRequestCancelsTheOpenDialog() {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
        int result = -1;
        QObject::connect(m_dlg.get(), &QDialog::finished, [&result](int r) { result = r; });
        QString title;
        OnNextModal([&title](QWidget* modal) {
            title = modal->windowTitle();
            theApp.EndOnRequest();
        });
        theApp.OnSetup();  // returns once its dialog has gone
        QCOMPARE(title, QString("Setup"));
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(!m_dlg->isVisible());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        // Setup was cancelled, not confirmed: nothing was written.
        QVERIFY(QDir(config.path()).isEmpty());
    }

    void exitEndsLikeTheExitButton() {
        // Here the modal is the main window itself, running in exec() below. OnFileExit() is
        // called from inside that loop and has to end it with Accepted.
        OnNextModal([](QWidget*) { theApp.OnFileExit(); });
        QCOMPARE(m_dlg->exec(), QDialog::Accepted);
    }

    void openDialog() {
        const QString chosen = QDir(m_dir->Path()).filePath("listed.hex");
        QStringList filters;
        QString firstFilter;
        QWidget* parent = nullptr;
        OnNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog != nullptr);
            filters = dialog->nameFilters();
            firstFilter = dialog->selectedNameFilter();
            parent = dialog->parentWidget();
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
            dialog->selectFile(chosen);
            // selectFile leaves the name field alone once it has the focus, which the dialog
            // gives it when it is activated, sooner or later: the name is typed in as a user
            // would, or the field may still hold the initial "*.hex".
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name != nullptr);
            name->setText(QFileInfo(chosen).fileName());
            static_cast<QDialog*>(dialog)->accept();  // the Open button
        });
        const std::optional<std::string> path = ChooseFileToOpen(m_dlg.get());
        QCOMPARE(filters, (QStringList{"Hex Files (*.hex)",
                                       "S-Record Files (*.srec *.s19 *.s28 *.s37 *.mot)",
                                       "Binary Files (*.bin)", "All Files (*.*)"}));
        QCOMPARE(firstFilter, QString("Hex Files (*.hex)"));
        QCOMPARE(parent, m_dlg.get());
        QVERIFY(path.has_value());
        QCOMPARE(QString::fromStdString(*path), chosen);

        OnNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
        QVERIFY(!ChooseFileToOpen(m_dlg.get()).has_value());
    }

    // "All Files" offers every file of the directory, also names without a dot.
    void openDialogAllFiles() {
        // README has no dot, so it would drop out if "*.*" were matched literally.
        m_dir->Write("README", "no dot");
        m_dir->Write("image.bin", "binary");
        QStringList offered;
        OnNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog != nullptr);
            dialog->setDirectory(m_dir->Path());
            dialog->selectNameFilter("All Files (*.*)");
            // "listView" is the object name inside Qt's own file dialog, so this lookup needs that
            // dialog rather than a native one.
            auto* view = dialog->findChild<QListView*>("listView");
            QVERIFY(view != nullptr);
            // Rereads the model at each call, starting from an empty list, because it is polled
            // below. Disabled rows are left out: a file system model can keep files that fail the
            // name filter as greyed entries.
            auto shown = [view, &offered] {
                offered.clear();
                const QModelIndex root = view->rootIndex();
                for (int row = 0; row < view->model()->rowCount(root); ++row) {
                    const QModelIndex index = view->model()->index(row, 0, root);
                    if ((view->model()->flags(index) & Qt::ItemIsEnabled) != 0) {
                        offered << index.data().toString();
                    }
                }
                // Sorting makes the result independent of the view's order. The comparison is
                // case-sensitive, so README comes before the lower-case names.
                offered.sort();
                return offered;
            };
            // The model reads the directory in the background, so the check is retried until the
            // expected names appear or the time runs out.
            QTRY_COMPARE(shown(), (QStringList{"README", "image.bin", "listed.hex", "listed.txt"}));
            dialog->selectNameFilter("Hex Files (*.hex)");
            QTRY_COMPARE(shown(), QStringList{"listed.hex"});
            dialog->reject();
        });
        QVERIFY(!ChooseFileToOpen(m_dlg.get()).has_value());
    }

    // The file's content chooses the reader: a binary goes to 0000, S-records to their addresses.
    void openLoadsOtherFormatsByTheirContent() {
        struct Case {
            const char* name;
            QByteArray content;
            std::uint8_t first;  // the first data block's first byte
        };
        const Case cases[] = {
            {"firmware.bin", QByteArray("\x02\x00\x06", 3), 0x02},
            {"firmware.s19", "S1050000A556FF\nS9030000FC\n", 0xA5},
        };
        for (const Case& c : cases) {
            QTemporaryDir elsewhere;
            const QString chosen = elsewhere.filePath(c.name);
            QFile file(chosen);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(c.content);
            file.close();
            m_port->written.clear();
            theApp.SetFileChooser([&](QWidget*) {
                return std::optional<std::string>(QFile::encodeName(chosen).toStdString());
            });
            theApp.OnFileOpen();
            QVERIFY(WaitForDownloadEnd(*m_dlg));
            QCOMPARE(FirstPayloadBytes(*m_port), std::vector<std::uint8_t>{c.first});
            QVERIFY2(m_boxes.boxes.empty(), c.name);
            QVERIFY2(m_boxes.questions.empty(), c.name);
        }
    }

    // A file that holds no records and is not named as a binary (notes chosen under "All
    // Files"), or that is text, is asked about before anything is sent, and so is a binary with
    // more than the target's 64 KiB, under a caption of its own: No sends nothing and leaves the
    // board alone, Yes sends its bytes as a binary from 0000.
    void openAsksBeforeSendingWhatIsNoProgram_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("asked");  // a part of the question's text
        QTest::addColumn<int>("blocks");     // sent on Yes, each starting with the file's byte
        const QByteArray notes = "buy milk\n";
        const QByteArray big(0x10000 + 16, '\x5A');
        const QString noRecords = "'notes' holds no HEX records or S-records";
        QTest::newRow("notes, No")
            << "notes.txt" << notes << false << "Binary File" << noRecords << 1;
        QTest::newRow("notes, Yes")
            << "notes.txt" << notes << true << "Binary File" << noRecords << 1;
        // Text is asked about whatever its name; a damaged record among records as a damaged
        // HEX file.
        QTest::newRow("notes named .bin, No")
            << "notes.bin" << notes << false << "Binary File" << noRecords << 1;
        QTest::newRow("notes named .bin, Yes")
            << "notes.bin" << notes << true << "Binary File" << noRecords << 1;
        QTest::newRow("damaged first record, No")
            << "firmware" << QByteArray("x0300000002000CF1\n:00000001FF\n") << false
            << "Damaged HEX File"
            << "'firmware' has problems" << 0;
        QTest::newRow("binary beyond 64 KiB, No")
            << "big.bin" << big << false << "Damaged Binary File"
            << "'big' has problems" << 0x2000 / 64;
        QTest::newRow("binary beyond 64 KiB, Yes")
            << "big.bin" << big << true << "Damaged Binary File"
            << "'big' has problems" << 0x2000 / 64;
    }

    void openAsksBeforeSendingWhatIsNoProgram() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, answer);
        QFETCH(QString, caption);
        QFETCH(QString, asked);
        QFETCH(int, blocks);
        QTemporaryDir elsewhere;
        const QString chosen = elsewhere.filePath(name);
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        m_boxes.answer = answer;
        theApp.SetFileChooser([&](QWidget*) {
            return std::optional<std::string>(QFile::encodeName(chosen).toStdString());
        });
        theApp.OnFileOpen();
        QVERIFY(WaitForDownloadEnd(*m_dlg, 20000));
        QCOMPARE(m_boxes.questions.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(m_boxes.questions[0].caption), caption);
        QVERIFY2(QString::fromStdString(m_boxes.questions[0].text).contains(asked),
                 m_boxes.questions[0].text.c_str());
        QVERIFY(m_boxes.boxes.empty());
        if (answer) {
            QCOMPARE(FirstPayloadBytes(*m_port),
                     std::vector<std::uint8_t>(static_cast<std::size_t>(blocks),
                                               static_cast<std::uint8_t>(content[0])));
        } else {
            QCOMPARE(m_port->openCount, 0);
            QVERIFY(m_port->written.empty());
        }
    }

    void openCancelled() {
        // A marker value: cancelling must leave the path untouched, not clear it, and must not
        // open the port.
        g_downloadPath = "before";
        theApp.SetFileChooser([](QWidget*) { return std::nullopt; });
        theApp.OnFileOpen();
        QCOMPARE(g_downloadPath, std::string("before"));
        QCOMPARE(m_port->openCount, 0);
    }

    void openDownloadsTheChosenFile() {
        // Anywhere, with any extension, chosen before anything is selected in the list.
        QTemporaryDir elsewhere;
        const QString chosen = elsewhere.filePath("program.bin");
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(HexFile(0, {0x56}));
        file.close();
        QWidget* owner = nullptr;
        theApp.SetFileChooser([&](QWidget* dialogOwner) {
            owner = dialogOwner;
            return std::optional<std::string>(QFile::encodeName(chosen).toStdString());
        });
        const QString descriptionBefore = m_dlg->Description();

        theApp.OnFileOpen();
        QVERIFY(WaitForDownloadEnd(*m_dlg));
        QCOMPARE(owner, m_dlg.get());
        QCOMPARE(g_downloadPath, QFile::encodeName(chosen).toStdString());
        QCOMPARE(FirstPayloadBytes(*m_port), std::vector<std::uint8_t>{0x56});
        QVERIFY(m_boxes.boxes.empty());
        // The file is armed: Download sends it again, the window names it, and the list and the
        // description box show no other file as the one that goes.
        QVERIFY(m_dlg->DownloadButton()->isEnabled());
        QCOMPARE(m_dlg->FileList()->currentRow(), -1);
        QVERIFY(m_dlg->FileList()->selectedItems().isEmpty());
        QVERIFY(descriptionBefore != m_dlg->Description());
        QCOMPARE(m_dlg->Description(), QString("No description found."));
        QVERIFY2(m_dlg->ArmedFileLabel()->text().contains("program.bin"),
                 qPrintable(m_dlg->ArmedFileLabel()->text()));

        // After a selection, another open takes the selection away: the list no longer shows
        // the entry as the file that goes. Choosing the entry again arms it.
        m_dlg->FileList()->setCurrentRow(0);
        QCOMPARE(m_dlg->Description(), QString("listed"));
        theApp.OnFileOpen();
        QVERIFY(WaitForDownloadEnd(*m_dlg));
        QVERIFY(m_dlg->FileList()->selectedItems().isEmpty());
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
        QListWidget* list = m_dlg->FileList();
        const QPoint entry = list->visualItemRect(list->item(0)).center();
        // A double-click as the desktop delivers it: press and release, then the second press.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, entry);
        QVERIFY(WaitForDownloadEnd(*m_dlg));
        QCOMPARE(FirstPayloadBytes(*m_port), (std::vector<std::uint8_t>{0x56, 0x56, 0x34}));
        QCOMPARE(m_dlg->Description(), QString("listed"));
        QVERIFY(m_dlg->DownloadButton()->isEnabled());
    }

    // File/"Open folder..." lists the chosen folder (with the descriptions of its files) and
    // remembers it in the profile for the next start; a cancelled choice changes nothing.
    void openFolderListsAndRemembers() {
        QTemporaryDir other;
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        QFile program(other.filePath("other.hex"));
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write(HexFile(0, {0x78}));
        program.close();
        const std::string folder = QFile::encodeName(other.path()).toStdString();
        std::optional<std::string> answer;
        theApp.SetFolderChooser([&](QWidget*) { return answer; });
        QAction* openFolder = nullptr;
        for (QMenu* menu : m_dlg->findChildren<QMenu*>()) {
            for (QAction* action : menu->actions()) {
                if (action->text() == QStringLiteral("Open &folder...")) {
                    openFolder = action;
                }
            }
        }
        QVERIFY(openFolder != nullptr);
        QFile profile(QString::fromStdString(theApp.ProfilePath()));

        openFolder->trigger();  // cancelled
        QCOMPARE(m_dlg->FileList()->item(0)->text(), QStringLiteral("listed"));
        QVERIFY(!profile.exists());

        answer = folder;
        openFolder->trigger();
        QCOMPARE(m_dlg->FileList()->count(), 1);
        QCOMPARE(m_dlg->FileList()->item(0)->text(), QStringLiteral("other"));
        m_dlg->FileList()->setCurrentRow(0);
        QCOMPARE(m_dlg->Description(), QStringLiteral("No description found."));
        QVERIFY(m_dlg->DownloadButton()->isEnabled());
        m_dlg->OnDownload();
        QVERIFY(WaitForDownloadEnd(*m_dlg));
        QCOMPARE(FirstPayloadBytes(*m_port), std::vector<std::uint8_t>{0x78});
        QVERIFY(profile.open(QIODevice::ReadOnly));
        QVERIFY2(profile.readAll().contains(QByteArray("Folder=") + folder.c_str()),
                 qPrintable(profile.fileName()));
        QVERIFY(m_boxes.boxes.empty());
    }
};

Z417_UI_SUITE(MenuCommandsTest);

#include "menu_commands_test.moc"
