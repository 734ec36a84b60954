#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/append_file.h"

// What every record of one run shares: where, by whom and with which loader it was made, and
// the run's own id, so that the boards loaded together can be found together.
struct ReportRun {
    std::string runId;         // one per run: 32 hex digits in the form of a random UUID
    std::string station;       // the host's name
    std::string operatorName;  // --operator, else the login name
    std::string version;       // the loader's version
};

// One board's record: what went onto it, through which port, and how it ended.
struct BoardRecord {
    ReportRun run;
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point ended;
    std::string port;          // device path
    std::string serialNumber;  // the USB adapter's serial number; empty when there is none
    std::string file;          // as the user named it
    std::string filePath;      // absolute; empty for standard input
    std::uint64_t fileSize = 0;
    std::string sha256;
    std::string destination;
    std::int32_t baudRate = 0;
    std::string outcome;    // "success" or the step that failed ("no-answer", ...)
    std::string reason;     // empty on success
    int transmissions = 0;  // block transmissions in all, resends included
    std::uint64_t wireBytes = 0;
    double seconds = 0;
    // How the board was to be reset: "none", "dtr pulse 100 ms (assert)", "command '...'".
    std::string reset = "none";
};

// The file a run sends, as its records name it.
struct BoardFile {
    std::string name;  // as the user named it ("-" for standard input)
    std::string path;  // absolute; empty for standard input
    std::uint64_t size = 0;
    std::string sha256;  // empty when no record is kept
};

// One field of a record as both formats write it: its name, and its value as text (quoted and
// escaped) or as a number (written bare). The CSV header and the JSON keys are these names.
struct RecordField {
    const char* name;
    std::string value;
    bool number = false;
};

// How long a report's opening waits for another program that holds the file locked, and where it
// says that it waits (once, when the wait begins).
struct ReportLockWait {
    std::chrono::milliseconds limit{10000};
    std::function<void(const std::string& note)> waiting;
};

// Appends one record per board to a CSV or JSON Lines file, chosen by the file's extension. Each
// record is one line handed to one write at the file's end (CAppendFile), so stations that share
// a file never interleave their records; the CSV header goes into a new or empty file only.
class CBoardReport {
public:
    enum class Format { kCsv, kJsonLines };

    // .csv is CSV, .jsonl JSON Lines (in any case); any other name has no format.
    static std::optional<Format> FormatFor(const std::string& path);
    // Why path cannot name a report, for the usage error; empty when it can. A .json name is
    // refused with a pointer to .jsonl: the file is one JSON document per line, which a reader
    // of .json files would take for one broken document.
    static std::string NameProblem(const std::string& path);

    // The record's fields in the order both formats write them.
    static std::vector<RecordField> Fields(const BoardRecord& record);

    // Opens (creating) the file; false with the reason when it cannot be opened or its header
    // cannot be written. Nothing waits without a bound: a FIFO that no program reads is refused
    // at once, and a CSV file that another program holds locked is waited for as wait says.
    bool Open(const std::string& path, std::string& reason, const ReportLockWait& wait = {});
    // Appends the record; false with the reason when the whole line could not be written, and
    // then a record written only in part (a full disk) is cut off again, so that the next one
    // starts a line of its own. Safe to call from several threads.
    bool Append(const BoardRecord& record, std::string& reason);

    static std::string CsvHeader();
    static std::string CsvLine(const BoardRecord& record);
    static std::string JsonLine(const BoardRecord& record);
    // "2026-12-16T18:30:05.123Z".
    static std::string IsoTime(std::chrono::system_clock::time_point time);

private:
    // Takes the file's lock, waiting for another holder as wait says.
    bool Lock(const ReportLockWait& wait, std::string& reason);
    bool WriteLine(const std::string& line, std::string& reason);

    std::string m_path;
    Format m_format = Format::kCsv;
    CAppendFile m_file;
    std::chrono::milliseconds m_lockLimit{10000};  // the longest a record waits for the lock
    std::mutex m_mutex;
};
