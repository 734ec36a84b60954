#include "ui/edit_box.h"

CEditBox::CEditBox(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    // A text longer than the box gets a scroll bar, so that its end can be read.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    // A read-only box has the window's face colour, so it reads as information, not input.
    QPalette shade = palette();
    shade.setColor(QPalette::Base, shade.color(QPalette::Window));
    setPalette(shade);
}

void CEditBox::SetWindowText(const QString& text) {
    m_text = text;
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    setPlainText(shown);
}
