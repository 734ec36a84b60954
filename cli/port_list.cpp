#include "cli/port_list.h"

#include <algorithm>
#include <cstdint>

#include "base/text_escape.h"
#include "cli/cli_port_problem_text.h"

namespace {

constexpr const char* kProgram = "z417-load";

const char* KindName(SerialPortInfo::Kind kind) {
    switch (kind) {
        case SerialPortInfo::Kind::kUsb:
            return "usb";
        case SerialPortInfo::Kind::kBuiltIn:
            return "built-in";
        case SerialPortInfo::Kind::kPseudoTerminal:
            return "pseudo-terminal";
        case SerialPortInfo::Kind::kOther:
            break;
    }
    return "other";
}

std::string JsonText(const std::string& text) {
    return text.empty() ? "null" : CTextEscape::JsonString(text);
}

std::string Hex4(int value) {
    if (value < 0) {
        return {};
    }
    char text[8];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value) & 0xFFFFu);
    return text;
}

}  // namespace

std::string CPortList::Facts(const SerialPortInfo& port) {
    std::string facts;
    const auto add = [&facts](const std::string& part, const char* separator) {
        if (!part.empty()) {
            facts += (facts.empty() ? "" : separator) + part;
        }
    };
    switch (port.kind) {
        case SerialPortInfo::Kind::kUsb:
            facts = "USB";
            add(port.VidPid(), " ");
            add(port.manufacturer, " ");
            add(port.product.empty() ? port.description : port.product, " ");
            add(port.serialNumber.empty() ? "" : "serial " + port.serialNumber, ", ");
            add(port.busLocation.empty() ? "" : "bus " + port.busLocation, ", ");
            break;
        case SerialPortInfo::Kind::kBuiltIn:
            facts = "built-in";
            add(port.description.empty() ? "UART" : port.description, " ");
            break;
        case SerialPortInfo::Kind::kPseudoTerminal:
            facts = "pseudo-terminal";
            // A simulated board's terminal says whose it is.
            add(port.description == facts ? "" : port.description, ", ");
            break;
        case SerialPortInfo::Kind::kOther:
            add(port.description, " ");
            break;
    }
    add(port.driver.empty() ? "" : "driver " + port.driver, ", ");
    return facts;
}

std::string CPortList::Text(const std::vector<SerialPortInfo>& ports) {
    std::size_t deviceWidth = 0;
    std::size_t aliasWidth = 0;
    for (const SerialPortInfo& port : ports) {
        deviceWidth = std::max(deviceWidth, port.device.size());
        aliasWidth = std::max(aliasWidth, port.comAlias.size());
    }
    std::string text;
    for (const SerialPortInfo& port : ports) {
        std::string line = port.device + std::string(deviceWidth - port.device.size(), ' ');
        if (aliasWidth > 0) {
            line += "  " + port.comAlias + std::string(aliasWidth - port.comAlias.size(), ' ');
        }
        const std::string facts = Facts(port);
        line += "  " + facts;
        // No padding at the end of a line with nothing after it.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

std::string CPortList::Json(const std::vector<SerialPortInfo>& ports) {
    if (ports.empty()) {
        return "[]\n";
    }
    std::string json = "[\n";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const SerialPortInfo& port = ports[i];
        json += "  {\"device\": " + CTextEscape::JsonString(port.device) +
                ", \"name\": " + CTextEscape::JsonString(port.name) +
                ", \"kind\": " + CTextEscape::JsonString(KindName(port.kind)) +
                ", \"com_alias\": " + JsonText(port.comAlias) +
                ", \"description\": " + JsonText(port.description) +
                ", \"driver\": " + JsonText(port.driver) +
                ", \"vid\": " + JsonText(Hex4(port.vid)) +
                ", \"pid\": " + JsonText(Hex4(port.pid)) +
                ", \"manufacturer\": " + JsonText(port.manufacturer) +
                ", \"product\": " + JsonText(port.product) +
                ", \"serial_number\": " + JsonText(port.serialNumber) +
                ", \"bus_location\": " + JsonText(port.busLocation) + "}";
        json += i + 1 < ports.size() ? ",\n" : "\n";
    }
    return json + "]\n";
}

std::string CPortList::MatchError(const PortResolution& resolution) {
    if (!resolution.problem) {
        return {};
    }
    std::string error = CCliPortProblemText().Reason(*resolution.problem) + "\n";
    std::string candidates = Text(resolution.candidates);
    for (std::size_t start = 0; start < candidates.size();) {
        const std::size_t end = candidates.find('\n', start);
        error += "  " + candidates.substr(start, end - start + 1);
        start = end + 1;
    }
    return error;
}

int CPortList::ResolvePort(std::string& port, std::FILE* err) {
    if (!CPortResolver::IsPattern(port)) {
        return CCommandLine::kSuccess;
    }
    const PortResolution resolution = CPortResolver::Resolve(port);
    if (!resolution.Usable()) {
        std::fprintf(err, "%s: %s", kProgram, MatchError(resolution).c_str());
        return resolution.outcome == PortResolution::Outcome::kMalformed ? CCommandLine::kUsageError
                                                                         : CCommandLine::kFailure;
    }
    port = resolution.port;
    return CCommandLine::kSuccess;
}

int CPortList::Print(const LoadOptions& options, std::FILE* out, std::FILE* err) {
    std::vector<SerialPortInfo> ports;
    if (!CPortCatalog::List(ports)) {
        std::fprintf(err, "%s: the serial ports could not be listed\n", kProgram);
        return 1;
    }
    if (options.port) {
        std::string name = *options.port;
        if (const int status = ResolvePort(name, err); status != CCommandLine::kSuccess) {
            return status;
        }
        const std::string devicePath = CPortResolver::DevicePath(name);
        const std::optional<SerialPortInfo> port = CPortCatalog::Describe(ports, devicePath);
        if (!port) {
            std::fprintf(err, "%s: there is no device %s\n", kProgram, devicePath.c_str());
            return 1;
        }
        ports = {*port};
    } else if (ports.empty() && !options.json) {
        std::fprintf(err, "%s: no serial ports found\n", kProgram);
        return 0;
    }
    const std::string text = options.json ? Json(ports) : Text(ports);
    std::fputs(text.c_str(), out);
    return 0;
}
