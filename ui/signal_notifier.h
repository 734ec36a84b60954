#pragma once

#include <QObject>

class CSignalWatch;
class QSocketNotifier;

// Brings the signals a CSignalWatch takes into the event loop: the watch's descriptor is looked
// at by a socket notifier, and the first signal that arrives is announced once. Nothing runs in
// a signal handler; the window tidies up on its own thread and ends as the signal asked.
class CSignalNotifier : public QObject {
    Q_OBJECT

public:
    // watch must outlive this object and have been made before the toolkit started its threads,
    // so that they all keep the signals blocked. A watch that is not Valid announces nothing.
    explicit CSignalNotifier(CSignalWatch& watch, QObject* parent = nullptr);

    // The first signal that arrived, 0 while none has.
    int Signal() const { return m_signal; }

signals:
    void Arrived(int signal);

private:
    void OnReadable();

    CSignalWatch& m_watch;
    QSocketNotifier* m_notifier = nullptr;
    int m_signal = 0;
};
