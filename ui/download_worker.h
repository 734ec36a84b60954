#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "ui/message_box.h"

// The window's download thread. The GUI thread hands it a download as a job and goes back to its
// events; the job reports to the window through this object: the progress bar's position as a
// plain value, coalesced so that the scan's thousands of steps cost the GUI thread one update per
// turn of its loop, and every box and question as a prompt that the window shows while the job
// waits for the answer. Showing and hiding the bar wait for the window too, so that the bar, the
// boxes and the port's opening and closing keep their order on the screen.
//
// While a job waits for the answer to a box without an owner window (the serial port's own),
// the window takes input, and a download started then runs here, inside that wait, as a
// download started from the port's box always has: it finds the port still held and ends, and
// the waiting job goes on after it. Only this thread ever touches the port and the image.
//
// Signals are emitted on the GUI thread, in the order the jobs raised them.
class CDownloadWorker : public QObject {
    Q_OBJECT

public:
    using Job = std::function<void()>;   // runs on the download thread
    using Done = std::function<void()>;  // runs on the GUI thread once its job has returned

    explicit CDownloadWorker(QObject* parent = nullptr);
    ~CDownloadWorker() override;
    CDownloadWorker(const CDownloadWorker&) = delete;
    CDownloadWorker& operator=(const CDownloadWorker&) = delete;

    // GUI thread. Queues job: it runs when the thread is idle, or inside a job's wait for the
    // answer to a box without an owner; done follows it.
    void Run(Job job, Done done);
    // GUI thread. The user's answer to prompt id.
    void Answer(int id, bool answer);
    // GUI thread. Ends the thread: every wait returns at once (a question as No), queued jobs
    // are dropped, and the job under way runs to its end without the window.
    void Stop();
    // The last position the download gave the bar; any thread.
    int Position() const { return m_position.load(); }
    // Receives every position the download gives, on the download thread; for tests. Set it
    // while no download runs.
    void SetPositionTap(std::function<void(int)> tap) { m_tap = std::move(tap); }

    // Download thread: the bar shown, moved, hidden; a prompt answered (true for OK and Yes).
    void ShowProgress();
    void MoveProgress(int position);
    void HideProgress();
    bool Ask(const WindowPrompt& prompt);

signals:
    void ProgressShown();
    void ProgressMoved(int position);
    void ProgressHidden();
    // Answer with Answer(id, ...).
    void PromptRaised(int id, const WindowPrompt& prompt);

private:
    struct Pending {
        Job job;
        Done done;
    };

    void Loop();
    void Execute(Pending pending);
    // Posts fn to the GUI thread.
    void Post(std::function<void()> fn);
    // Waits for the answer to id; with takesJobs, runs the jobs queued meanwhile first.
    bool WaitFor(int id, bool takesJobs);
    int NewId();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Pending> m_jobs;
    std::map<int, bool> m_answers;
    bool m_stopping = false;
    int m_nextId = 0;
    std::thread m_thread;

    std::atomic<int> m_position{0};
    std::atomic<bool> m_movePending{false};
    std::function<void(int)> m_tap;
};
