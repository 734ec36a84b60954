#include "ui/download_log.h"

#include <QScrollBar>
#include <cstdio>
#include <ctime>

#include "download/hex_problems.h"

namespace {

constexpr const char* kIndent = "  ";

std::string Clock(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

std::string Plural(std::uint64_t count, const char* one) {
    return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

// A box's text on one line of the log.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

}  // namespace

CDownloadLog::CDownloadLog(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setMaximumBlockCount(kEntriesKept * 8);
    setTabChangesFocus(true);
}

std::string CDownloadLog::Format(const DownloadRecord& record) {
    const TransferOutcome& outcome = record.outcome;
    std::string port = record.port;
    if (!outcome.devicePath.empty() && outcome.devicePath != record.port) {
        port += " (" + outcome.devicePath + ")";
    }
    std::string text =
        "[" + Clock(record.started) + "] " +
        (record.path.empty() ? std::string("(no file)") : CHexProblems::FileTitle(record.path)) +
        " to " + CDownloadPlan::DestinationName(record.destination) + " over " + port + " at " +
        std::to_string(record.baudRate) + " baud\n";

    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s", record.seconds);
    text += kIndent + std::string(COutcomeTable::Name(outcome.end)) + ": " +
            Plural(outcome.bytesSent, "byte") + " sent, " + Plural(outcome.bytesReceived, "byte") +
            " received in " + seconds + "\n";
    for (const auto* box : {&record.messages.portBox, &record.messages.box}) {
        if (box->has_value()) {
            text += kIndent + OneLine((*box)->text) + "\n";
        }
    }
    if (!record.messages.reason.empty()) {
        text += kIndent + OneLine(record.messages.reason) + "\n";
    }
    if (!record.path.empty()) {
        text += kIndent + std::string("file: ") + record.path + "\n";
    }
    // The board's reset, when the download asked for one: it stops the program on the board.
    if (outcome.reset.Pulses() || outcome.reset.RunsCommand()) {
        text += kIndent + std::string("reset: ") + outcome.reset.Describe() + "\n";
    }
    // The reader's lines as it wrote them, each on a line of its own.
    std::size_t start = 0;
    while (start < record.readerText.size()) {
        std::size_t end = record.readerText.find('\n', start);
        if (end == std::string::npos) {
            end = record.readerText.size();
        }
        std::string line = record.readerText.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.front() == ' ')) {
            if (line.back() == '\r') {
                line.pop_back();
            } else {
                line.erase(0, 1);
            }
        }
        if (!line.empty()) {
            text += kIndent + line + "\n";
        }
        start = end + 1;
    }
    for (const std::string& problem : record.problems) {
        text += kIndent + std::string("problem: ") + problem + "\n";
    }
    if (!record.unsent.empty()) {
        // A program cut off is no plain success: what the file holds beyond the download's
        // reach never reached the board.
        text += kIndent + std::string("warning: ") +
                Plural(static_cast<std::uint64_t>(UnsentBytes(record)), "byte") +
                " of the file not sent; data that a download never sends:";
        char range[32];
        for (const CDownloadPlan::Range& unsent : record.unsent) {
            std::snprintf(range, sizeof range, " %04X-%04X", static_cast<unsigned>(unsent.first),
                          static_cast<unsigned>(unsent.last));
            text += range;
        }
        text += "\n";
    }
    return text;
}

long long CDownloadLog::UnsentBytes(const DownloadRecord& record) {
    long long bytes = 0;
    for (const CDownloadPlan::Range& range : record.unsent) {
        bytes += range.bytes;
    }
    return bytes;
}

void CDownloadLog::Append(const DownloadRecord& record) {
    std::string entry = Format(record);
    if (!entry.empty() && entry.back() == '\n') {
        entry.pop_back();
    }
    appendPlainText(QString::fromStdString(entry));
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}
