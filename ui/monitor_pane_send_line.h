#pragma once

#include <QLineEdit>
#include <string>

// The monitor pane's send line: text typed or pasted there goes to the board as one piece when
// Return is pressed, followed by the chosen line ending. A pasted text's own line breaks stay
// in it and go as the chosen ending too. Return is the line's own: it never reaches the window
// (where it would press the default button).
class CMonitorPaneSendLine : public QLineEdit {
    Q_OBJECT

public:
    explicit CMonitorPaneSendLine(QWidget* parent = nullptr);

    // The bytes that text sends with ending after it and in place of each line break (a CR LF,
    // a CR or an LF); with no ending, the text as it stands. One byte per character up to
    // U+00FF, as the board's 8-bit line takes it, UTF-8 beyond.
    static std::string Bytes(const QString& text, const std::string& ending);

signals:
    // Return was pressed.
    void SendRequested();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
