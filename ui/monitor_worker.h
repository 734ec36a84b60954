#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "ui/gui_thread_queue.h"

class CSerialPort;
class QSocketNotifier;

// The window's monitor: after a successful download it takes over the port that the download
// left open and runs the monitor engine of the command line on a thread of its own, so that
// the GUI thread never waits for the line. The board's bytes, shown as the engine shows them,
// come back through a pipe that the GUI thread reads when it has bytes; the keys typed go the
// other way through a pipe of their own. Leaving stops the engine and closes the port, which
// puts the line's settings back as the port found them and releases its lock.
class CMonitorWorker : public QObject {
    Q_OBJECT

public:
    explicit CMonitorWorker(QObject* parent = nullptr);
    // Leaves the monitor.
    ~CMonitorWorker() override;
    CMonitorWorker(const CMonitorWorker&) = delete;
    CMonitorWorker& operator=(const CMonitorWorker&) = delete;

    // GUI thread, while not watching. Watches port, open and set up at downloadBaud, at rate.
    // The port belongs to the monitor's thread until Leave or Ended. When the monitor cannot
    // start, the port is closed and Ended follows.
    void Attend(CSerialPort& port, std::int32_t downloadBaud, std::int32_t rate);
    // GUI thread. Sends the bytes to the board; bytes the way to the line has no room for are
    // dropped and counted in the ending's report.
    void Send(const std::string& bytes);
    // GUI thread. Sets the line to the new rate while the monitor runs.
    void ChangeRate(std::int32_t rate);
    // GUI thread. Stops the engine, waits for its thread and closes the port; what the board
    // sent before is still shown. Does nothing while not watching.
    void Leave();
    // True from Attend until Leave or Ended.
    bool Watching() const { return m_thread.joinable(); }

signals:
    // The board's bytes, as the engine shows them.
    void Shown(const std::string& text);
    // The monitor runs on the device at the rate.
    void Started(const QString& device, std::int32_t rate);
    // The rate the line was set to after ChangeRate.
    void RateChanged(std::int32_t rate);
    // The monitor has ended by itself (the line hung up, the rate was refused) or was left; why
    // is empty when the user left it and nothing went wrong.
    void Ended(const QString& why);

private:
    enum Request : int { kNone = 0, kLeave = 1, kRate = 2 };
    static constexpr std::size_t kTakeLimit = 64 * 1024;  // shown bytes read at one time

    // The monitor's thread: the engine until a leave or an ending of its own, then the port
    // closed. Returns why it ended, for Ended.
    std::string Watch(CSerialPort& port, std::int32_t downloadBaud, std::int32_t rate);
    // Reads what the engine has shown so far, up to kTakeLimit; true when more may wait.
    bool TakeShown();
    // The thread has ended: joined, the pipes closed, Ended told.
    void Finish();
    void Wake(Request request);
    void ClosePipes();

    CGuiThreadQueue m_gui;  // what the thread hands to the window
    std::thread m_thread;
    std::atomic<int> m_request{kNone};
    std::atomic<std::int32_t> m_newRate{0};
    std::string m_endReason;  // written by the thread, read after its join
    CUniqueFd m_inputRead;    // keys: the engine's end
    CUniqueFd m_inputWrite;   // keys: the window's end, not blocking
    CUniqueFd m_shownRead;    // the board's shown bytes: the window's end, not blocking
    CUniqueFd m_shownWrite;   // the board's shown bytes: the engine's end
    CUniqueFd m_stopRead;     // a byte here wakes the engine for a request
    CUniqueFd m_stopWrite;
    QSocketNotifier* m_shownNotifier = nullptr;
    std::uint64_t m_dropped = 0;  // keys the way to the line had no room for
    int m_generation = 0;         // counts the monitor's runs, for an ending that comes late
};
