#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "serial/device_holders.h"
#include "serial/holder_scan.h"

// One holder look for the ports of a run of several boards or of a station: every port's look
// is a request to one thread of the run's own, which looks through /proc once for all the
// devices asked about (a process's descriptors are read once, whatever the number of devices).
// A run's thirty-two boards then cost a look or two instead of thirty-two, each with its few
// threads. Each request is answered by a look that began after it was made, once its port had
// the device open: a holder that opened the device before the port did is seen, as by a look of
// the port's own. The first look waits for every device the run expects to be asked about, for
// a short while at most, so that it serves them all.
class CSharedHolderScan {
public:
    // How long the first look waits for the expected devices that have not asked yet.
    static constexpr std::chrono::milliseconds kGatherTime{20};

    // expected: the devices the run is about to open (none for a station, whose boards come at
    // any time).
    explicit CSharedHolderScan(const std::vector<std::string>& expected = {});
    // Answers what was asked, then ends the thread.
    ~CSharedHolderScan();
    CSharedHolderScan(const CSharedHolderScan&) = delete;
    CSharedHolderScan& operator=(const CSharedHolderScan&) = delete;

    // The look of one port, which must not outlive this.
    std::unique_ptr<IHolderScan> ForPort();

    // How many looks through /proc have begun, for the tests.
    std::uint64_t LooksBegun() const;

private:
    struct Request {
        std::string devicePath;
        bool done = false;
        std::vector<CDeviceHolders::Holder> found;
    };
    class PortScan;

    void Ask(const std::shared_ptr<Request>& request);
    void Wait(const Request& request);
    bool Done(const Request& request) const;
    void Serve();
    // Starts the thread unless it runs; without a thread, the looks run on the asking thread.
    bool EnsureThread();
    // One look for every request made so far; called with the lock held, which it lets go
    // while it looks.
    void LookOnce(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::string> m_expectedUnasked;          // the first look waits for these
    std::vector<std::shared_ptr<Request>> m_pending;  // for the next look to begin
    std::uint64_t m_looksBegun = 0;
    bool m_stopping = false;
    bool m_threadFailed = false;
    std::thread m_thread;
};
