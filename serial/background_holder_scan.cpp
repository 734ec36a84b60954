#include "serial/background_holder_scan.h"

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
    m_thread = std::thread([this, devicePath] {
        m_found = CDeviceHolders::Find(devicePath, CDeviceHolders::Extent::kFirst);
    });
}

std::vector<CDeviceHolders::Holder> CBackgroundHolderScan::Answer() {
    if (!m_thread.joinable()) {
        return {};
    }
    m_thread.join();
    return std::move(m_found);
}
