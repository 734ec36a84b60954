#pragma once

// The program's texts are UTF-8: file names, the operator, Windows' own messages. While an
// object of this class lives, a console that standard output or standard error writes to shows
// them as UTF-8; the console's own code page is put back when it goes, and by PutBack on a way
// out that skips destructors (the end after Ctrl-C). Pipes and files get the bytes as they are.
// Nothing to do on POSIX, whose terminals take the bytes as the locale says.
class CUtf8Console {
public:
    CUtf8Console();
    ~CUtf8Console();
    CUtf8Console(const CUtf8Console&) = delete;
    CUtf8Console& operator=(const CUtf8Console&) = delete;

    // Puts the console's code page back now, if it was changed; safe to call more than once.
    static void PutBack();
};
