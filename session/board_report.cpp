#include "session/board_report.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

#include "base/system_io.h"
#include "base/text_escape.h"
#include "base/unique_fd.h"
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

// "10", "0.25": a limit as a person would write it.
std::string Shortest(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// The file's first line with its LF, as far as a header could reach; empty when it cannot be read.
std::string FirstLine(const std::string& path) {
    struct stat info {};
    int error = 0;
    const CUniqueFd file = CUniqueFd::OpenRegularFile(path, info, error);
    if (!file.Valid()) {
        return {};
    }
    std::string text;
    char buffer[1024];
    while (text.find('\n') == std::string::npos && text.size() < 4096) {
        const ssize_t got = CSystemIo::Read(file.Get(), buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end + 1);
}

// A header line as the loader writes it, whatever a spreadsheet that saved the file again put
// around it: a UTF-8 byte-order mark before it, CR LF after it.
std::string PlainHeader(std::string line) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (line.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
        line.erase(0, kByteOrderMark.size());
    }
    if (EndsWith(line, "\r\n")) {
        line.erase(line.size() - 2, 1);
    }
    return line;
}

}  // namespace

std::optional<CBoardReport::Format> CBoardReport::FormatFor(const std::string& path) {
    const std::string name = Lower(path);
    if (EndsWith(name, ".csv")) {
        return Format::kCsv;
    }
    if (EndsWith(name, ".jsonl")) {
        return Format::kJsonLines;
    }
    return std::nullopt;
}

std::string CBoardReport::NameProblem(const std::string& path) {
    if (FormatFor(path)) {
        return {};
    }
    if (EndsWith(Lower(path), ".json")) {
        return "the report '" + path +
               "' would hold one JSON record per line (JSON Lines): name it .jsonl instead";
    }
    return "the report must end in .csv or .jsonl, not '" + path + "'";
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

std::vector<RecordField> CBoardReport::Fields(const BoardRecord& r) {
    const auto number = [](auto value) { return std::to_string(value); };
    return {
        {"started", IsoTime(r.started)},
        {"ended", IsoTime(r.ended)},
        {"run_id", r.run.runId},
        {"station", r.run.station},
        {"operator", r.run.operatorName},
        {"version", r.run.version},
        {"port", r.port},
        {"serial_number", r.serialNumber},
        {"file", r.file},
        {"file_path", r.filePath},
        {"file_size", number(r.fileSize), true},
        {"sha256", r.sha256},
        {"destination", r.destination},
        {"baud_rate", number(r.baudRate), true},
        {"outcome", r.outcome},
        {"reason", r.reason},
        {"transmissions", number(r.transmissions), true},
        {"wire_bytes", number(r.wireBytes), true},
        {"seconds", Seconds(r.seconds), true},
        {"reset", r.reset},
    };
}

std::string CBoardReport::CsvHeader() {
    std::string header;
    for (const RecordField& field : Fields(BoardRecord{})) {
        header += header.empty() ? "" : ",";
        header += field.name;
    }
    return header + '\n';
}

std::string CBoardReport::CsvLine(const BoardRecord& record) {
    std::string line;
    for (const RecordField& field : Fields(record)) {
        line += line.empty() ? "" : ",";
        // Texts are cells a spreadsheet must show, never formulas it would run.
        line += field.number ? field.value : CTextEscape::CsvCell(field.value);
    }
    return line + '\n';
}

std::string CBoardReport::JsonLine(const BoardRecord& record) {
    std::string line = "{";
    for (const RecordField& field : Fields(record)) {
        line += line.size() == 1 ? "\"" : ",\"";
        line += field.name;
        line += "\":";
        line += field.number ? field.value : CTextEscape::JsonString(field.value);
    }
    return line + "}\n";
}

bool CBoardReport::Open(const std::string& path, std::string& reason, const ReportLockWait& wait) {
    const std::optional<Format> format = FormatFor(path);
    if (!format) {
        reason = NameProblem(path);
        return false;
    }
    m_format = *format;
    m_path = path;
    m_lockLimit = wait.limit;
    if (!m_file.Open(path)) {
        if (m_file.DanglingLink()) {
            reason = "the report '" + path +
                     "' is a symbolic link that points at nothing, and a report is not created "
                     "through a link: name the file itself";
        } else if (m_file.Error() == ENXIO) {
            reason =
                "the report '" + path + "' is a FIFO that no program reads: start its reader first";
        } else {
            reason = "cannot open the report '" + path + "': " + std::strerror(m_file.Error());
        }
        return false;
    }
    if (m_format != Format::kCsv) {
        return true;
    }
    // Two stations may open a new file at once: the lock makes one of them write the header.
    if (!Lock(wait, reason)) {
        return false;
    }
    std::uint64_t size = 0;
    bool ok = true;
    if (!m_file.Size(size)) {
        reason = "cannot read the report '" + path + "': " + std::strerror(m_file.Error());
        ok = false;
    } else if (size == 0) {
        ok = WriteLine(CsvHeader(), reason);
    } else if (PlainHeader(FirstLine(path)) != CsvHeader()) {
        // Records under another header would put every value in the wrong column.
        reason = "the report '" + path +
                 "' starts with another header than this loader's records have (an older "
                 "version's?): name a new file";
        ok = false;
    }
    m_file.Unlock();
    return ok;
}

bool CBoardReport::Lock(const ReportLockWait& wait, std::string& reason) {
    constexpr auto kPause = std::chrono::milliseconds(50);
    const auto deadline = std::chrono::steady_clock::now() + wait.limit;
    for (bool told = false;; told = true) {
        if (m_file.TryLock()) {
            return true;
        }
        if (m_file.Error() != EWOULDBLOCK) {
            reason = "cannot lock the report '" + m_path + "': " + std::strerror(m_file.Error());
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            reason = "another program held the report '" + m_path + "' locked for " +
                     Shortest(std::chrono::duration<double>(wait.limit).count()) +
                     " s; gave up waiting";
            return false;
        }
        if (!told && wait.waiting) {
            wait.waiting("waiting for the report '" + m_path +
                         "', which another program holds locked (at most " +
                         Shortest(std::chrono::duration<double>(wait.limit).count()) + " s)");
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            kPause, std::max<std::chrono::steady_clock::duration>(
                        deadline - std::chrono::steady_clock::now(), {})));
    }
}

bool CBoardReport::Append(const BoardRecord& record, std::string& reason) {
    std::lock_guard lock(m_mutex);
    const std::string line = m_format == Format::kCsv ? CsvLine(record) : JsonLine(record);
    if (!m_file.Valid() || !m_file.CanCutBack()) {
        return WriteLine(line, reason);
    }
    // Held while the record goes in, so that no other station's record can follow a part of
    // this one before the file is cut back to where it was.
    ReportLockWait wait;
    wait.limit = m_lockLimit;
    if (!Lock(wait, reason)) {
        return false;
    }
    std::uint64_t size = 0;
    const bool sized = m_file.Size(size);
    bool ok = WriteLine(line, reason);
    if (!ok && sized) {
        std::uint64_t now = 0;
        if (m_file.Size(now) && now > size) {
            reason += m_file.CutBack(size) ? "; the part written was cut off again"
                                           : "; the part written could not be cut off (" +
                                                 std::string(std::strerror(m_file.Error())) +
                                                 "): the file ends in a broken record";
        }
    }
    m_file.Unlock();
    return ok;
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
        // record. Append cuts the part off again where it can.
        reason = "the report '" + m_path + "' took only " + std::to_string(written) + " of " +
                 std::to_string(line.size()) + " bytes of a record (disk full?)";
        return false;
    }
    return true;
}
