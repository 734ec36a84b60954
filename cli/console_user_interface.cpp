#include "cli/console_user_interface.h"

#include <algorithm>
#include <cmath>

#include "cli/console_text.h"
#include "download/protocol.h"

namespace {

constexpr int kBarWidth = 30;
constexpr const char* kClearLine = "\r\033[K";
constexpr int kDefaultColumns = 80;
constexpr int kNarrowestBar = 10;
std::string FormatDuration(double seconds) {
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace

CConsoleUserInterface::Progress CConsoleUserInterface::Choose(const LoadOptions& options, int err) {
    switch (options.quiet ? ProgressStyle::kNone
                          : options.progress.value_or(ProgressStyle::kAuto)) {
        case ProgressStyle::kBar:
            return Progress::kBar;
        case ProgressStyle::kLines:
            return Progress::kLines;
        case ProgressStyle::kNone:
            return Progress::kNone;
        case ProgressStyle::kAuto:
            break;
    }
    if (options.dryRun || options.verbose) {
        return Progress::kNone;
    }
    return CConsoleText::TakesCursorEscapes(err) ? Progress::kBar : Progress::kLines;
}

CConsoleUserInterface::CConsoleUserInterface(std::FILE* output, std::FILE* err, Progress progress)
    : m_output(output),
      m_err(err),
      m_progress(progress),
      m_escapes(CConsoleText::TakesCursorEscapes(::fileno(err))) {}

CConsoleUserInterface::~CConsoleUserInterface() {
    ClearBar();
}

void CConsoleUserInterface::Notify(const SessionEvent& event) {
    if (std::holds_alternative<ProgressShown>(event)) {
        ShowProgress();
    } else if (const auto* moved = std::get_if<ProgressMoved>(&event)) {
        m_wireBytes = moved->wireBytes;
        SetProgressPos(moved->position);
    } else if (std::holds_alternative<ProgressHidden>(event)) {
        HideProgress();
    } else if (const auto* text = std::get_if<ReaderText>(&event)) {
        WriteOutput(text->text);
        FlushOutput();
    } else if (const auto* trace = std::get_if<TraceLine>(&event)) {
        Note(trace->line);
    }
}

bool CConsoleUserInterface::Ask(const SessionPrompt& prompt) {
    if (prompt.kind == SessionPrompt::Kind::kQuestion) {
        return false;
    }
    ShowMessage(prompt.message);
    return true;
}

void CConsoleUserInterface::Note(const std::string& line) {
    FlushOutput();
    ClearBar();
    std::fprintf(m_err, "%s\n", line.c_str());
    std::fflush(m_err);
}

void CConsoleUserInterface::ShowMessage(const MessageSpec& message) {
    FlushOutput();
    ClearBar();
    for (const std::string& line : CConsoleText::BoxLines(message)) {
        std::fprintf(m_err, "%s\n", line.c_str());
    }
    std::fflush(m_err);
}

void CConsoleUserInterface::ShowProgress() {
    // The screen takes the bar's redraws while the bar is up, and is as it was found otherwise
    // (when a signal ends the program, and for the monitor's bytes that may follow).
    if (m_progress == Progress::kBar && m_escapes && !m_screen) {
        m_screen = std::make_unique<CConsoleScreen>(::fileno(m_err));
    }
    m_visible = true;
    m_start = std::chrono::steady_clock::now();
    m_lastDraw = m_start;
    m_wireBytes = 0;
    m_tenths = 0;
    Draw();
}

void CConsoleUserInterface::SetProgressPos(int position) {
    m_position = position;
    if (m_visible && m_progress == Progress::kLines) {
        WriteLines();
    }
    if (!m_visible || m_progress != Progress::kBar) {
        return;
    }
    // The scan moves the position once per address; redrawing each time would flood a slow
    // terminal, so the bar follows at most ten times a second.
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastDraw >= kRedrawInterval) {
        m_lastDraw = now;
        Draw();
    }
}

void CConsoleUserInterface::HideProgress() {
    m_visible = false;
    ClearBar();
    m_screen.reset();
}

void CConsoleUserInterface::WriteOutput(std::string_view text) {
    if (m_output == nullptr) {
        return;
    }
    // Standard output and the bar may share one terminal: the bar makes way for the text.
    if (m_barOnScreen) {
        ClearBar();
    }
    std::fwrite(text.data(), 1, text.size(), m_output);
    if (m_progress == Progress::kBar) {
        std::fflush(m_output);
    }
}

std::string CConsoleUserInterface::FormatBar(int position, std::uint64_t bytes, double elapsed,
                                             double left, int columns) {
    const int top = kProgressTop;
    const int clamped = std::clamp(position, 0, top);
    // The line stays shorter than the terminal: a line that fills it wraps on some terminals,
    // and the next redraw then starts on a line of its own.
    const int room = (columns > 0 ? columns : kDefaultColumns) - 1;
    const std::string percent = std::to_string(clamped * 100 / top) + "%";
    const std::string padded =
        std::string(percent.size() < 4 ? 4 - percent.size() : 0, ' ') + percent;
    const std::string counted = std::to_string(bytes) + " bytes";
    const std::string elapsedText = FormatDuration(elapsed) + " elapsed";
    const std::string leftText = (left < 0 ? std::string("-:--") : FormatDuration(left)) + " left";
    // The figures give way from the right as the terminal narrows, then the bar shrinks.
    const std::string tails[] = {
        padded + "  " + counted + "  " + elapsedText + "  " + leftText,
        padded + "  " + counted + "  " + leftText,
        padded + "  " + leftText,
        padded,
    };
    for (const std::string& tail : tails) {
        const int width = std::min(kBarWidth, room - 3 - static_cast<int>(tail.size()));
        if (width < kNarrowestBar && &tail != &tails[std::size(tails) - 1]) {
            continue;
        }
        if (width < 1) {
            return percent.substr(0, static_cast<std::size_t>(std::max(room, 0)));
        }
        const int filled = clamped * width / top;
        std::string line;
        line.reserve(static_cast<std::size_t>(room));
        line += '[';
        line.append(static_cast<std::size_t>(filled), '#');
        line.append(static_cast<std::size_t>(width - filled), '.');
        line += "] ";
        line += tail;
        return line;
    }
    return percent;
}

std::string CConsoleUserInterface::FormatLine(std::uint64_t bytes, std::uint64_t expectedBytes,
                                              double left) {
    const std::uint64_t sent = std::min(bytes, expectedBytes);
    const std::uint64_t percent = expectedBytes > 0 ? sent * 100 / expectedBytes : 0;
    return std::to_string(percent) + "% sent, " + std::to_string(sent) + " of " +
           std::to_string(expectedBytes) + " bytes, " +
           (left < 0 ? std::string("-:--") : FormatDuration(left)) + " left";
}

int CConsoleUserInterface::PositionOf(std::uint64_t bytes, std::uint64_t expectedBytes,
                                      int position) {
    if (expectedBytes == 0) {
        return position;
    }
    return static_cast<int>(std::min(bytes, expectedBytes) * kProgressTop / expectedBytes);
}

double CConsoleUserInterface::SecondsLeft(double elapsed, std::uint64_t bytes,
                                          std::uint64_t expectedBytes) {
    // The wire sets the pace, so the time left follows from the bytes still to go at the rate
    // seen so far.
    if (bytes == 0 || expectedBytes == 0) {
        return -1;
    }
    return elapsed * static_cast<double>(expectedBytes - std::min(bytes, expectedBytes)) /
           static_cast<double>(bytes);
}

void CConsoleUserInterface::WriteLines() {
    if (m_expectedBytes == 0) {
        return;
    }
    // The last tenth is the download's own line of success.
    const int tenths =
        static_cast<int>(std::min(m_wireBytes, m_expectedBytes) * 10 / m_expectedBytes);
    if (tenths <= m_tenths || tenths >= 10) {
        return;
    }
    m_tenths = tenths;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    Note(std::string(CConsoleText::kProgramName) + ": " +
         FormatLine(m_wireBytes, m_expectedBytes,
                    SecondsLeft(elapsed, m_wireBytes, m_expectedBytes)));
}

void CConsoleUserInterface::Draw() {
    if (m_progress != Progress::kBar || !m_visible) {
        return;
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    const std::uint64_t bytes = m_wireBytes;
    const int fd = ::fileno(m_err);
    const std::string bar =
        FormatBar(PositionOf(bytes, m_expectedBytes, m_position), bytes, elapsed,
                  SecondsLeft(elapsed, bytes, m_expectedBytes), CConsoleScreen::Columns(fd));
    if (m_escapes) {
        std::fprintf(m_err, "%s%s", kClearLine, bar.c_str());
    } else {
        // No escapes: the new bar overwrites the old from the line's start, blanks covering
        // what it leaves.
        std::fprintf(
            m_err, "\r%s%s", bar.c_str(),
            std::string(m_barLength > bar.size() ? m_barLength - bar.size() : 0, ' ').c_str());
        m_barLength = std::max(m_barLength, bar.size());
    }
    std::fflush(m_err);
    m_barOnScreen = true;
}

void CConsoleUserInterface::FlushOutput() {
    // What went to standard output went first: with both streams on one file (2>&1), it must
    // come out first, not when the buffer happens to fill.
    if (m_output != nullptr) {
        std::fflush(m_output);
    }
}

void CConsoleUserInterface::ClearBar() {
    if (m_barOnScreen) {
        if (m_escapes) {
            std::fputs(kClearLine, m_err);
        } else {
            std::fprintf(m_err, "\r%s\r", std::string(m_barLength, ' ').c_str());
            m_barLength = 0;
        }
        std::fflush(m_err);
        m_barOnScreen = false;
    }
}
