#include "serial/background_holder_scan.h"

#include <system_error>
#include <utility>

CBackgroundHolderScan::~CBackgroundHolderScan() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CBackgroundHolderScan::Start(const std::string& devicePath) {
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_found.clear();
    m_done = false;
    try {
        m_thread = std::thread([this, devicePath] {
            m_found = CDeviceHolders::Find(devicePath, CDeviceHolders::Extent::kFirst);
            m_done = true;
        });
    } catch (const std::system_error&) {
        // No thread to be had: the look runs here, and the open pays for it as it used to.
        m_found = CDeviceHolders::Find(devicePath, CDeviceHolders::Extent::kFirst);
        m_done = true;
    }
}

std::vector<CDeviceHolders::Holder> CBackgroundHolderScan::Answer() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return std::exchange(m_found, {});
}
