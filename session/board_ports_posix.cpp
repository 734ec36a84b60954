// The boards' lines on POSIX: the ports of a run look for other programs holding them through
// one look of the run's own.
#include "session/board_ports.h"

#include "serial/port_catalog.h"
#include "serial/serial_port.h"
#include "serial/shared_holder_scan.h"

namespace {

// A port whose holder look is a request to the run's one look. The look is a base listed first,
// so that it outlives the port, whose closing waits for it; it keeps the run's look while any
// port needs it.
class CRunLook {
protected:
    explicit CRunLook(std::shared_ptr<CSharedHolderScan> shared)
        : m_shared(std::move(shared)), m_look(m_shared->ForPort()) {}
    std::shared_ptr<CSharedHolderScan> m_shared;
    std::unique_ptr<IHolderScan> m_look;
};

class CRunPort : private CRunLook, public CSerialPort {
public:
    explicit CRunPort(std::shared_ptr<CSharedHolderScan> shared) : CRunLook(std::move(shared)) {
        LookForHoldersWith(*m_look);
    }
};

}  // namespace

BoardPorts BoardPorts::Serial(const std::vector<std::string>& devices) {
    BoardPorts ports;
    auto shared = std::make_shared<CSharedHolderScan>(devices);
    ports.makeLink = [shared](const std::string&) -> std::unique_ptr<IByteLink> {
        return std::make_unique<CRunPort>(shared);
    };
    // Each look-up has a udev context of its own, so boards' threads may ask at once.
    ports.serialNumber = [](const std::string& port) {
        return CPortCatalog::SerialNumberOf(CSerialPort::DevicePath(port));
    };
    ports.startThread = [](std::function<void()> body) { return std::thread(std::move(body)); };
    return ports;
}
