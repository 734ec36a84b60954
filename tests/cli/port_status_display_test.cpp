// The port lines of a run on several ports: redrawn in place on a terminal, with notes scrolling
// above them, and never redrawn when standard error is not a terminal.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/port_status_display.h"

namespace {

std::string Contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, got);
    }
    return text;
}

TEST(PortStatusDisplayTest, LiveLinesMoveBackOverThemselvesAndMakeWayForNotes) {
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    {
        CPortStatusDisplay display(err, true);
        const int a = display.AddSlot("/dev/ttyUSB0");
        const int b = display.AddSlot("/dev/ttyUSB10");
        display.SetState(a, "waiting");
        display.SetState(b, "done: 88 bytes in 0.10 s");
        display.Note({"/dev/ttyUSB10: a note"});
    }
    const std::string text = Contents(err);
    std::fclose(err);
    // Each redraw goes back over exactly the lines drawn before: one after the first slot, two
    // after the second; the note clears them and the two lines come back below it.
    const std::string expected =
        "\r\033[K/dev/ttyUSB0  \n"
        "\033[1A\r\033[K/dev/ttyUSB0   \n\r\033[K/dev/ttyUSB10  \n"
        "\033[2A\r\033[K/dev/ttyUSB0   waiting\n\r\033[K/dev/ttyUSB10  \n"
        "\033[2A\r\033[K/dev/ttyUSB0   waiting\n\r\033[K/dev/ttyUSB10  done: 88 bytes in 0.10 s\n"
        "\033[2A\r\033[J/dev/ttyUSB10: a note\n"
        "\r\033[K/dev/ttyUSB0   waiting\n\r\033[K/dev/ttyUSB10  done: 88 bytes in 0.10 s\n"
        // Finish draws them a last time and leaves them on the screen.
        "\033[2A\r\033[K/dev/ttyUSB0   waiting\n\r\033[K/dev/ttyUSB10  done: 88 bytes in 0.10 s\n";
    EXPECT_EQ(text, expected);
}

TEST(PortStatusDisplayTest, PlainOutputHasOnlyTheNotes) {
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    {
        CPortStatusDisplay display(err, false);
        const int a = display.AddSlot("/dev/ttyUSB0");
        display.StartProgress(a, 100);
        display.SetProgress(a, 50, 40);
        display.Note({"/dev/ttyUSB0: started", "/dev/ttyUSB0: second line"});
    }
    const std::string text = Contents(err);
    std::fclose(err);
    EXPECT_EQ(text, "/dev/ttyUSB0: started\n/dev/ttyUSB0: second line\n");
}

}  // namespace
