#include "ui/signal_notifier.h"

#include <QSocketNotifier>

#include "base/signal_watch.h"

CSignalNotifier::CSignalNotifier(CSignalWatch& watch, QObject* parent)
    : QObject(parent), m_watch(watch) {
    if (!m_watch.Valid()) {
        return;
    }
    m_notifier = new QSocketNotifier(m_watch.Descriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CSignalNotifier::OnReadable);
}

void CSignalNotifier::OnReadable() {
    // Every signal waiting is taken, or the descriptor would stay readable; a second request
    // to end changes nothing, the window is ending already.
    const int first = m_watch.TakeAll();
    if (first == 0 || m_signal != 0) {
        return;
    }
    m_signal = first;
    emit Arrived(first);
}
