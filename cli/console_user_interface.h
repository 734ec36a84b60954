#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/console_screen.h"
#include "download/outcome_table.h"
#include "session/session_observer.h"

#include "cli/command_line.h"

// The single download on a console. The HEX reader's texts go to standard output exactly as the
// reader writes them, so that scripts can rely on it; the boxes of a failure become text on
// standard error; the progress is one bar on standard error, redrawn in place, or a line at each
// tenth of the bytes; trace lines go to standard error between them.
class CConsoleUserInterface : public ISessionObserver {
public:
    static constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

    // How the progress shows.
    enum class Progress { kNone, kBar, kLines };

    // The progress a download shows on err for style: auto is the bar on a terminal (none with
    // -v, whose trace lines say more), lines elsewhere; -q none.
    static Progress Choose(const LoadOptions& options, int err);

    // output receives the reader's texts (nullptr drops them); messages and the progress go to
    // err.
    CConsoleUserInterface(std::FILE* output, std::FILE* err, Progress progress);
    ~CConsoleUserInterface();
    CConsoleUserInterface(const CConsoleUserInterface&) = delete;
    CConsoleUserInterface& operator=(const CConsoleUserInterface&) = delete;

    // How many bytes a whole download puts on the wire, for the bar's time estimate.
    void SetExpectedWireBytes(std::uint64_t expectedBytes) { m_expectedBytes = expectedBytes; }

    void Notify(const SessionEvent& event) override;
    // A box's text on err; a question is answered No, its default (the command line decides
    // about a file before it opens the port).
    bool Ask(const SessionPrompt& prompt) override;

    // Writes one line on err, taking the bar away first so that the two do not mix.
    void Note(const std::string& line);

    // A message box's text on err, after its caption (the program's name when it has none).
    void ShowMessage(const MessageSpec& message);
    void ShowProgress();
    void SetProgressPos(int position);
    void HideProgress();
    // The reader's texts, to output.
    void WriteOutput(std::string_view text);

    // The line the bar shows for these figures on a terminal of columns columns (0: not known,
    // taken as 80), always shorter than that; elapsed and left in seconds, left < 0 when not
    // known yet.
    static std::string FormatBar(int position, std::uint64_t bytes, double elapsed, double left,
                                 int columns);
    // "30% sent, 2556 of 8521 bytes, 0:06 left" (left in seconds, < 0 when not known yet).
    static std::string FormatLine(std::uint64_t bytes, std::uint64_t expectedBytes, double left);
    // The bar's position for bytes of expectedBytes: the share of the bytes sent, as the window's
    // bar shows it; position itself when the total is not known.
    static int PositionOf(std::uint64_t bytes, std::uint64_t expectedBytes, int position);
    // The seconds still to go at the rate seen so far; -1 before anything has gone.
    static double SecondsLeft(double elapsed, std::uint64_t bytes, std::uint64_t expectedBytes);

private:
    void Draw();
    // A line at each tenth of the bytes that has been passed since the last.
    void WriteLines();
    void ClearBar();
    void FlushOutput();

    std::FILE* m_output;
    std::FILE* m_err;
    Progress m_progress;
    bool m_escapes;               // err takes cursor escapes; otherwise the bar is overwritten
    std::size_t m_barLength = 0;  // of the bar on the screen, to blank it without escapes
    int m_tenths = 0;             // the tenths told as lines
    bool m_visible = false;
    bool m_barOnScreen = false;
    int m_position = 0;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
    std::uint64_t m_wireBytes = 0;
    std::uint64_t m_expectedBytes = 0;
    std::unique_ptr<CConsoleScreen> m_screen;  // takes the bar's redraws while the bar is up
};
