#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "serial/holder_scan.h"

// The holder look on a thread of its own; it stops at the first holder it finds, which is all an
// open needs to refuse the device (the diagnosis of the refusal looks for all of them).
class CBackgroundHolderScan : public IHolderScan {
public:
    CBackgroundHolderScan() = default;
    ~CBackgroundHolderScan() override;
    CBackgroundHolderScan(const CBackgroundHolderScan&) = delete;
    CBackgroundHolderScan& operator=(const CBackgroundHolderScan&) = delete;

    void Start(const std::string& devicePath) override;
    bool Ready() const override { return m_done; }
    std::vector<CDeviceHolders::Holder> Answer() override;

private:
    std::thread m_thread;
    std::atomic<bool> m_done{true};
    std::vector<CDeviceHolders::Holder> m_found;  // written by the thread, read after the join
};
