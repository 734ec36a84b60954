#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "serial/device_monitor.h"

// Device events pushed by the test, from any thread, in place of udev's.
class FakeDeviceMonitor : public IDeviceMonitor {
public:
    FakeDeviceMonitor() : m_ready(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    void Push(DeviceEvent::Action action, const std::string& device, bool usb = false) {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back({action, device, {}, usb});
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_ready.Get(), &one, sizeof one);
    }
    void Plug(const std::string& device, bool usb = false) {
        Push(DeviceEvent::Action::kAdded, device, usb);
    }
    void Unplug(const std::string& device) { Push(DeviceEvent::Action::kRemoved, device); }

    int Descriptor() const override { return m_ready.Get(); }
    std::vector<DeviceEvent> Present() override { return present; }
    std::vector<DeviceEvent> Read() override {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(m_ready.Get(), &count, sizeof count);
        std::lock_guard lock(m_mutex);
        return std::exchange(m_events, {});
    }

    std::vector<DeviceEvent> present;  // what Present() answers

private:
    CUniqueFd m_ready;
    std::mutex m_mutex;
    std::vector<DeviceEvent> m_events;
};
