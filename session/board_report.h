#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "base/append_file.h"

// One board's record: what went onto it, through which port, and how it ended.
struct BoardRecord {
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point ended;
    std::string port;          // device path
    std::string serialNumber;  // the USB adapter's serial number; empty when there is none
    std::string file;
    std::uint64_t fileSize = 0;
    std::string sha256;
    std::string destination;
    std::int32_t baudRate = 0;
    std::string outcome;  // "success" or the step that failed ("no-answer", ...)
    std::string reason;   // empty on success
    std::uint64_t wireBytes = 0;
    double seconds = 0;
    // How the board was to be reset: "none", "dtr pulse 100 ms (assert)", "command '...'".
    std::string reset = "none";
};

// The file a run sends, as its records name it.
struct BoardFile {
    std::string name;  // as the user named it ("-" for standard input)
    std::uint64_t size = 0;
    std::string sha256;  // empty when no record is kept
};

// Appends one record per board to a CSV or JSON Lines file, chosen by the file's extension. Each
// record is one line handed to one write at the file's end (CAppendFile), so stations that share
// a file never interleave their records; the CSV header goes into a new or empty file only.
class CBoardReport {
public:
    enum class Format { kCsv, kJsonLines };

    // .csv is CSV, .jsonl and .json JSON Lines (in any case); any other name has no format.
    static std::optional<Format> FormatFor(const std::string& path);

    // Opens (creating) the file; false with the reason when it cannot be opened or its header
    // cannot be written.
    bool Open(const std::string& path, std::string& reason);
    // Appends the record; false with the reason when the whole line could not be written. Safe
    // to call from several threads.
    bool Append(const BoardRecord& record, std::string& reason);

    static std::string CsvHeader();
    static std::string CsvLine(const BoardRecord& record);
    static std::string JsonLine(const BoardRecord& record);
    // "2026-12-16T18:30:05.123Z".
    static std::string IsoTime(std::chrono::system_clock::time_point time);

private:
    bool WriteLine(const std::string& line, std::string& reason);

    std::string m_path;
    Format m_format = Format::kCsv;
    CAppendFile m_file;
    std::mutex m_mutex;
};
