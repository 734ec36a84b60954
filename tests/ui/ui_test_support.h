#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/outcome_table.h"
#include "ui/loader_dlg.h"

class QObject;
class QPushButton;
class QWidget;

// Each test class registers itself under its name; `ui_tests NAME` runs one class, as ctest
// does, and `ui_tests` alone runs them all.
using SuiteFactory = std::function<std::unique_ptr<QObject>()>;
bool RegisterSuite(const char* name, SuiteFactory factory);
#define Z417_UI_SUITE(Class)               \
    static const bool kRegistered##Class = \
        RegisterSuite(#Class, [] { return std::make_unique<Class>(); })

// A fresh directory that is the working directory while the object lives.
class WorkDir {
public:
    WorkDir();
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    QString Path() const { return m_dir.path(); }
    // The directory as the window keeps it: absolute, with its trailing '/'.
    std::string HexDir() const;
    void Write(const QString& name, const QByteArray& bytes) const;

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// The boxes a window would have shown, in order.
struct RecordedBox {
    bool owned;  // owned by the main window
    std::string text;
    std::string caption;
    MessageIcon icon;
    std::string details;  // what the box offers behind its details button
};

class BoxRecorder {
public:
    // Records the window's boxes and answers each with OK; onBox, when set, runs while "the box
    // is shown", before the answer. Its Yes/No questions are recorded too (icon kWarning) and
    // answered with answer, after onQuestion.
    void Attach(CLoaderDlg& dlg);
    std::vector<RecordedBox> boxes;
    std::vector<RecordedBox> questions;
    bool answer = false;
    std::function<void(const RecordedBox&)> onBox;
    std::function<void(const RecordedBox&)> onQuestion;
};

// Empties the globals that the window and the commands share.
void ResetGlobals();

// One of the window's link settings, the others kept, as a test sets up its download.
void SetPortName(CLoaderDlg& dlg, const std::string& portName);
void SetDestination(CLoaderDlg& dlg, std::int32_t destination);

// Handles the window's events until its downloads have ended, for at most limitMs; false when
// one is still running then.
[[nodiscard]] bool WaitForDownloadEnd(CLoaderDlg& dlg, int limitMs = 5000);

// Holds the download's thread at one point until the test lets it go, so that the test can
// work the window while the download is known to be under way there. Every wait is bounded:
// the download goes on by itself after five seconds, and the test fails.
class DownloadGate {
public:
    // Download thread: reports that the download is here and waits to be let go.
    void Hold();
    // GUI thread: handles events until the download is held, for at most five seconds; false
    // when it did not get there.
    [[nodiscard]] bool WaitUntilHeld();
    // GUI thread: lets the download go on.
    void Release();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_released = false;
};

// Runs act on the next modal dialog once it is shown (polling from the event loop), so a test
// can work a dialog that the code under test runs modally. Fails the test if none appears
// within five seconds, and closes one that comes later still. A dialog that act leaves open
// after a failure, or that is still open ten seconds later, is closed and the test fails: a
// test that waits on a dialog fails in seconds rather than hanging.
void OnNextModal(std::function<void(QWidget*)> act);

// Runs act on the main window (g_pMainDlg) once start-up shows it, polling from the event loop,
// then closes the window if act left it open. Fails the test and closes the window if it does
// not show within five seconds, so that a start-up that waits on it ends.
void OnMainWindowShown(std::function<void(CLoaderDlg&)> act);

// The push button with the text among the dialog's children, or null.
QPushButton* PushButton(QWidget* dialog, const QString& text);

// A HEX file holding the given bytes at the address, in records of up to 16 bytes.
QByteArray HexFile(int address, const std::vector<unsigned char>& bytes);

#ifdef Z417_SIM_PATH
// Starts the simulated board with options and returns the device it names on its first line
// (empty, or not a path, when it did not start or said nothing within 5 s).
QByteArray StartBoard(QProcess& sim, const QStringList& options);
#endif

// Runs the registered test classes (all, or the one named by the first argument).
int RunSuites(int argc, char* argv[]);
