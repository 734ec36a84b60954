#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/console_screen.h"

// The console of a run on several ports: one line per port. On a terminal the lines stay at the
// bottom of standard error and are redrawn in place (ANSI cursor movement) while notes scroll
// above them; otherwise nothing is redrawn and only the notes (each port's start and end) are
// printed, as plain lines. Every call may come from any port's thread.
class CPortStatusDisplay {
public:
    static constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

    // live: redraw the port lines in place (standard error is a terminal and bars are wanted);
    // tenths, where the lines are not live: a note for each port at each tenth of its bytes.
    CPortStatusDisplay(std::FILE* err, bool live, bool tenths = false);
    ~CPortStatusDisplay();
    CPortStatusDisplay(const CPortStatusDisplay&) = delete;
    CPortStatusDisplay& operator=(const CPortStatusDisplay&) = delete;

    // A new line for port; returns its index.
    int AddSlot(const std::string& port);
    // The text after the port's name on its line (a state such as "waiting for the device").
    void SetState(int slot, const std::string& state);
    // The download on the slot has started: its line shows a bar from now on.
    void StartProgress(int slot, std::uint64_t expectedBytes);
    // The bar's figures; redrawn at most ten times a second.
    void SetProgress(int slot, int position, std::uint64_t bytes);
    // Lines printed once above the port lines, kept together.
    void Note(const std::vector<std::string>& lines);
    // The reader's texts, to out, with the port lines taken away meanwhile when both share the
    // terminal.
    void WriteOutput(std::FILE* out, std::string_view text);
    // Draws the port lines a last time and leaves them on the screen.
    void Finish();

    bool Live() const { return m_live; }

private:
    struct Slot {
        std::string port;
        std::string state;
        bool progress = false;
        int position = 0;
        std::uint64_t bytes = 0;
        std::uint64_t expectedBytes = 0;
        std::chrono::steady_clock::time_point start;
        int tenths = 0;  // told as notes
    };

    std::string LineFor(const Slot& slot, std::size_t width) const;
    void DrawLocked();
    void EraseLocked();

    std::FILE* m_err;
    bool m_live;
    bool m_tenths;
    std::mutex m_mutex;
    std::vector<Slot> m_slots;
    std::size_t m_linesOnScreen = 0;
    std::size_t m_portWidth = 0;
    std::chrono::steady_clock::time_point m_lastDraw;
    std::unique_ptr<CConsoleScreen> m_screen;  // takes the redraws while they are live
};
