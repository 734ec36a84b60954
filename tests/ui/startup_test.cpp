// Start-up: the link settings come from the profile as they are written there, start-up never
// writes the profile, and a directory without HEX files ends the program with status 1.

#include <QFile>
#include <QProcess>
#include <QTest>

#include "ui/loader_app.h"
#include "ui/loader_dlg.h"
#include "ui_test_support.h"

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void init() { ResetGlobals(); }

    void settingsReadAtStartUp_data() {
        QTest::addColumn<QByteArray>("profile");  // empty: no file
        QTest::addColumn<int>("baudRate");
        QTest::addColumn<QString>("portName");
        QTest::addColumn<int>("destination");
        QTest::newRow("no profile: defaults") << QByteArray() << 9600 << "COM1" << 2;
        QTest::newRow("values outside Setup's tables pass through")
            << QByteArray("[port]\n  BAUDRATE = 38400\nPort=com3\nDestination=7\n") << 38400
            << "com3" << 7;
    }

    void settingsReadAtStartUp() {
        QFETCH(QByteArray, profile);
        QFETCH(int, baudRate);
        QFETCH(QString, portName);
        QFETCH(int, destination);
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        WorkDir dir;
        dir.Write("a.hex", ":00000001FF\n");
        const QString path = config.path() + "/" + QCoreApplication::applicationName() + ".INI";
        if (!profile.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(profile);
        }

        int seenBaud = 0;
        std::string seenPort;
        int seenDestination = 0;
        bool shown = false;
        Qt::WindowModality modality = Qt::ApplicationModal;
        OnMainWindowShown([&](CLoaderDlg& window) {
            shown = true;
            modality = window.windowModality();
            seenBaud = window.LinkSettings().baudRate;
            seenPort = window.LinkSettings().portName;
            seenDestination = window.LinkSettings().destination;
        });
        QCOMPARE(theApp.InitInstance(), 0);
        qunsetenv("XDG_CONFIG_HOME");

        QVERIFY(shown);
        // Not modal: the port's own boxes without an owner take input beside it.
        QCOMPARE(modality, Qt::NonModal);
        QCOMPARE(seenBaud, baudRate);
        QCOMPARE(QString::fromStdString(seenPort), portName);
        QCOMPARE(seenDestination, destination);
        QVERIFY(g_pMainDlg == nullptr);
        if (profile.isEmpty()) {
            QVERIFY(!QFile::exists(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), profile);
        }
    }

    void noHexFileEndsWithStatusOne() {
        QTemporaryDir empty;
        QFile notes(empty.filePath("notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();
        QVERIFY(QDir(empty.path()).mkdir("folder.hex"));  // a directory is no HEX file

        QProcess child;
        child.setWorkingDirectory(empty.path());
        child.start(QCoreApplication::applicationFilePath(), {"--no-hex-child"});
        QVERIFY(child.waitForFinished(30000));
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);
        QVERIFY2(output.contains("caption=Error\ntext=No Hexfile found. Must quit\n"
                                 "icon=warning\nowned=1\nwindowShown=0\n"),
                 qPrintable(output));
        QVERIFY(!output.contains("InitInstance returned"));
    }
};

Z417_UI_SUITE(StartupTest);

#include "startup_test.moc"
