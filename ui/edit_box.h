#pragma once

#include <QPlainTextEdit>
#include <QString>

// A read-only multi-line edit box that scrolls with its caret and shows a vertical scroll bar
// when its text is longer than the box. Its text is kept exactly as given; a carriage return
// with a line feed, a lone line feed and a lone carriage return each show as one line break.
class CEditBox : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit CEditBox(QWidget* parent = nullptr);

    void SetWindowText(const QString& text);
    const QString& GetWindowText() const { return m_text; }

private:
    QString m_text;
};
