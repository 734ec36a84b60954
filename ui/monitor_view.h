#pragma once

#include <QPlainTextEdit>
#include <string>

#include "ui/monitor_screen.h"

// The monitor pane's text: what the board sends, as a terminal shows it, and the keys typed
// into it sent to the board as a terminal sends them. Return sends a carriage return,
// Backspace DEL, Escape ESC, the arrows their escape sequences, Ctrl with a letter its control
// character. Keys with Alt stay the window's (its mnemonics), and Tab moves the focus on, so
// that the keyboard can always leave the pane; Ctrl+I sends a tab. Page Up and Page Down
// scroll. The text can be selected and copied with the mouse.
class CMonitorView : public QPlainTextEdit {
    Q_OBJECT

public:
    // The lines kept; older ones go, so that a board that talks for hours costs no more.
    static constexpr int kKeptLines = 5000;

    explicit CMonitorView(QWidget* parent = nullptr);

    // Shows the board's bytes as the monitor shows them.
    void Show(const std::string& shown);
    // Empties the pane; the board's next byte starts a new first line.
    void ClearScreen();

    // The bytes a key sends to the board; empty when the key is not the board's.
    static std::string KeyBytes(int key, Qt::KeyboardModifiers modifiers, const QString& text);

signals:
    void Typed(const std::string& bytes);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CMonitorScreen m_screen;
};
