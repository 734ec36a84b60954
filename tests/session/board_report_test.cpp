// The records as a spreadsheet and a JSON reader take them: any bytes in any text field, and
// cells that a spreadsheet would run as formulas.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "base/append_file.h"
#include "base/unique_fd.h"
#include "support/hex_fixture.h"

#include "base/text_escape.h"
#include "session/board_report.h"
#include "support/csv_records.h"
#include "support/flat_json.h"

namespace {

using namespace std::string_literals;

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool ValidUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = CTextEscape::Utf8Length(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// The one record of text, which must be one well-formed CSV record with its line end.
std::optional<std::vector<std::string>> CsvRecord(const std::string& text) {
    const auto records = CsvRecords(text);
    if (!records || records->size() != 1) {
        return std::nullopt;
    }
    return records->front();
}

std::vector<std::string> HeaderNames() {
    const std::optional<std::vector<std::string>> names = CsvRecord(CBoardReport::CsvHeader());
    return names.value_or(std::vector<std::string>{});
}

TEST(BoardReport, AnyBytesAndFormulaStartsStayOneValidRecordInBothFormats) {
    using Setter = std::function<void(BoardRecord&, const std::string&)>;
    const Setter file = [](BoardRecord& r, const std::string& v) { r.file = v; };
    const Setter filePath = [](BoardRecord& r, const std::string& v) { r.filePath = v; };
    const Setter port = [](BoardRecord& r, const std::string& v) { r.port = v; };
    const Setter serial = [](BoardRecord& r, const std::string& v) { r.serialNumber = v; };
    const Setter reason = [](BoardRecord& r, const std::string& v) { r.reason = v; };
    const Setter station = [](BoardRecord& r, const std::string& v) { r.run.station = v; };
    const Setter operatorName = [](BoardRecord& r, const std::string& v) {
        r.run.operatorName = v;
    };
    const struct {
        const char* name;
        const char* field;  // the column and JSON key
        Setter set;
        std::string value;
        std::string json;  // what a JSON reader reads back
        std::string csv;   // what a CSV reader reads back
    } cases[] = {
        {"a byte no UTF-8 sequence starts", "file", file, "bad\xff.hex",
         "bad" + kReplacement + ".hex", "bad" + kReplacement + ".hex"},
        {"a truncated sequence in a path", "file_path", filePath, "/work/\xe2\x82.hex",
         "/work/" + kReplacement + kReplacement + ".hex",
         "/work/" + kReplacement + kReplacement + ".hex"},
        {"well-formed UTF-8 kept", "file", file,
         "pr\xc3\xbc"
         "fung.hex",
         "pr\xc3\xbc"
         "fung.hex",
         "pr\xc3\xbc"
         "fung.hex"},
        {"quotes", "port", port, "/dev/tty\"q\"", "/dev/tty\"q\"", "/dev/tty\"q\""},
        {"commas", "serial_number", serial, "A,B,C", "A,B,C", "A,B,C"},
        {"line breaks", "reason", reason, "one\ntwo\r\nthree", "one\ntwo\r\nthree",
         "one\ntwo\r\nthree"},
        {"control characters and NUL", "station", station, "host\x01\x1b[2J\0x"s,
         "host\x01\x1b[2J\0x"s, "host\x01\x1b[2J\0x"s},
        {"a formula", "serial_number", serial, "=HYPERLINK(\"http://x\",\"y\")",
         "=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
        {"plus", "operator", operatorName, "+1+1", "+1+1", "'+1+1"},
        {"minus: standard input's name", "file", file, "-", "-", "'-"},
        {"at", "operator", operatorName, "@SUM(A1)", "@SUM(A1)", "'@SUM(A1)"},
        {"tab first", "reason", reason, "\t=1", "\t=1", "'\t=1"},
        {"carriage return first", "reason", reason, "\r=1", "\r=1", "'\r=1"},
        {"a formula sign later is harmless", "operator", operatorName, "a=b", "a=b", "a=b"},
        {"a bad byte, then a formula", "port", port, "\xff=1", kReplacement + "=1",
         kReplacement + "=1"},
    };
    const std::vector<std::string> names = HeaderNames();
    ASSERT_FALSE(names.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoardRecord record;
        record.outcome = "success";
        record.seconds = 1.5;
        c.set(record, c.value);

        const std::string json = CBoardReport::JsonLine(record);
        ASSERT_EQ(json.back(), '\n');
        EXPECT_EQ(json.find('\n'), json.size() - 1) << "one line per record";
        EXPECT_TRUE(ValidUtf8(json));
        const std::optional<FlatJson::Object> object =
            FlatJson::Parse(json.substr(0, json.size() - 1));
        ASSERT_TRUE(object) << json;
        EXPECT_EQ(object->at(c.field), c.json);
        EXPECT_EQ(object->size(), names.size());
        for (const std::string& name : names) {
            EXPECT_EQ(object->count(name), 1u) << name;
        }
        EXPECT_EQ(object->at("seconds"), "1.500");

        const std::string csv = CBoardReport::CsvLine(record);
        EXPECT_TRUE(ValidUtf8(csv));
        const std::optional<std::vector<std::string>> cells = CsvRecord(csv);
        ASSERT_TRUE(cells) << csv;
        ASSERT_EQ(cells->size(), names.size()) << csv;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == c.field) {
                EXPECT_EQ((*cells)[i], c.csv);
            }
            // No cell of the record starts what a spreadsheet runs.
            const std::string& cell = (*cells)[i];
            EXPECT_TRUE(cell.empty() || std::string("=+-@\t\r").find(cell[0]) == std::string::npos)
                << names[i] << ": " << cell;
        }
    }
}

TEST(BoardReport, HeaderKeysAndValuesLineUp) {
    BoardRecord record;
    record.run = {"8c1d7e4a-0f3b-4c6e-9a2d-5b7e1f0c3a9d", "line-3", "kim", "1.4.0"};
    record.port = "/dev/ttyUSB0";
    record.serialNumber = "A50285BI";
    record.file = "blink.hex";
    record.filePath = "/work/blink.hex";
    record.fileSize = 26;
    record.sha256 = "b9ce";
    record.destination = "SRAM";
    record.baudRate = 57600;
    record.outcome = "success";
    record.transmissions = 4;
    record.wireBytes = 88;
    record.seconds = 0.25;
    const std::vector<std::string> names = HeaderNames();
    const std::vector<std::string> cells = CsvRecord(CBoardReport::CsvLine(record)).value();
    const FlatJson::Object object =
        FlatJson::Parse(CBoardReport::JsonLine(record)).value_or(FlatJson::Object{});
    ASSERT_EQ(cells.size(), names.size());
    const std::map<std::string, std::string> expected = {
        {"run_id", record.run.runId}, {"station", "line-3"},
        {"operator", "kim"},          {"version", "1.4.0"},
        {"port", "/dev/ttyUSB0"},     {"serial_number", "A50285BI"},
        {"file", "blink.hex"},        {"file_path", "/work/blink.hex"},
        {"file_size", "26"},          {"sha256", "b9ce"},
        {"destination", "SRAM"},      {"baud_rate", "57600"},
        {"outcome", "success"},       {"reason", ""},
        {"transmissions", "4"},       {"wire_bytes", "88"},
        {"seconds", "0.250"},
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(cells[i], object.at(names[i]));
        if (expected.count(names[i]) != 0) {
            EXPECT_EQ(cells[i], expected.at(names[i]));
        }
    }
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(object.count(name), 1u) << name;
    }
    // Numbers are JSON numbers, not strings.
    EXPECT_NE(CBoardReport::JsonLine(record).find("\"transmissions\":4,"), std::string::npos);
}

TEST(BoardReport, NamesTellTheFormatAndJsonIsRefusedWithAHint) {
    const struct {
        const char* path;
        std::optional<CBoardReport::Format> format;
        const char* problem;  // part of the usage error, empty when the name is fine
    } cases[] = {
        {"boards.csv", CBoardReport::Format::kCsv, ""},
        {"BOARDS.CSV", CBoardReport::Format::kCsv, ""},
        {"boards.jsonl", CBoardReport::Format::kJsonLines, ""},
        {"/tmp/x.JsonL", CBoardReport::Format::kJsonLines, ""},
        {"boards.json", std::nullopt, "name it .jsonl instead"},
        {"boards.JSON", std::nullopt, "name it .jsonl instead"},
        {"boards.txt", std::nullopt, "must end in .csv or .jsonl, not 'boards.txt'"},
        {"csv", std::nullopt, "must end in .csv or .jsonl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CBoardReport::FormatFor(c.path), c.format);
        const std::string problem = CBoardReport::NameProblem(c.path);
        if (std::string(c.problem).empty()) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
            CBoardReport report;
            std::string reason;
            EXPECT_FALSE(report.Open(c.path, reason));
            EXPECT_EQ(reason, problem);
        }
    }
}

// A FIFO that nobody reads would block an ordinary open until a reader comes: the report refuses
// it at once. Should the open hang all the same, the test opens the reader itself to end it.
TEST(BoardReport, FifoWithoutAReaderIsRefusedAtOnce) {
    for (const char* name : {"boards.jsonl", "boards.csv"}) {
        SCOPED_TRACE(name);
        hexfixture::TempDir dir;
        const std::string path = dir.File(name);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        CBoardReport report;
        std::string reason;
        std::future<bool> opened =
            std::async(std::launch::async, [&] { return report.Open(path, reason); });
        if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the open waits for a reader";
            const CUniqueFd reader(::open(path.c_str(), O_RDONLY | O_NONBLOCK));
            opened.wait();
            continue;
        }
        EXPECT_FALSE(opened.get());
        EXPECT_EQ(reason, "the report '" + path +
                              "' is a FIFO that no program reads: start its reader first");
    }
}

// A FIFO with its reader is a report like any other: records go to the reader whole.
TEST(BoardReport, FifoWithAReaderTakesTheRecords) {
    hexfixture::TempDir dir;
    const std::string path = dir.File("boards.jsonl");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const CUniqueFd reader(::open(path.c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_TRUE(reader.Valid());
    CBoardReport report;
    std::string reason;
    ASSERT_TRUE(report.Open(path, reason)) << reason;
    BoardRecord record;
    record.outcome = "success";
    ASSERT_TRUE(report.Append(record, reason)) << reason;
    char buffer[4096];
    const ssize_t got = ::read(reader.Get(), buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0))),
              CBoardReport::JsonLine(record));
}

// Every LF of text as CR LF.
std::string CrLf(const std::string& text) {
    std::string result;
    for (const char c : text) {
        result += c == '\n' ? "\r\n" : std::string(1, c);
    }
    return result;
}

// A CSV file is appended to only under the header of these records: one from an older loader
// would put every value under the wrong column. The same header saved again by a spreadsheet is
// still this loader's.
TEST(BoardReport, CsvUnderAnotherHeaderIsRefusedAndLeftAsItWas) {
    const std::string oldHeader =
        "started,ended,port,serial_number,file,file_size,sha256,destination,baud_rate,outcome,"
        "reason,wire_bytes,seconds\n";
    const struct {
        const char* name;
        std::string content;
        bool opens;
    } cases[] = {
        {"new file", "", true},
        {"this loader's header and a record", CBoardReport::CsvHeader() + "x\n", true},
        // Saved again by a spreadsheet: a byte-order mark, CR LF line ends, or both.
        {"a byte-order mark", "\xEF\xBB\xBF" + CBoardReport::CsvHeader() + "x\n", true},
        {"CR LF", CrLf(CBoardReport::CsvHeader() + "x\n"), true},
        {"both", "\xEF\xBB\xBF" + CrLf(CBoardReport::CsvHeader() + "x\n"), true},
        {"a byte-order mark before an older header", "\xEF\xBB\xBF" + oldHeader, false},
        {"an older loader's header", oldHeader + "2026-01-01T00:00:00.000Z\n", false},
        {"no header at all", "started\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hexfixture::TempDir dir;
        const std::string path = dir.File("boards.csv");
        std::ofstream(path, std::ios::binary) << c.content;
        CBoardReport report;
        std::string reason;
        EXPECT_EQ(report.Open(path, reason), c.opens) << reason;
        if (c.opens) {
            // The records go on under the header, the file's own lines as they were.
            BoardRecord record;
            ASSERT_TRUE(report.Append(record, reason)) << reason;
            const std::vector<std::uint8_t> bytes = hexfixture::ReadBytes(path);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
                      (c.content.empty() ? CBoardReport::CsvHeader() : c.content) +
                          CBoardReport::CsvLine(record));
        } else {
            EXPECT_EQ(reason, "the report '" + path +
                                  "' starts with another header than this loader's records have "
                                  "(an older version's?): name a new file");
            const std::vector<std::uint8_t> bytes = hexfixture::ReadBytes(path);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.content);
        }
    }
}

// A CSV file's header is written under the file's lock. Another program that holds the lock is
// waited for, saying so once, and given up on after the limit; a lock let go in time is taken.
TEST(BoardReport, LockedCsvIsWaitedForWithANoteAndGivenUpOnAfterTheLimit) {
    const struct {
        const char* name;
        bool held;
        bool letGoWhenTold;  // the holder lets go as soon as the wait is announced
        bool opens;
        int notes;
    } cases[] = {
        {"no other holder", false, false, true, 0},
        {"let go while waited for", true, true, true, 1},
        {"held past the limit", true, false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hexfixture::TempDir dir;
        const std::string path = dir.File("boards.csv");
        CAppendFile holder;
        ASSERT_TRUE(holder.Open(path));
        if (c.held) {
            ASSERT_TRUE(holder.TryLock());
        }
        std::vector<std::string> notes;
        ReportLockWait wait;
        wait.limit =
            c.letGoWhenTold ? std::chrono::milliseconds(60000) : std::chrono::milliseconds(200);
        wait.waiting = [&](const std::string& note) {
            notes.push_back(note);
            if (c.letGoWhenTold) {
                holder.Unlock();
            }
        };
        CBoardReport report;
        std::string reason;
        EXPECT_EQ(report.Open(path, reason, wait), c.opens) << reason;
        ASSERT_EQ(notes.size(), static_cast<std::size_t>(c.notes));
        if (c.notes > 0) {
            EXPECT_EQ(notes[0], "waiting for the report '" + path +
                                    "', which another program holds locked (at most " +
                                    (c.letGoWhenTold ? "60" : "0.2") + " s)");
        }
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        if (c.opens) {
            EXPECT_EQ(static_cast<std::size_t>(info.st_size), CBoardReport::CsvHeader().size());
        } else {
            EXPECT_EQ(reason, "another program held the report '" + path +
                                  "' locked for 0.2 s; gave up waiting");
            EXPECT_EQ(info.st_size, 0) << "no header without the lock";
        }
    }
}

std::string Contents(const std::string& path) {
    const std::vector<std::uint8_t> bytes = hexfixture::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The file may grow by at most room bytes more while the object lives, as on a disk that is
// about to be full: a write beyond that is cut short. SIGXFSZ is ignored meanwhile, so that the
// short write is told as such instead of ending the test.
class FileSizeLimit {
public:
    FileSizeLimit(const std::string& path, std::uint64_t room) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        ::getrlimit(RLIMIT_FSIZE, &m_limit);
        m_signal = ::signal(SIGXFSZ, SIG_IGN);
        rlimit near = m_limit;
        near.rlim_cur = static_cast<rlim_t>(info.st_size) + room;
        ::setrlimit(RLIMIT_FSIZE, &near);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_limit);
        ::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_limit{};
    void (*m_signal)(int) = SIG_DFL;
};

// A record that a full disk cuts short is cut off again: the next record, of this run or the
// next, starts a line of its own, and the file stays valid CSV or JSON Lines throughout.
TEST(BoardReport, ARecordCutShortByAFullDiskIsCutOffAndTheNextStartsItsOwnLine) {
    for (const char* name : {"boards.csv", "boards.jsonl"}) {
        SCOPED_TRACE(name);
        const bool csv = std::string(name) == "boards.csv";
        hexfixture::TempDir dir;
        const std::string path = dir.File(name);
        BoardRecord first;
        first.outcome = "success";
        first.port = "/dev/ttyUSB0";
        BoardRecord torn = first;
        torn.port = "/dev/ttyUSB1";
        BoardRecord next = first;
        next.port = "/dev/ttyUSB2";
        const auto line = [csv](const BoardRecord& r) {
            return csv ? CBoardReport::CsvLine(r) : CBoardReport::JsonLine(r);
        };
        std::string reason;
        {
            CBoardReport report;
            ASSERT_TRUE(report.Open(path, reason)) << reason;
            ASSERT_TRUE(report.Append(first, reason)) << reason;
            const std::string before = Contents(path);
            {
                FileSizeLimit full(path, 3);
                EXPECT_FALSE(report.Append(torn, reason));
            }
            EXPECT_EQ(reason, "the report '" + path + "' took only 3 of " +
                                  std::to_string(line(torn).size()) +
                                  " bytes of a record (disk full?); the part written was cut off "
                                  "again");
            EXPECT_EQ(Contents(path), before);
        }
        // The next run appends to a file that ends with a whole record.
        CBoardReport report;
        ASSERT_TRUE(report.Open(path, reason)) << reason;
        ASSERT_TRUE(report.Append(next, reason)) << reason;
        const std::string text = Contents(path);
        EXPECT_EQ(text,
                  (csv ? CBoardReport::CsvHeader() : std::string()) + line(first) + line(next));
        if (csv) {
            const auto records = CsvRecords(text);
            ASSERT_TRUE(records.has_value()) << text;
            EXPECT_EQ(records->size(), 3u);
        } else {
            for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
                 at = end + 1) {
                EXPECT_TRUE(FlatJson::Parse(text.substr(at, end - at)).has_value())
                    << text.substr(at, end - at);
            }
        }
    }
}

// A report is never created through a symbolic link, as loggers that create files do: a link
// that points at nothing is refused and nothing is made where it points. An existing file
// reached through a link is appended to.
TEST(BoardReport, AReportIsNotCreatedThroughALinkThatPointsAtNothing) {
    const struct {
        const char* name;
        bool targetExists;
        bool opens;
    } cases[] = {
        {"a link to an existing report", true, true},
        {"a link that points at nothing", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hexfixture::TempDir dir;
        std::filesystem::create_directory(dir.File("elsewhere"));
        const std::string target = dir.File("elsewhere/boards.jsonl");
        if (c.targetExists) {
            std::ofstream(target, std::ios::binary) << "{}\n";
        }
        const std::string link = dir.File("boards.jsonl");
        std::filesystem::create_symlink(target, link);
        CBoardReport report;
        std::string reason;
        ASSERT_EQ(report.Open(link, reason), c.opens) << reason;
        if (c.opens) {
            BoardRecord record;
            ASSERT_TRUE(report.Append(record, reason)) << reason;
            EXPECT_EQ(Contents(target), "{}\n" + CBoardReport::JsonLine(record));
        } else {
            EXPECT_EQ(reason, "the report '" + link +
                                  "' is a symbolic link that points at nothing, and a report is "
                                  "not created through a link: name the file itself");
            EXPECT_FALSE(std::filesystem::exists(target)) << "created where the link points";
        }
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
}

}  // namespace
