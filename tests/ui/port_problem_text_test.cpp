// The window's words for the port's problems: each names the device and what to do in the
// window's terms (Setup), and never the command line's options.

#include <QTest>
#include <string>
#include <vector>

#include "ui/window_port_problem_text.h"
#include "ui_test_support.h"

Q_DECLARE_METATYPE(PortProblem)

namespace {

using Kind = PortProblem::Kind;

PortProblem Problem(Kind kind, int error) {
    PortProblem problem;
    problem.kind = kind;
    problem.error = error;
    problem.portName = "usb:0403:6001";
    problem.devicePath = "/dev/ttyUSB0";
    return problem;
}

// A usb:/serial: name that names no device.
PortProblem Named(Kind kind, std::vector<PortProblem::Adapter> candidates) {
    PortProblem problem = Problem(kind, ENODEV);
    problem.devicePath.clear();
    problem.candidates = std::move(candidates);
    return problem;
}

PortProblem WithAccess(unsigned mode, bool inGroup, bool listed) {
    PortProblem problem = Problem(Kind::kPermission, EACCES);
    problem.access = PortProblem::Access{0, "root", 20, "dialout", mode, inGroup, listed};
    return problem;
}

}  // namespace

class PortProblemTextTest : public QObject {
    Q_OBJECT

private slots:
    void eachKindInTheWindowsTerms_data() {
        QTest::addColumn<PortProblem>("problem");
        QTest::addColumn<QStringList>("parts");  // what the text holds

        QTest::newRow("no such device")
            << Problem(Kind::kNoSuchDevice, ENOENT)
            << QStringList{"there is no device", "'usb:0403:6001'", "Setup", "Other"};
        PortProblem adapter = Problem(Kind::kNoSuchDevice, ENOENT);
        adapter.onlyAdapter = PortProblem::Adapter{"/dev/ttyUSB1", "ttyUSB1 - FT232R (0403:6001)",
                                                   "A50285BI", "0403:6001"};
        QTest::newRow("no such device, one adapter there")
            << adapter << QStringList{"ttyUSB1 - FT232R (0403:6001)", "Other in Setup"};
        QTest::newRow("permission, not in the group")
            << WithAccess(0660, false, false)
            << QStringList{"permission denied", "'dialout'", "administrator", "log out"};
        QTest::newRow("permission, in the group from the next login on")
            << WithAccess(0660, false, true) << QStringList{"'dialout'", "log out and in again"};
        QTest::newRow("permission, in the group already")
            << WithAccess(0660, true, true) << QStringList{"'dialout'", "something else"};
        QTest::newRow("permission, owner only")
            << WithAccess(0600, false, false) << QStringList{"'root'", "mode 0600"};
        PortProblem held = Problem(Kind::kHeldByProcess, EBUSY);
        held.holders = {{42, "screen"}};
        held.lockFile = PortProblem::LockFile{"/run/lock/LCK..ttyUSB0", {77, "minicom"}};
        QTest::newRow("held") << held << QStringList{"screen (process 42)", "minicom (process 77)"};
        QTest::newRow("held by someone unseen")
            << Problem(Kind::kHeldByProcess, EBUSY) << QStringList{"another program"};
        QTest::newRow("not a serial device")
            << Problem(Kind::kNotSerial, ENOTTY) << QStringList{"not a serial device", "Setup"};
        QTest::newRow("own terminal")
            << Problem(Kind::kOwnTerminal, EDEADLK) << QStringList{"terminal", "Setup"};
        PortProblem refused = Problem(Kind::kSettingsRefused, EINVAL);
        refused.baudRate = 123;
        QTest::newRow("settings refused") << refused << QStringList{"123 baud", "Setup"};
        QTest::newRow("gone") << Problem(Kind::kGone, EIO)
                              << QStringList{"Input/output error", "unplugged"};
        QTest::newRow("other") << Problem(Kind::kOther, ETIMEDOUT)
                               << QStringList{"Connection timed out"};

        const std::vector<PortProblem::Adapter> adapters = {
            {"/dev/ttyUSB1", "ttyUSB1 - CH340 (1a86:7523)", "", "1a86:7523"},
            {"/dev/ttyUSB2", "ttyUSB2 - CH340 (1a86:7523)", "", "1a86:7523"}};
        QTest::newRow("name matches none")
            << Named(Kind::kNoMatch, adapters)
            << QStringList{"ttyUSB1 - CH340 (1a86:7523); ttyUSB2 - CH340 (1a86:7523)", "Setup"};
        QTest::newRow("name matches none, no adapter there")
            << Named(Kind::kNoMatch, {}) << QStringList{"none is connected", "Setup"};
        QTest::newRow("name matches several")
            << Named(Kind::kSeveralMatch, adapters)
            << QStringList{"2 USB serial adapters", "ttyUSB2 - CH340", "Setup"};
        QTest::newRow("no USB id") << Named(Kind::kBadUsbId, {}) << QStringList{"VID:PID", "Setup"};
        QTest::newRow("no serial number")
            << Named(Kind::kNoSerialNumber, {}) << QStringList{"serial number", "Setup"};
        QTest::newRow("ports not listed")
            << Named(Kind::kPortsUnlisted, {}) << QStringList{"could not be listed", "Setup"};
    }

    void eachKindInTheWindowsTerms() {
        QFETCH(PortProblem, problem);
        QFETCH(QStringList, parts);
        const QString text = QString::fromStdString(CWindowPortProblemText().Reason(problem));
        QVERIFY2(text.contains(problem.devicePath.empty() ? "'usb:0403:6001'" : "/dev/ttyUSB0"),
                 qPrintable(text));
        for (const QString& part : parts) {
            QVERIFY2(text.contains(part), qPrintable(part + " not in: " + text));
        }
        for (const char* option : {"-p", "--list-ports", "z417-load", "usermod", "newgrp"}) {
            QVERIFY2(!text.contains(option), qPrintable(text));
        }
    }
};

Z417_UI_SUITE(PortProblemTextTest);

#include "port_problem_text_test.moc"
