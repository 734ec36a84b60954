#pragma once

#include <QPlainTextEdit>
#include <QTimer>
#include <string>

#include "ui/monitor_screen.h"

// The monitor pane's text: what the board sends, as a terminal shows it, and the keys typed
// into it sent to the board as a terminal sends them. Return sends a carriage return,
// Backspace DEL, Escape ESC, the arrows their escape sequences, Ctrl with a letter its control
// character. Keys with Alt stay the window's (its mnemonics), and Tab moves the focus on, so
// that the keyboard can always leave the pane; Ctrl+I sends a tab. Page Up and Page Down
// scroll. The text can be selected and copied with the mouse.
//
// What it costs is bounded by bytes, whatever the board sends: lines wrap at the screen's width,
// the text kept is at most kKeptCharacters (the oldest lines go first), and the board's text is
// laid out as it comes but put on the screen at most once per kUpdateMs, all that came since in
// one edit.
class CMonitorView : public QPlainTextEdit {
    Q_OBJECT

public:
    // The lines and the characters kept; older ones go, so that a board that talks for hours
    // costs no more.
    static constexpr int kKeptLines = 5000;
    static constexpr int kKeptCharacters = 512 * 1024;
    static constexpr int kUpdateMs = 16;
    // The width of the time put before each line's start: "hh:mm:ss.zzz ".
    static constexpr int kStampWidth = 13;

    explicit CMonitorView(QWidget* parent = nullptr);

    // Shows the board's bytes as the monitor shows them, by the next update.
    void Show(const std::string& shown);
    // Ends the current line and puts a line of the monitor's own after it.
    void Mark(const std::string& text);
    // Empties the pane; the board's next byte starts a new first line.
    void ClearScreen();
    // Puts what was laid out since the last update on the screen now.
    void Flush();
    // Whether each line starts with the time its first byte came; for lines that start after.
    void SetTimestamps(bool on) { m_screen.SetStamps(on); }
    bool Timestamps() const { return m_screen.Stamps(); }
    // Whether the newest text is kept in view; off, the text stays where it is scrolled to.
    void SetAutoscroll(bool on);

    // The bytes a key sends to the board; empty when the key is not the board's.
    static std::string KeyBytes(int key, Qt::KeyboardModifiers modifiers, const QString& text);

signals:
    void Typed(const std::string& bytes);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString Shown(const CMonitorScreen::Line& line) const;
    // Takes the oldest lines away while more than kKeptCharacters are kept; returns how many.
    int TrimOldest();

    CMonitorScreen m_screen{kKeptLines};
    QTimer m_update;
    bool m_autoscroll = true;
};
