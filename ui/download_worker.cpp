#include "ui/download_worker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "session/download_sequence.h"
#include "ui/window_port_problem_text.h"

CDownloadWorker::CDownloadWorker(IByteLink& link, CHexImage& image, QObject* parent)
    : QObject(parent), m_link(&link), m_image(image), m_gui(this) {}

CDownloadWorker::~CDownloadWorker() {
    Stop();
}

void CDownloadWorker::Run(DownloadRequest request, Done done) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) {
        return;
    }
    m_jobs.push_back({std::move(request), std::move(done)});
    if (!m_thread.joinable()) {
        m_thread = std::thread(&CDownloadWorker::Loop, this);
    }
    m_changed.notify_all();
}

void CDownloadWorker::Answer(int id, bool answer) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_answers[id] = answer;
    m_changed.notify_all();
}

void CDownloadWorker::StopDownload() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_downloadStop.request_stop();
}

void CDownloadWorker::StopUnattended() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_unattended = true;
    m_jobs.clear();
    m_downloadStop.request_stop();
    m_changed.notify_all();
}

void CDownloadWorker::Stop() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
        m_changed.notify_all();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CDownloadWorker::Loop() {
    for (;;) {
        Pending pending;
        std::stop_token stop;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) {
                return;
            }
            pending = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_downloadStop = std::stop_source();
            stop = m_downloadStop.get_token();
        }
        DownloadResult result = Execute(pending.request, stop);
        Post([done = std::move(pending.done), result = std::move(result)]() mutable {
            done(std::move(result));
        });
    }
}

DownloadResult CDownloadWorker::Execute(const DownloadRequest& request, std::stop_token stop) {
    m_readerText.clear();
    m_readerTextCut = false;
    m_promptSeconds = 0;
    const CWindowPortProblemText wording;
    CDownloadSequence sequence(*m_link, m_image, *this, wording);
    DownloadResult done;
    done.pathAfter = request.path;
    const BoardResult board =
        sequence.Download(request.link.portName, request.link.baudRate, request.link.destination,
                          done.pathAfter, request.blockSize, request.reset, request.keepOpen,
                          CDownloadSequence::FileCheck::kBeforeOpen, std::move(stop));
    done.keptOpen = board.Succeeded() && request.keepOpen;

    DownloadRecord& record = done.record;
    record.path = request.path;
    record.port = request.link.portName;
    record.baudRate = request.link.baudRate;
    record.destination = request.link.destination;
    record.started = board.started;
    // The download's own time: not the time its boxes and questions waited for the user.
    record.seconds = std::max(0.0, board.seconds - m_promptSeconds);
    record.outcome = board.outcome;
    record.messages = board.messages;  // as the session worded them, once
    // The log tells the box's text as the window showed it.
    if (record.messages.box) {
        record.messages.box->text = CWindowPortProblemText::BoxText(
            record.messages.box->text, board.outcome.link.problem.get());
    }
    record.readerText = std::move(m_readerText);
    // A file that was read and not sent was refused by the user: the log says so, rather than
    // a bare "no-file".
    if (board.outcome.end == TransferEnd::kNoFile && !done.pathAfter.empty() &&
        record.messages.reason.empty()) {
        record.messages.reason = "not sent: the user answered No to the question about the file";
    }
    // What the download's own load found: the problems and the data no block carries.
    record.problems = sequence.LastLoad().problems;
    record.unsent = sequence.LastLoad().unsent;
    return done;
}

void CDownloadWorker::Post(std::function<void()> fn) {
    // Queued to the queue this object owns on the GUI thread; what is still queued when the
    // object goes is dropped with it.
    m_gui.Post(std::move(fn));
}

void CDownloadWorker::PostAndWait(std::function<void()> fn) {
    const int id = NewId();
    Post([this, id, fn = std::move(fn)] {
        fn();
        Answer(id, true);
    });
    WaitFor(id);
}

int CDownloadWorker::NewId() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return ++m_nextId;
}

bool CDownloadWorker::WaitFor(int id) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_stopping || m_unattended) {
            return false;
        }
        const auto answer = m_answers.find(id);
        if (answer != m_answers.end()) {
            const bool result = answer->second;
            m_answers.erase(answer);
            return result;
        }
        m_changed.wait(lock);
    }
}

void CDownloadWorker::Notify(const SessionEvent& event) {
    if (std::holds_alternative<::ProgressShown>(event)) {
        PostAndWait([this] { emit ProgressShown(); });
    } else if (const auto* moved = std::get_if<::ProgressMoved>(&event)) {
        if (m_tap) {
            m_tap(moved->position);
        }
        m_position.store(moved->position);
        // One update on its way at a time: the window takes the latest position when it comes.
        if (!m_movePending.exchange(true)) {
            Post([this] {
                m_movePending.store(false);
                emit ProgressMoved(m_position.load());
            });
        }
    } else if (std::holds_alternative<::ProgressHidden>(event)) {
        PostAndWait([this] { emit ProgressHidden(); });
    } else if (const auto* text = std::get_if<ReaderText>(&event)) {
        WriteReaderText(text->text);
    }
}

bool CDownloadWorker::Ask(const SessionPrompt& prompt) {
    const WindowPrompt shown{
        prompt.kind == SessionPrompt::Kind::kQuestion ? WindowPrompt::Kind::kQuestion
                                                      : WindowPrompt::Kind::kMessage,
        CWindowPortProblemText::BoxText(prompt.message.text, prompt.problem.get()),
        prompt.message.caption,
        prompt.message.icon,
        prompt.message.owner,
        prompt.details};
    const int id = NewId();
    const auto asked = std::chrono::steady_clock::now();
    Post([this, id, shown] { emit PromptRaised(id, shown); });
    const bool answer = WaitFor(id);
    // The port's and the download's boxes come while the session times the download; the
    // file's come before it starts.
    if (prompt.kind == SessionPrompt::Kind::kPortBox ||
        prompt.kind == SessionPrompt::Kind::kFailureBox) {
        m_promptSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    }
    return answer;
}

void CDownloadWorker::WriteReaderText(const std::string& text) {
    // The log keeps the first lines; a file of a million bad lines must not flood the window.
    if (!m_readerTextCut) {
        if (m_readerText.size() + text.size() <= kReaderTextKept) {
            m_readerText.append(text);
        } else {
            m_readerText.append("(the reader's further lines are on standard output)\n");
            m_readerTextCut = true;
        }
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Whole lines reach a redirected output at once; a file of a million bad lines is not
    // flushed three times a line.
    if (!text.empty() && text.back() == '\n') {
        std::fflush(stdout);
    }
}
