#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "session/session_observer.h"
#include "ui/download_request.h"
#include "ui/gui_thread_queue.h"
#include "ui/message_box.h"

class CHexImage;
class IByteLink;

// The window's download thread, and the session's observer on it. The GUI thread hands it a
// download as a request and goes back to its events; the session reports to the window through
// this object: the progress bar's position as a plain value, coalesced so that the scan's
// thousands of steps cost the GUI thread one update per turn of its loop, and every box and
// question as a prompt that the window shows while the download waits for the answer. Showing
// and hiding the bar wait for the window too, so that the bar, the boxes and the port's opening
// and closing keep their order on the screen.
//
// Downloads run one after the other, each to its end: a wait for an answer is only a wait. The
// thread alone touches the line and the image while a download runs.
//
// Signals are emitted on the GUI thread, in the order the download raised them.
class CDownloadWorker : public QObject, private ISessionObserver {
    Q_OBJECT

public:
    // Runs on the GUI thread once its download has ended.
    using Done = std::function<void(DownloadResult result)>;
    // Bytes of the reader's text that a download's record keeps at most.
    static constexpr std::size_t kReaderTextKept = 4096;

    // The downloads go over link into image; neither is owned.
    CDownloadWorker(IByteLink& link, CHexImage& image, QObject* parent = nullptr);
    ~CDownloadWorker() override;
    CDownloadWorker(const CDownloadWorker&) = delete;
    CDownloadWorker& operator=(const CDownloadWorker&) = delete;

    // GUI thread, while no download runs: the line the downloads use from now on.
    void UseLink(IByteLink& link) { m_link = &link; }
    // GUI thread. Queues the download; it runs when the one before it has ended, and done follows.
    void Run(DownloadRequest request, Done done);
    // GUI thread. The user's answer to prompt id.
    void Answer(int id, bool answer);
    // GUI thread. Ends the download under way before its next block goes out, as stopped; the
    // ones queued after it are not touched.
    void StopDownload();
    // GUI thread. The window is ending: the download under way ends before its next block, as
    // StopDownload ends it, and from now on no wait of it waits for the window (every question is
    // answered No); the ones queued are dropped. Its end is reported as usual.
    void StopUnattended();
    // GUI thread. Ends the thread: every wait returns at once (a question as No), queued
    // downloads are dropped, and the one under way runs to its end without the window.
    void Stop();
    // The last position the download gave the bar; any thread.
    int Position() const { return m_position.load(); }
    // Receives every position the download gives, on the download thread; for tests. Set it
    // while no download runs.
    void SetPositionTap(std::function<void(int)> tap) { m_tap = std::move(tap); }

signals:
    void ProgressShown();
    void ProgressMoved(int position);
    void ProgressHidden();
    // Answer with Answer(id, ...).
    void PromptRaised(int id, const WindowPrompt& prompt);

private:
    struct Pending {
        DownloadRequest request;
        Done done;
    };

    // The session's events and prompts, on the download thread.
    void Notify(const SessionEvent& event) override;
    bool Ask(const SessionPrompt& prompt) override;

    void Loop();
    DownloadResult Execute(const DownloadRequest& request, std::stop_token stop);
    // The reader's lines: to standard output, and the first of them to the record.
    void WriteReaderText(const std::string& text);
    // Posts fn to the GUI thread.
    void Post(std::function<void()> fn);
    // Posts fn and waits until the GUI thread has run it.
    void PostAndWait(std::function<void()> fn);
    // Waits for the answer to id.
    bool WaitFor(int id);
    int NewId();

    IByteLink* m_link;
    CHexImage& m_image;
    CGuiThreadQueue m_gui;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Pending> m_jobs;
    std::map<int, bool> m_answers;
    bool m_stopping = false;
    bool m_unattended = false;        // nobody answers any more: see StopUnattended
    std::stop_source m_downloadStop;  // the download under way's
    int m_nextId = 0;
    std::thread m_thread;

    std::atomic<int> m_position{0};
    std::atomic<bool> m_movePending{false};
    std::function<void(int)> m_tap;
    // The download thread's own: the reader's text of the download under way.
    std::string m_readerText;
    bool m_readerTextCut = false;
    double m_promptSeconds = 0;  // spent waiting for the user's answers
};
