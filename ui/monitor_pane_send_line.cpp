#include "ui/monitor_pane_send_line.h"

#include <QKeyEvent>

namespace {

bool IsReturn(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void AppendCharacter(std::string& bytes, QChar c) {
    if (c.unicode() < 0x100) {
        bytes += static_cast<char>(c.unicode());
    } else {
        bytes += QString(c).toStdString();
    }
}

}  // namespace

CMonitorPaneSendLine::CMonitorPaneSendLine(QWidget* parent) : QLineEdit(parent) {}

std::string CMonitorPaneSendLine::Bytes(const QString& text, const std::string& ending) {
    std::string bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (ending.empty() || (c != QChar::CarriageReturn && c != QChar::LineFeed)) {
            AppendCharacter(bytes, c);
            continue;
        }
        if (c == QChar::CarriageReturn && i + 1 < text.size() && text[i + 1] == QChar::LineFeed) {
            ++i;  // CR LF is one line break
        }
        bytes += ending;
    }
    return bytes + ending;
}

bool CMonitorPaneSendLine::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && IsReturn(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void CMonitorPaneSendLine::keyPressEvent(QKeyEvent* event) {
    if (IsReturn(event)) {
        emit SendRequested();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
