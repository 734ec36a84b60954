#include "cli/console_user_interface.h"

#include <algorithm>
#include <cmath>

#include "download/protocol.h"

namespace {

constexpr const char* kProgramName = "z417-load";
constexpr int kBarWidth = 30;
constexpr const char* kClearLine = "\r\033[K";

std::string FormatDuration(double seconds) {
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace

CConsoleUserInterface::CConsoleUserInterface(std::FILE* output, std::FILE* err, bool progressBar)
    : m_output(output), m_err(err), m_progressBar(progressBar) {}

void CConsoleUserInterface::SetWireFigures(std::function<std::uint64_t()> bytesOnWire,
                                           std::uint64_t expectedBytes) {
    m_bytesOnWire = std::move(bytesOnWire);
    m_expectedBytes = expectedBytes;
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
    // A box without a caption carries the application's name, as the desktop's default box does.
    const std::string& title =
        message.caption.empty() ? std::string(kProgramName) : message.caption;
    const std::string& text = message.text;
    std::fprintf(m_err, "%s: %s", title.c_str(), text.c_str());
    if (text.empty() || text.back() != '\n') {
        std::fputc('\n', m_err);
    }
    std::fflush(m_err);
}

void CConsoleUserInterface::ShowProgress() {
    m_visible = true;
    m_start = std::chrono::steady_clock::now();
    m_lastDraw = m_start;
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

void CConsoleUserInterface::Refresh() {}

void CConsoleUserInterface::HideProgress() {
    m_visible = false;
    ClearBar();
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
                                             double left) {
    const int top = kProgressTop;
    const int clamped = std::clamp(position, 0, top);
    const int filled = clamped * kBarWidth / top;
    std::string bar;
    bar.reserve(kBarWidth + 2);
    bar += '[';
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
    bar += ']';
    char text[160];
    std::snprintf(text, sizeof text, "%s %3d%%  %llu bytes  %s elapsed  %s left", bar.c_str(),
                  clamped * 100 / top, static_cast<unsigned long long>(bytes),
                  FormatDuration(elapsed).c_str(),
                  left < 0 ? "-:--" : FormatDuration(left).c_str());
    return text;
}

void CConsoleUserInterface::Draw() {
    if (!m_progressBar || !m_visible) {
        return;
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    const std::uint64_t bytes = m_bytesOnWire ? m_bytesOnWire() : 0;
    double left = -1;
    // The wire sets the pace, so the time left follows from the bytes still to go at the rate
    // seen so far.
    if (bytes > 0 && m_expectedBytes > 0) {
        left = elapsed * static_cast<double>(m_expectedBytes - std::min(bytes, m_expectedBytes)) /
               static_cast<double>(bytes);
    }
    std::fprintf(m_err, "%s%s", kClearLine, FormatBar(m_position, bytes, elapsed, left).c_str());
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
