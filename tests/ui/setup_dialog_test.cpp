// The Setup command: the dialog opens from the profile, OK stores and writes all three settings,
// Cancel writes nothing, and values outside the dialog's tables pass through unchanged.

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>

#include "settings/profile.h"
#include "ui/loader_app.h"
#include "ui/loader_dlg.h"
#include "ui/setup_dlg.h"
#include "ui_test_support.h"

namespace {

// The texts of the checked buttons, in template order.
QStringList Checked(QWidget* dialog) {
    QStringList texts;
    for (QRadioButton* button : dialog->findChildren<QRadioButton*>()) {
        if (button->isChecked()) {
            texts << button->text();
        }
    }
    return texts;
}

QRadioButton* Button(QWidget* dialog, const QString& text) {
    for (QRadioButton* button : dialog->findChildren<QRadioButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

class SetupDialogTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<WorkDir> m_dir;
    std::unique_ptr<CLoaderDlg> m_dlg;
    BoxRecorder m_boxes;

    QString Profile() const { return QString::fromStdString(theApp.ProfilePath()); }

    void WriteProfile(const QByteArray& text) {
        if (text == "<missing>") {
            return;
        }
        QFile file(Profile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

private slots:
    void init() {
        ResetGlobals();
        m_config = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
        m_dir = std::make_unique<WorkDir>();
        m_dir->Write("a.hex", ":00000001FF\n");
        m_dlg = std::make_unique<CLoaderDlg>();
        m_boxes.boxes.clear();  // each test sees its own boxes only
        m_boxes.Attach(*m_dlg);
        m_dlg->OnInitDialog();
        theApp.AttachMainWindow(*m_dlg);
        // What the window held before; every opening replaces it with the profile's values.
        m_dlg->SetLinkSettings({1200, "held", 5});
    }

    void cleanup() {
        m_dlg.reset();
        m_dir.reset();
        ResetGlobals();
        qunsetenv("XDG_CONFIG_HOME");
        m_config.reset();
    }

    void profileNamedAfterProgram() {
        QCOMPARE(Profile(), m_config->path() + "/" + QCoreApplication::applicationName() + ".INI");
    }

    void setup_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("checkedAtOpen");
        QTest::addColumn<int>("baudRate");
        QTest::addColumn<QString>("portName");
        QTest::addColumn<int>("destination");
        QTest::addColumn<QByteArray>("after");

        const QByteArray stored = "[Port]\nBaudrate=4800\nPort=COM2\nDestination=1\n";
        QTest::newRow("no profile: defaults, OK writes them")
            << QByteArray("<missing>") << QStringList{} << true
            << QStringList{"9600", "COM1", "SRAM"} << 9600 << "COM1" << 2
            << QByteArray("[Port]\nBaudrate=9600\nPort=COM1\nDestination=2\n");
        QTest::newRow("stored values, choices on OK")
            << stored << QStringList{"19200", "COM1", "SRAM"} << true
            << QStringList{"4800", "COM2", "EEPROM"} << 19200 << "COM1" << 2
            << QByteArray("[Port]\nBaudrate=19200\nPort=COM1\nDestination=2\n");
        QTest::newRow("Cancel writes nothing, the window holds the profile's values")
            << stored << QStringList{"19200", "COM1", "SRAM"} << false
            << QStringList{"4800", "COM2", "EEPROM"} << 4800 << "COM2" << 1 << stored;
        QTest::newRow("38400: Other, kept and written back")
            << QByteArray("[Port]\nBaudrate=38400\nPort=COM1\nDestination=2\n") << QStringList{}
            << true << QStringList{"Other", "COM1", "SRAM"} << 38400 << "COM1" << 2
            << QByteArray("[Port]\nBaudrate=38400\nPort=COM1\nDestination=2\n");
        QTest::newRow("38400, then 19200 chosen")
            << QByteArray("[Port]\nBaudrate=38400\n") << QStringList{"19200"} << true
            << QStringList{"Other", "COM1", "SRAM"} << 19200 << "COM1" << 2
            << QByteArray("[Port]\nBaudrate=19200\nPort=COM1\nDestination=2\n");
        QTest::newRow("lower-case port name: Other, kept")
            << QByteArray("[Port]\nPort=com2\n") << QStringList{} << true
            << QStringList{"9600", "Other", "SRAM"} << 9600 << "com2" << 2
            << QByteArray("[Port]\nPort=com2\nBaudrate=9600\nDestination=2\n");
        QTest::newRow("destination 1 is EEPROM; SRAM chosen stores 2")
            << QByteArray("[Port]\nDestination=1\n") << QStringList{"SRAM"} << true
            << QStringList{"9600", "COM1", "EEPROM"} << 9600 << "COM1" << 2
            << QByteArray("[Port]\nDestination=2\nBaudrate=9600\nPort=COM1\n");
        QTest::newRow("destination 7: no button, kept")
            << QByteArray("; link\n[Port]\nDestination=7\n[Other]\nx=1\n") << QStringList{} << true
            << QStringList{"9600", "COM1"} << 9600 << "COM1" << 7
            << QByteArray(
                   "; link\n[Port]\nDestination=7\nBaudrate=9600\nPort=COM1\n[Other]\nx=1\n");
    }

    void setup() {
        QFETCH(QByteArray, before);
        QFETCH(QStringList, clicks);
        QFETCH(bool, ok);
        QFETCH(QStringList, checkedAtOpen);
        QFETCH(int, baudRate);
        QFETCH(QString, portName);
        QFETCH(int, destination);
        QFETCH(QByteArray, after);
        WriteProfile(before);

        QStringList checked;
        OnNextModal([&](QWidget* dialog) {
            checked = Checked(dialog);
            for (const QString& text : clicks) {
                QRadioButton* button = Button(dialog, text);
                QVERIFY2(button != nullptr, qPrintable(text));
                QTest::mouseClick(button, Qt::LeftButton);
            }
            PushButton(dialog, ok ? "OK" : "Cancel")->click();
        });
        theApp.OnSetup();

        QCOMPARE(checked, checkedAtOpen);
        QCOMPARE(m_dlg->LinkSettings().baudRate, baudRate);
        QCOMPARE(QString::fromStdString(m_dlg->LinkSettings().portName), portName);
        QCOMPARE(m_dlg->LinkSettings().destination, destination);
        QCOMPARE(ReadAll(Profile()), after);
        QVERIFY(m_boxes.boxes.empty());
    }

    // "Other" in the port and baud-rate columns: any device and any positive rate.
    void other_data() {
        QTest::addColumn<QByteArray>("before");
        // "type:port:TEXT" types into a combo box, "pick:baud:ROW" chooses from its list,
        // "click:TEXT" clicks a radio button.
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("checkedAtOpen");
        QTest::addColumn<QString>("portShown");  // the port combo's text at opening
        QTest::addColumn<QString>("baudShown");  // the baud-rate combo's text at opening
        QTest::addColumn<int>("baudRate");
        QTest::addColumn<QString>("portName");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("hand-set device opens under Other and is written back")
            << QByteArray("[Port]\nPort=/dev/ttyUSB3\n") << QStringList{}
            << QStringList{"9600", "Other", "SRAM"} << "/dev/ttyUSB3"
            << "38400" << 9600 << "/dev/ttyUSB3"
            << QByteArray("[Port]\nPort=/dev/ttyUSB3\nBaudrate=9600\nDestination=2\n");
        QTest::newRow("115200 opens under Other with its rate")
            << QByteArray("[Port]\nBaudrate=115200\n") << QStringList{}
            << QStringList{"Other", "COM1", "SRAM"} << ""
            << "115200" << 115200 << "COM1"
            << QByteArray("[Port]\nBaudrate=115200\nPort=COM1\nDestination=2\n");
        QTest::newRow("a typed device chooses Other")
            << QByteArray("<missing>") << QStringList{"type:port:/dev/ttyACM0"}
            << QStringList{"9600", "COM1", "SRAM"} << ""
            << "38400" << 9600 << "/dev/ttyACM0"
            << QByteArray("[Port]\nBaudrate=9600\nPort=/dev/ttyACM0\nDestination=2\n");
        QTest::newRow("a typed rate chooses Other")
            << QByteArray("<missing>") << QStringList{"type:baud:250000"}
            << QStringList{"9600", "COM1", "SRAM"} << ""
            << "38400" << 250000 << "COM1"
            << QByteArray("[Port]\nBaudrate=250000\nPort=COM1\nDestination=2\n");
        QTest::newRow("57600 picked from the list")
            << QByteArray("<missing>") << QStringList{"pick:baud:1"}
            << QStringList{"9600", "COM1", "SRAM"} << ""
            << "38400" << 57600 << "COM1"
            << QByteArray("[Port]\nBaudrate=57600\nPort=COM1\nDestination=2\n");
        QTest::newRow("back from Other to the radio buttons")
            << QByteArray("[Port]\nBaudrate=57600\nPort=ttyUSB0\n")
            << QStringList{"click:COM2", "click:4800"} << QStringList{"Other", "Other", "SRAM"}
            << "ttyUSB0"
            << "57600" << 4800 << "COM2"
            << QByteArray("[Port]\nBaudrate=4800\nPort=COM2\nDestination=2\n");
    }

    void other() {
        QFETCH(QByteArray, before);
        QFETCH(QStringList, actions);
        QFETCH(QStringList, checkedAtOpen);
        QFETCH(QString, portShown);
        QFETCH(QString, baudShown);
        QFETCH(int, baudRate);
        QFETCH(QString, portName);
        QFETCH(QByteArray, after);
        WriteProfile(before);

        QStringList checked;
        QString portAtOpen;
        QString baudAtOpen;
        OnNextModal([&](QWidget* dialog) {
            checked = Checked(dialog);
            auto* port = dialog->findChild<QComboBox*>("portCombo");
            auto* baud = dialog->findChild<QComboBox*>("baudCombo");
            QVERIFY(port != nullptr && baud != nullptr);
            QVERIFY(port->isEditable() && baud->isEditable());
            portAtOpen = port->currentText();
            baudAtOpen = baud->currentText();
            for (const QString& action : actions) {
                const QStringList parts = action.split(':');
                QComboBox* combo = parts.value(1) == "port" ? port : baud;
                if (parts[0] == "click") {
                    QTest::mouseClick(Button(dialog, parts[1]), Qt::LeftButton);
                } else if (parts[0] == "type") {
                    combo->lineEdit()->selectAll();
                    QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
                    QTest::keyClicks(combo->lineEdit(), parts.mid(2).join(':'));
                } else {
                    const int row = parts[2].toInt();
                    combo->setCurrentIndex(row);
                    emit combo->activated(row);  // as the list reports the user's choice
                }
            }
            PushButton(dialog, "OK")->click();
        });
        theApp.OnSetup();

        QCOMPARE(checked, checkedAtOpen);
        if (!portShown.isEmpty()) {
            QCOMPARE(portAtOpen, portShown);
        }
        QCOMPARE(baudAtOpen, baudShown);
        QCOMPARE(m_dlg->LinkSettings().baudRate, baudRate);
        QCOMPARE(QString::fromStdString(m_dlg->LinkSettings().portName), portName);
        QCOMPARE(ReadAll(Profile()), after);
    }

    // A rate that is no positive number keeps the dialog open; nothing is written meanwhile.
    void otherRateMustBeANumber() {
        bool openAfterOk = false;
        OnNextModal([&](QWidget* dialog) {
            QTest::mouseClick(dialog->findChild<QRadioButton*>("baudOther"), Qt::LeftButton);
            auto* baud = dialog->findChild<QComboBox*>("baudCombo");
            baud->setEditText("");
            PushButton(dialog, "OK")->click();
            openAfterOk = dialog->isVisible();
            baud->setEditText("-5");
            PushButton(dialog, "OK")->click();
            openAfterOk = openAfterOk && dialog->isVisible();
            PushButton(dialog, "Cancel")->click();
        });
        theApp.OnSetup();
        QVERIFY(openAfterOk);
        QVERIFY(!QFile::exists(Profile()));
        QCOMPARE(m_dlg->LinkSettings().baudRate, 9600);
    }

    // OK with the entries under "Other" left as the dialog showed them writes back what the
    // profile held, as read: a rate the dialog would refuse when typed, and a plain name that
    // the list shows under a listed device's label.
    void untouchedOkWritesBackAsRead_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("Baudrate=0") << QByteArray("[Port]\nBaudrate=0\nPort=COM1\nDestination=2\n")
                                    << QByteArray("[Port]\nBaudrate=0\nPort=COM1\nDestination=2\n");
        QTest::newRow("Baudrate=-5")
            << QByteArray("[Port]\nBaudrate=-5\nPort=COM2\nDestination=1\n")
            << QByteArray("[Port]\nBaudrate=-5\nPort=COM2\nDestination=1\n");
        QTest::newRow("Port=ttyS0, listed as /dev/ttyS0")
            << QByteArray("[Port]\nBaudrate=9600\nPort=ttyS0\nDestination=2\n")
            << QByteArray("[Port]\nBaudrate=9600\nPort=ttyS0\nDestination=2\n");
    }

    void untouchedOkWritesBackAsRead() {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, written);
        {
            QFile file(Profile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(stored);
        }
        SerialPortInfo uart;
        uart.device = "/dev/ttyS0";
        uart.name = "ttyS0";
        uart.kind = SerialPortInfo::Kind::kBuiltIn;
        CLinkSettings read;
        {
            const CProfile profile(Profile().toStdString());
            read = CLinkSettings::Read(profile);
        }
        CSetupDlg dlg({uart}, read);
        bool closed = false;
        OnNextModal([&](QWidget* dialog) {
            PushButton(dialog, "OK")->click();
            closed = !dialog->isVisible();
            if (!closed) {
                PushButton(dialog, "Cancel")->click();
            }
        });
        QCOMPARE(dlg.exec(), int(QDialog::Accepted));
        QVERIFY(closed);
        const CLinkSettings chosen = dlg.settings();
        QCOMPARE(chosen.baudRate, read.baudRate);
        QCOMPARE(chosen.portName, read.portName);
        QCOMPARE(chosen.destination, read.destination);
        {
            CProfile profile(Profile().toStdString());
            QCOMPARE(chosen.Write(profile), 0);
        }
        QFile file(Profile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), written);
    }

    // The port combo box lists the ports it is given by their labels, shows a stored device
    // under its label, and hands back the device path of a listed port.
    void portList_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shownAtOpen");
        QTest::newRow("stored as a path") << "/dev/ttyUSB0"
                                          << "ttyUSB0 - FT232R USB UART (0403:6001) A50285BI";
        QTest::newRow("stored as a plain name") << "ttyUSB0"
                                                << "ttyUSB0 - FT232R USB UART (0403:6001) A50285BI";
        QTest::newRow("not listed") << "/dev/ttyXR7"
                                    << "/dev/ttyXR7";
    }

    void portList() {
        QFETCH(QString, stored);
        QFETCH(QString, shownAtOpen);
        SerialPortInfo usb;
        usb.device = "/dev/ttyUSB0";
        usb.name = "ttyUSB0";
        usb.kind = SerialPortInfo::Kind::kUsb;
        usb.product = "FT232R USB UART";
        usb.vid = 0x0403;
        usb.pid = 0x6001;
        usb.serialNumber = "A50285BI";
        SerialPortInfo uart;
        uart.device = "/dev/ttyS0";
        uart.name = "ttyS0";
        uart.kind = SerialPortInfo::Kind::kBuiltIn;
        uart.description = "16550A";
        CSetupDlg dlg({usb, uart}, {9600, stored.toStdString(), 2});
        QStringList items;
        QString shown;
        QStringList checked;
        OnNextModal([&](QWidget* dialog) {
            auto* port = dialog->findChild<QComboBox*>("portCombo");
            for (int row = 0; row < port->count(); ++row) {
                items << port->itemText(row);
            }
            shown = port->currentText();
            port->setCurrentIndex(1);
            emit port->activated(1);
            checked = Checked(dialog);
            PushButton(dialog, "OK")->click();
        });
        QCOMPARE(dlg.exec(), int(QDialog::Accepted));
        QCOMPARE(items, (QStringList{QString::fromStdString(usb.Label()),
                                     QString::fromStdString(uart.Label())}));
        QCOMPARE(shown, shownAtOpen);
        QCOMPARE(checked, (QStringList{"9600", "Other", "SRAM"}));
        QCOMPARE(dlg.settings().portName, std::string("/dev/ttyS0"));
    }

    // A profile that cannot be written: a box names it and the reason, and the choice stays in
    // force for the rest of the run, also for the next opening of Setup.
    // The reset: a line and a command, opened from the section [Reset] and written there after
    // the [Port] keys only when the choice changed; width, polarity and time-out kept as they were.
    void reset_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("lineRow");  // the combo's row chosen; -1 leaves it
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("lineAtOpen");
        QTest::addColumn<QString>("commandAtOpen");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("described");  // the window's reset afterwards

        const QByteArray port = "[Port]\nBaudrate=9600\nPort=COM1\nDestination=2\n";
        QTest::newRow("nothing chosen, nothing written") << port << -1 << QString() << "None"
                                                         << "" << port << "none";
        QTest::newRow("a DTR pulse and a command")
            << QByteArray() << 1 << "  relay --pulse 1  "
            << "None"
            << ""
            << port +
                   "[Reset]\nLine=dtr\nWidth=100\nPolarity=assert\nCommand=relay --pulse "
                   "1\nTimeout=5\n"
            << "dtr pulse 100 ms (assert), then command 'relay --pulse 1'";
        const QByteArray tuned =
            port + "[Reset]\nLine=rts\nWidth=30\nPolarity=clear\nCommand=\nTimeout=0.5\n";
        QTest::newRow("the profile's opened, its shape kept")
            << tuned << 0 << "power-cycle"
            << "RTS pulse"
            << ""
            << port +
                   "[Reset]\nLine=none\nWidth=30\nPolarity=clear\nCommand=power-cycle"
                   "\nTimeout=0.5\n"
            << "command 'power-cycle'";
        QTest::newRow("the profile's, unchanged") << tuned << -1 << QString() << "RTS pulse"
                                                  << "" << tuned << "rts pulse 30 ms (clear)";
    }

    void reset() {
        QFETCH(QByteArray, before);
        QFETCH(int, lineRow);
        QFETCH(QString, command);
        QFETCH(QString, lineAtOpen);
        QFETCH(QString, commandAtOpen);
        QFETCH(QByteArray, after);
        QFETCH(QString, described);
        WriteProfile(before.isEmpty() ? QByteArray("<missing>") : before);

        QString lineSeen;
        QString commandSeen;
        OnNextModal([&](QWidget* dialog) {
            auto* line = dialog->findChild<QComboBox*>(QStringLiteral("resetLine"));
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("resetCommand"));
            QVERIFY(line != nullptr && edit != nullptr);
            lineSeen = line->currentText();
            commandSeen = edit->text();
            if (lineRow >= 0) {
                line->setCurrentIndex(lineRow);
            }
            if (!command.isNull()) {
                edit->setText(command);
            }
            PushButton(dialog, "OK")->click();
        });
        theApp.OnSetup();

        QCOMPARE(lineSeen, lineAtOpen);
        QCOMPARE(commandSeen, commandAtOpen);
        QCOMPARE(ReadAll(Profile()), after);
        QCOMPARE(QString::fromStdString(m_dlg->Reset().Describe()), described);
        QVERIFY(m_boxes.boxes.empty());
    }

    void unwritableProfileIsReported() {
        // A regular file where the configuration directory would be: no one can write there.
        const QString blocker = m_config->filePath("blocker");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker + "/config"));
        OnNextModal([](QWidget* dialog) {
            QTest::mouseClick(Button(dialog, "19200"), Qt::LeftButton);
            QTest::mouseClick(Button(dialog, "EEPROM"), Qt::LeftButton);
            PushButton(dialog, "OK")->click();
        });
        theApp.OnSetup();
        QCOMPARE(m_boxes.boxes.size(), std::size_t{1});
        const RecordedBox& box = m_boxes.boxes[0];
        QVERIFY(box.owned);
        QCOMPARE(box.icon, MessageIcon::kWarning);
        QVERIFY2(box.text.find(theApp.ProfilePath()) != std::string::npos, box.text.c_str());
        QVERIFY2(box.text.find(std::strerror(ENOTDIR)) != std::string::npos, box.text.c_str());
        QCOMPARE(m_dlg->LinkSettings().baudRate, 19200);
        QCOMPARE(m_dlg->LinkSettings().destination, 1);

        // The next opening shows the choice, and Cancel keeps it.
        QStringList checked;
        OnNextModal([&checked](QWidget* dialog) {
            checked = Checked(dialog);
            PushButton(dialog, "Cancel")->click();
        });
        theApp.OnSetup();
        QCOMPARE(checked, (QStringList{"19200", "COM1", "EEPROM"}));
        QCOMPARE(m_dlg->LinkSettings().baudRate, 19200);
        QCOMPARE(m_dlg->LinkSettings().destination, 1);
    }

#ifdef Z417_SIM_PATH
    // A running simulated board is in the port list by its pseudo-terminal, said to be one, and
    // choosing it there is what OK keeps and writes.
    void simulatedBoardIsListed() {
        const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
        const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_config->path()));
        QProcess sim;
        const QByteArray device = StartBoard(sim, {"--idle-timeout", "20"});
        const qint64 pid = sim.processId();
        QString label;
        if (device.startsWith('/')) {
            OnNextModal([&](QWidget* dialog) {
                auto* port = dialog->findChild<QComboBox*>("portCombo");
                QVERIFY(port != nullptr);
                // As it opens, the box shows the start of the port it holds.
                QTRY_COMPARE_WITH_TIMEOUT(port->lineEdit()->cursorPosition(), 0, 2000);
                const int row = port->findData(QString::fromLatin1(device));
                QVERIFY2(row >= 0, device.constData());
                label = port->itemText(row);
                // Chosen in the combo's list, opened by F4, with a click on it.
                QTest::keyClick(port, Qt::Key_F4);
                QAbstractItemView* list = port->view();
                QVERIFY(QTest::qWaitFor([list] { return list->isVisible(); }, 5000));
                const QRect item = list->visualRect(list->model()->index(row, 0));
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
                QVERIFY(QTest::qWaitFor([list] { return !list->isVisible(); }, 5000));
                QCOMPARE(port->currentIndex(), row);
                // The box shows the label's start, where the device is named.
                QTRY_COMPARE_WITH_TIMEOUT(port->lineEdit()->cursorPosition(), 0, 2000);
                QTest::mouseClick(PushButton(dialog, "OK"), Qt::LeftButton);
            });
            theApp.OnSetup();
        }
        sim.terminate();
        sim.waitForFinished(5000);
        if (hadRuntime) {
            qputenv("XDG_RUNTIME_DIR", runtimeBefore);
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
        QVERIFY2(device.startsWith('/'), device.constData());
        QCOMPARE(label, QString::fromLatin1(device.mid(5)) + " - simulated board (z417-sim " +
                            QString::number(pid) + ")");
        QCOMPARE(QString::fromStdString(m_dlg->LinkSettings().portName), QString(device));
        QVERIFY2(ReadAll(Profile()).contains("Port=" + device + "\n"), ReadAll(Profile()));
        QVERIFY(m_boxes.boxes.empty());
    }
#endif

    void escapeWritesNothing() {
        OnNextModal([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
        theApp.OnSetup();
        QVERIFY(!QFile::exists(Profile()));
        QCOMPARE(m_dlg->LinkSettings().baudRate, 9600);
    }

    // Setup's OK in a directory that cannot be written leaves the old profile as it was.
    void unwritableDirectoryKeepsProfile() {
        if (::geteuid() == 0) {
            QSKIP("directory permissions do not bind root");
        }
        const QByteArray stored = "[Port]\nBaudrate=4800\nPort=COM2\nDestination=1\n";
        WriteProfile(stored);
        QFile::setPermissions(m_config->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        OnNextModal([](QWidget* dialog) {
            QTest::mouseClick(Button(dialog, "19200"), Qt::LeftButton);
            PushButton(dialog, "OK")->click();
        });
        theApp.OnSetup();
        QFile::setPermissions(m_config->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner);
        QCOMPARE(ReadAll(Profile()), stored);
        QCOMPARE(m_dlg->LinkSettings().baudRate, 19200);  // the running window uses the choice
    }
};

Z417_UI_SUITE(SetupDialogTest);

#include "setup_dialog_test.moc"
