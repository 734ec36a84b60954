#include "ui/gui_thread_queue.h"

#include <QMetaObject>
#include <utility>

CGuiThreadQueue::CGuiThreadQueue(QObject* parent) : QObject(parent) {}

void CGuiThreadQueue::Post(std::function<void()> fn) {
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        wake = m_posted.empty();
        m_posted.push_back(std::move(fn));
    }
    // One wake-up for a batch: it runs everything queued by the time it comes. The wake-up is
    // called by name and carries nothing of the thread's.
    if (wake) {
        QMetaObject::invokeMethod(this, "RunPosted", Qt::QueuedConnection);
    }
}

void CGuiThreadQueue::RunPosted() {
    for (;;) {
        std::function<void()> fn;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_posted.empty()) {
                return;
            }
            fn = std::move(m_posted.front());
            m_posted.pop_front();
        }
        fn();
    }
}
