#pragma once

#include <QPlainTextEdit>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "download/download_plan.h"
#include "download/outcome_table.h"
#include "download/transfer.h"

// One download as the log keeps it.
struct DownloadRecord {
    std::string path;  // the file sent, as armed
    std::string port;  // as the link settings name it
    std::int32_t baudRate = 0;
    std::int32_t destination = 0;
    std::chrono::system_clock::time_point started;
    double seconds = 0;
    TransferOutcome outcome;
    OutcomeMessages messages;  // the boxes and the reason line of a failure
    // The reader's text as the download wrote it; empty when the file was not read.
    std::string readerText;
    std::vector<std::string> problems;         // the file's problems, one line each
    std::vector<CDownloadPlan::Range> unsent;  // loaded data that no block carries
};

// The window's log pane: one entry per download, newest last, with what the user was told in
// boxes and what only the terminal used to see: the reader's lines, the file's problems, the
// data a download never sends.
class CDownloadLog : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr int kEntriesKept = 500;

    explicit CDownloadLog(QWidget* parent = nullptr);

    void Append(const DownloadRecord& record);
    // The entry's lines, the first one "[hh:mm:ss] title to destination over port at rate".
    static std::string Format(const DownloadRecord& record);
    // The bytes of the file that the download did not send, for it never sends them.
    static long long UnsentBytes(const DownloadRecord& record);
};
