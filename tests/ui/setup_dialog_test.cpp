// The Setup command: the dialog opens from the profile, OK stores and writes all three settings,
// Cancel writes nothing, and values outside the dialog's tables pass through unchanged.

#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>

#include "app/loader_app.h"
#include "ui/loader_dlg.h"
#include "ui/resource.h"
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
        m_boxes.Attach(*m_dlg);
        m_dlg->Create();
        g_pMainDlg = m_dlg.get();
        // What the window held before; every opening replaces it with the profile's values.
        m_dlg->m_baudRate = 1200;
        m_dlg->m_portName = "held";
        m_dlg->m_destination = 5;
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
        QTest::newRow("38400: no button, kept and written back")
            << QByteArray("[Port]\nBaudrate=38400\nPort=COM1\nDestination=2\n") << QStringList{}
            << true << QStringList{"COM1", "SRAM"} << 38400 << "COM1" << 2
            << QByteArray("[Port]\nBaudrate=38400\nPort=COM1\nDestination=2\n");
        QTest::newRow("38400, then 19200 chosen")
            << QByteArray("[Port]\nBaudrate=38400\n") << QStringList{"19200"} << true
            << QStringList{"COM1", "SRAM"} << 19200 << "COM1" << 2
            << QByteArray("[Port]\nBaudrate=19200\nPort=COM1\nDestination=2\n");
        QTest::newRow("lower-case port name: no button, kept")
            << QByteArray("[Port]\nPort=com2\n") << QStringList{} << true
            << QStringList{"9600", "SRAM"} << 9600 << "com2" << 2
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
            const int id = ok ? IDOK : IDCANCEL;
            qobject_cast<QPushButton*>(qobject_cast<CSetupDlg*>(dialog)->GetDlgItem(id))->click();
        });
        theApp.OnCmdMsg(ID_SETUP);

        QCOMPARE(checked, checkedAtOpen);
        QCOMPARE(m_dlg->m_baudRate, baudRate);
        QCOMPARE(QString::fromStdString(m_dlg->m_portName), portName);
        QCOMPARE(m_dlg->m_destination, destination);
        QCOMPARE(ReadAll(Profile()), after);
        QVERIFY(m_boxes.boxes.empty());
    }

    void escapeWritesNothing() {
        OnNextModal([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
        theApp.OnSetup();
        QVERIFY(!QFile::exists(Profile()));
        QCOMPARE(m_dlg->m_baudRate, 9600);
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
            qobject_cast<QPushButton*>(qobject_cast<CSetupDlg*>(dialog)->GetDlgItem(IDOK))->click();
        });
        theApp.OnSetup();
        QFile::setPermissions(m_config->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner);
        QCOMPARE(ReadAll(Profile()), stored);
        QCOMPARE(m_dlg->m_baudRate, 19200);  // the running window uses the choice
    }
};

Z417_UI_SUITE(SetupDialogTest);

#include "setup_dialog_test.moc"
