#include "session/board_report.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/text_escape.h"
#include "base/utc_calendar.h"

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Fields as the report writes them: whatever bytes a port or a file name holds, the line stays
// valid UTF-8.
std::string CsvField(const std::string& text) {
    return CTextEscape::CsvField(text);
}

std::string JsonString(const std::string& text) {
    return CTextEscape::JsonString(text);
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

}  // namespace

std::optional<CBoardReport::Format> CBoardReport::FormatFor(const std::string& path) {
    const std::string name = Lower(path);
    if (EndsWith(name, ".csv")) {
        return Format::kCsv;
    }
    if (EndsWith(name, ".jsonl") || EndsWith(name, ".json")) {
        return Format::kJsonLines;
    }
    return std::nullopt;
}

std::string CBoardReport::IsoTime(std::chrono::system_clock::time_point time) {
    const auto since = time.time_since_epoch();
    const std::time_t seconds =
        static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(since).count());
    const long millis =
        static_cast<long>(std::chrono::floor<std::chrono::milliseconds>(since).count() % 1000);
    const std::tm utc = CUtcCalendar::Of(seconds);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + length, sizeof text - length, ".%03ldZ", millis);
    return text;
}

std::string CBoardReport::CsvHeader() {
    return "started,ended,port,serial_number,file,file_size,sha256,destination,baud_rate,outcome,"
           "reason,wire_bytes,seconds,reset\n";
}

std::string CBoardReport::CsvLine(const BoardRecord& r) {
    std::string line;
    for (const std::string& field :
         {IsoTime(r.started), IsoTime(r.ended), r.port, r.serialNumber, r.file,
          std::to_string(r.fileSize), r.sha256, r.destination, std::to_string(r.baudRate),
          r.outcome, r.reason, std::to_string(r.wireBytes)}) {
        line += CsvField(field);
        line += ',';
    }
    return line + Seconds(r.seconds) + ',' + CsvField(r.reset) + '\n';
}

std::string CBoardReport::JsonLine(const BoardRecord& r) {
    return "{\"started\":" + JsonString(IsoTime(r.started)) +
           ",\"ended\":" + JsonString(IsoTime(r.ended)) + ",\"port\":" + JsonString(r.port) +
           ",\"serial_number\":" + JsonString(r.serialNumber) + ",\"file\":" + JsonString(r.file) +
           ",\"file_size\":" + std::to_string(r.fileSize) + ",\"sha256\":" + JsonString(r.sha256) +
           ",\"destination\":" + JsonString(r.destination) +
           ",\"baud_rate\":" + std::to_string(r.baudRate) +
           ",\"outcome\":" + JsonString(r.outcome) + ",\"reason\":" + JsonString(r.reason) +
           ",\"wire_bytes\":" + std::to_string(r.wireBytes) + ",\"seconds\":" + Seconds(r.seconds) +
           ",\"reset\":" + JsonString(r.reset) + "}\n";
}

bool CBoardReport::Open(const std::string& path, std::string& reason) {
    const std::optional<Format> format = FormatFor(path);
    if (!format) {
        reason = "the report '" + path + "' must end in .csv, .jsonl or .json";
        return false;
    }
    m_format = *format;
    m_path = path;
    if (!m_file.Open(path)) {
        reason = "cannot open the report '" + path + "': " + std::strerror(m_file.Error());
        return false;
    }
    if (m_format != Format::kCsv) {
        return true;
    }
    // Two stations may open a new file at once: the lock makes one of them write the header.
    m_file.Lock();
    std::uint64_t size = 0;
    bool ok = true;
    if (!m_file.Size(size)) {
        reason = "cannot read the report '" + path + "': " + std::strerror(m_file.Error());
        ok = false;
    } else if (size == 0) {
        ok = WriteLine(CsvHeader(), reason);
    }
    m_file.Unlock();
    return ok;
}

bool CBoardReport::Append(const BoardRecord& record, std::string& reason) {
    std::lock_guard lock(m_mutex);
    return WriteLine(m_format == Format::kCsv ? CsvLine(record) : JsonLine(record), reason);
}

bool CBoardReport::WriteLine(const std::string& line, std::string& reason) {
    if (!m_file.Valid()) {
        reason = "the report is not open";
        return false;
    }
    const long long written = m_file.WriteOnce(line);
    if (written < 0) {
        reason = "cannot write to the report '" + m_path + "': " + std::strerror(m_file.Error());
        return false;
    }
    if (static_cast<std::size_t>(written) != line.size()) {
        // The rest is not written after it: a second write could land behind another station's
        // record. The file now ends in a partial line that readers can tell apart.
        reason = "the report '" + m_path + "' took only " + std::to_string(written) + " of " +
                 std::to_string(line.size()) + " bytes of a record (disk full?)";
        return false;
    }
    return true;
}
