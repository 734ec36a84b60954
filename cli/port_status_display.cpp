#include "cli/port_status_display.h"

#include <algorithm>

#include "cli/console_user_interface.h"

namespace {

constexpr std::size_t kDefaultWidth = 80;

// Columns of the terminal behind file: a line longer than that would wrap and spoil the count of
// lines to move back over.
std::size_t TerminalWidth(std::FILE* file) {
    const int columns = CConsoleScreen::Columns(::fileno(file));
    if (columns > 1) {
        return static_cast<std::size_t>(columns) - 1u;
    }
    return kDefaultWidth - 1;
}

}  // namespace

CPortStatusDisplay::CPortStatusDisplay(std::FILE* err, bool live, bool tenths)
    : m_err(err), m_live(live), m_tenths(tenths && !live) {
    if (m_live) {
        m_screen = std::make_unique<CConsoleScreen>(::fileno(m_err));
    }
}

CPortStatusDisplay::~CPortStatusDisplay() {
    Finish();
}

int CPortStatusDisplay::AddSlot(const std::string& port) {
    std::lock_guard lock(m_mutex);
    m_slots.push_back({port, std::string(), false, 0, 0, 0, {}, 0});
    m_portWidth = std::max(m_portWidth, port.size());
    if (m_live) {
        DrawLocked();
    }
    return static_cast<int>(m_slots.size()) - 1;
}

void CPortStatusDisplay::SetState(int slot, const std::string& state) {
    std::lock_guard lock(m_mutex);
    Slot& s = m_slots.at(static_cast<std::size_t>(slot));
    s.state = state;
    s.progress = false;
    if (m_live) {
        DrawLocked();
    }
}

void CPortStatusDisplay::StartProgress(int slot, std::uint64_t expectedBytes) {
    std::lock_guard lock(m_mutex);
    Slot& s = m_slots.at(static_cast<std::size_t>(slot));
    s.progress = true;
    s.position = 0;
    s.bytes = 0;
    s.expectedBytes = expectedBytes;
    s.start = std::chrono::steady_clock::now();
    s.tenths = 0;
    if (m_live) {
        DrawLocked();
    }
}

void CPortStatusDisplay::SetProgress(int slot, int position, std::uint64_t bytes) {
    std::lock_guard lock(m_mutex);
    Slot& s = m_slots.at(static_cast<std::size_t>(slot));
    s.position = position;
    s.bytes = bytes;
    // A note at each tenth of the port's bytes, the last left to its line of success.
    const int tenths =
        s.expectedBytes > 0
            ? static_cast<int>(std::min(bytes, s.expectedBytes) * 10 / s.expectedBytes)
            : 0;
    if (m_tenths && tenths > s.tenths && tenths < 10) {
        s.tenths = tenths;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - s.start).count();
        std::fprintf(m_err, "%s: %s\n", s.port.c_str(),
                     CConsoleUserInterface::FormatLine(
                         bytes, s.expectedBytes,
                         CConsoleUserInterface::SecondsLeft(elapsed, bytes, s.expectedBytes))
                         .c_str());
        std::fflush(m_err);
    }
    // Every port moves its bar once per scanned address; the lines follow at most ten times a
    // second, whichever port asks.
    const auto now = std::chrono::steady_clock::now();
    if (m_live && now - m_lastDraw >= kRedrawInterval) {
        DrawLocked();
    }
}

void CPortStatusDisplay::Note(const std::vector<std::string>& lines) {
    std::lock_guard lock(m_mutex);
    EraseLocked();
    for (const std::string& line : lines) {
        std::fprintf(m_err, "%s\n", line.c_str());
    }
    if (m_live) {
        DrawLocked();
    } else {
        std::fflush(m_err);
    }
}

void CPortStatusDisplay::WriteOutput(std::FILE* out, std::string_view text) {
    std::lock_guard lock(m_mutex);
    if (out == nullptr) {
        return;
    }
    EraseLocked();
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
    if (m_live) {
        DrawLocked();
    }
}

void CPortStatusDisplay::Finish() {
    std::lock_guard lock(m_mutex);
    if (m_live && !m_slots.empty()) {
        DrawLocked();
        // The lines stay as the run's record; whatever comes next is printed below them.
        m_linesOnScreen = 0;
        m_slots.clear();
    }
    // Nothing is redrawn any more: the screen goes back as it was found before the summary,
    // and before a signal ends the program.
    m_screen.reset();
}

std::string CPortStatusDisplay::LineFor(const Slot& slot, std::size_t width) const {
    std::string line = slot.port;
    line.append(m_portWidth - slot.port.size() + 2, ' ');
    if (slot.progress) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - slot.start).count();
        const double left =
            CConsoleUserInterface::SecondsLeft(elapsed, slot.bytes, slot.expectedBytes);
        // The bar gets the columns that the port's name leaves; it shows the share of the
        // bytes sent.
        const int columns = static_cast<int>(width + 1) - static_cast<int>(line.size());
        line += CConsoleUserInterface::FormatBar(
            CConsoleUserInterface::PositionOf(slot.bytes, slot.expectedBytes, slot.position),
            slot.bytes, elapsed, left, std::max(columns, 1));
    } else {
        line += slot.state;
    }
    if (line.size() > width) {
        line.resize(width);
    }
    return line;
}

void CPortStatusDisplay::DrawLocked() {
    const std::size_t width = TerminalWidth(m_err);
    // Back to the first port line, then every line rewritten; the cursor ends below the last.
    if (m_linesOnScreen > 0) {
        std::fprintf(m_err, "\033[%zuA", m_linesOnScreen);
    }
    for (const Slot& slot : m_slots) {
        std::fprintf(m_err, "\r\033[K%s\n", LineFor(slot, width).c_str());
    }
    m_linesOnScreen = m_slots.size();
    m_lastDraw = std::chrono::steady_clock::now();
    std::fflush(m_err);
}

void CPortStatusDisplay::EraseLocked() {
    if (m_linesOnScreen > 0) {
        // Up to the first port line and everything below it cleared, so a note takes its place.
        std::fprintf(m_err, "\033[%zuA\r\033[J", m_linesOnScreen);
        m_linesOnScreen = 0;
    }
}
