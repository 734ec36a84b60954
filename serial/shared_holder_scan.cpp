#include "serial/shared_holder_scan.h"

#include <algorithm>
#include <system_error>
#include <utility>

class CSharedHolderScan::PortScan : public IHolderScan {
public:
    explicit PortScan(CSharedHolderScan& shared) : m_shared(shared) {}
    ~PortScan() override {
        if (m_request) {
            m_shared.Wait(*m_request);
        }
    }

    void Start(const std::string& devicePath) override {
        if (m_request) {
            m_shared.Wait(*m_request);
        }
        m_request = std::make_shared<Request>();
        m_request->devicePath = devicePath;
        m_shared.Ask(m_request);
    }
    bool Ready() const override { return !m_request || m_shared.Done(*m_request); }
    std::vector<CDeviceHolders::Holder> Answer() override {
        if (!m_request) {
            return {};
        }
        m_shared.Wait(*m_request);
        std::vector<CDeviceHolders::Holder> found = std::move(m_request->found);
        m_request.reset();
        return found;
    }

private:
    CSharedHolderScan& m_shared;
    std::shared_ptr<Request> m_request;
};

CSharedHolderScan::CSharedHolderScan(const std::vector<std::string>& expected)
    : m_expectedUnasked(expected.begin(), expected.end()) {}

CSharedHolderScan::~CSharedHolderScan() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

std::unique_ptr<IHolderScan> CSharedHolderScan::ForPort() {
    return std::make_unique<PortScan>(*this);
}

std::uint64_t CSharedHolderScan::LooksBegun() const {
    std::lock_guard lock(m_mutex);
    return m_looksBegun;
}

bool CSharedHolderScan::EnsureThread() {
    if (m_thread.joinable() || m_threadFailed) {
        return m_thread.joinable();
    }
    try {
        m_thread = std::thread([this] { Serve(); });
    } catch (const std::system_error&) {
        m_threadFailed = true;
    }
    return m_thread.joinable();
}

void CSharedHolderScan::Ask(const std::shared_ptr<Request>& request) {
    std::unique_lock lock(m_mutex);
    m_expectedUnasked.erase(request->devicePath);
    m_pending.push_back(request);
    if (!EnsureThread()) {
        // No thread to be had: the look runs here, and the open pays for it.
        LookOnce(lock);
        return;
    }
    m_changed.notify_all();
}

bool CSharedHolderScan::Done(const Request& request) const {
    std::lock_guard lock(m_mutex);
    return request.done;
}

void CSharedHolderScan::Wait(const Request& request) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return request.done; });
}

void CSharedHolderScan::Serve() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
        if (m_pending.empty()) {
            return;  // stopping, with everything asked answered
        }
        if (m_looksBegun == 0 && !m_stopping) {
            // The first look serves every expected device that asks in time.
            m_changed.wait_for(lock, kGatherTime,
                               [this] { return m_stopping || m_expectedUnasked.empty(); });
        }
        LookOnce(lock);
    }
}

void CSharedHolderScan::LookOnce(std::unique_lock<std::mutex>& lock) {
    ++m_looksBegun;
    std::vector<std::shared_ptr<Request>> answered = std::exchange(m_pending, {});
    std::vector<std::string> paths;
    for (const std::shared_ptr<Request>& request : answered) {
        if (std::find(paths.begin(), paths.end(), request->devicePath) == paths.end()) {
            paths.push_back(request->devicePath);
        }
    }
    lock.unlock();
    const std::vector<std::vector<CDeviceHolders::Holder>> found =
        CDeviceHolders::FindEach(paths, CDeviceHolders::Extent::kFirst);
    lock.lock();
    for (const std::shared_ptr<Request>& request : answered) {
        const auto at = std::find(paths.begin(), paths.end(), request->devicePath);
        request->found = found[static_cast<std::size_t>(at - paths.begin())];
        request->done = true;
    }
    m_changed.notify_all();
}
