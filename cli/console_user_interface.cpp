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

CConsoleUserInterface::CConsoleUserInterface(std::FILE* output, std::FILE* err, bool progressBar)
    : m_output(output), m_err(err), m_progressBar(progressBar) {}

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
    if (m_progressBar && !m_screen) {
        m_screen = std::make_unique<CConsoleScreen>(::fileno(m_err));
    }
    m_visible = true;
    m_start = std::chrono::steady_clock::now();
    m_lastDraw = m_start;
    m_wireBytes = 0;
    Draw();
}

void CConsoleUserInterface::SetProgressPos(int position) {
    m_position = position;
    if (!m_visible || !m_progressBar) {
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
    if (m_progressBar) {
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

void CConsoleUserInterface::Draw() {
    if (!m_progressBar || !m_visible) {
        return;
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    const std::uint64_t bytes = m_wireBytes;
    double left = -1;
    // The wire sets the pace, so the time left follows from the bytes still to go at the rate
    // seen so far.
    if (bytes > 0 && m_expectedBytes > 0) {
        left = elapsed * static_cast<double>(m_expectedBytes - std::min(bytes, m_expectedBytes)) /
               static_cast<double>(bytes);
    }
    const int fd = ::fileno(m_err);
    std::fprintf(m_err, "%s%s", kClearLine,
                 FormatBar(m_position, bytes, elapsed, left, CConsoleScreen::Columns(fd)).c_str());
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
        std::fputs(kClearLine, m_err);
        std::fflush(m_err);
        m_barOnScreen = false;
    }
}
