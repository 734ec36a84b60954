#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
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
// devices asked about since its last look began (a process's descriptors are read once, whatever
// the number of devices). A run's thirty-two boards then cost one look instead of thirty-two,
// each with its few threads. Each request is answered by a look that began after it was made,
// so that a holder that opened the device before the port did is seen, except that the devices
// expected at the start are all looked for at once by the first look, which begins then.
class CSharedHolderScan {
public:
    // expected: the devices the run is about to open (none for a station, whose boards come at
    // any time).
    explicit CSharedHolderScan(const std::vector<std::string>& expected = {});
    // Waits for the look under way.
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

    // Queues request, or answers it from the first look when that has already looked for its
    // device.
    void Ask(const std::shared_ptr<Request>& request);
    void Wait(const Request& request);
    bool Done(const Request& request) const;
    void Serve();
    // Starts the thread unless it runs; without a thread, the looks run on the asking thread.
    bool EnsureThread();
    void LookOnce(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::string> m_expected;  // looked for by the first look, whether asked or not
    std::set<std::string> m_expectedUnasked;
    std::vector<std::shared_ptr<Request>> m_pending;  // for the next look to begin
    // Expected devices asked about while the first look runs: its answer is theirs.
    std::vector<std::shared_ptr<Request>> m_awaitingFirst;
    std::map<std::string, std::vector<CDeviceHolders::Holder>> m_firstAnswers;
    std::uint64_t m_looksBegun = 0;
    std::uint64_t m_looksEnded = 0;
    bool m_stopping = false;
    bool m_threadFailed = false;
    std::thread m_thread;
};
