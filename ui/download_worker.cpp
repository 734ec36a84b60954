#include "ui/download_worker.h"

#include <QMetaObject>

CDownloadWorker::CDownloadWorker(QObject* parent) : QObject(parent) {}

CDownloadWorker::~CDownloadWorker() {
    Stop();
}

void CDownloadWorker::Run(Job job, Done done) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) {
        return;
    }
    m_jobs.push_back({std::move(job), std::move(done)});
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
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) {
                return;
            }
            pending = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        Execute(std::move(pending));
    }
}

void CDownloadWorker::Execute(Pending pending) {
    pending.job();
    Post(std::move(pending.done));
}

void CDownloadWorker::Post(std::function<void()> fn) {
    // Queued to this object, which lives on the GUI thread; what is still queued when the
    // object goes is dropped with it.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

int CDownloadWorker::NewId() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return ++m_nextId;
}

bool CDownloadWorker::WaitFor(int id, bool takesJobs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_stopping) {
            return false;
        }
        // A download started while this one waits runs first, to its end: the window asked for
        // it before the user answered, and this one goes on only after it.
        if (takesJobs && !m_jobs.empty()) {
            Pending pending = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            Execute(std::move(pending));
            lock.lock();
            continue;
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

void CDownloadWorker::ShowProgress() {
    const int id = NewId();
    Post([this, id] {
        emit ProgressShown();
        Answer(id, true);
    });
    WaitFor(id, false);
}

void CDownloadWorker::MoveProgress(int position) {
    if (m_tap) {
        m_tap(position);
    }
    m_position.store(position);
    // One update on its way at a time: the window takes the latest position when it comes.
    if (!m_movePending.exchange(true)) {
        Post([this] {
            m_movePending.store(false);
            emit ProgressMoved(m_position.load());
        });
    }
}

void CDownloadWorker::HideProgress() {
    const int id = NewId();
    Post([this, id] {
        emit ProgressHidden();
        Answer(id, true);
    });
    WaitFor(id, false);
}

bool CDownloadWorker::Ask(const WindowPrompt& prompt) {
    const int id = NewId();
    Post([this, id, prompt] { emit PromptRaised(id, prompt); });
    return WaitFor(id, prompt.owner == MessageOwner::kNone);
}
