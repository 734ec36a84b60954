#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

// Hands work from a thread of the window's own to the GUI thread, in order. The work waits in a
// queue under a lock of the standard library, and the GUI thread is only woken, through its
// event loop, to take it: what the thread wrote before it posted is seen by the work on the GUI
// thread through that lock alone, as the thread sanitizer sees it too (the toolkit's own event
// queue is built on locks the sanitizer cannot see).
class CGuiThreadQueue : public QObject {
    Q_OBJECT

public:
    // parent, when given, lives on the GUI thread; work still queued when the object goes is
    // dropped with it.
    explicit CGuiThreadQueue(QObject* parent = nullptr);

    // Any thread: fn runs on the GUI thread, after the work posted before it.
    void Post(std::function<void()> fn);

private:
    Q_INVOKABLE void RunPosted();

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_posted;
};
