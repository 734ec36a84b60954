#include "ui/monitor_view.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

CMonitorView::CMonitorView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setMaximumBlockCount(kKeptLines);
    setTabChangesFocus(true);
    setFocusPolicy(Qt::StrongFocus);
    setUndoRedoEnabled(false);
    m_update.setSingleShot(true);
    m_update.setInterval(kUpdateMs);
    connect(&m_update, &QTimer::timeout, this, &CMonitorView::Flush);
}

std::string CMonitorView::KeyBytes(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    if ((modifiers & (Qt::AltModifier | Qt::MetaModifier)) != 0) {
        return {};
    }
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return "\r";
        case Qt::Key_Backspace:
            return "\x7F";
        case Qt::Key_Escape:
            return "\x1B";
        case Qt::Key_Up:
            return "\x1B[A";
        case Qt::Key_Down:
            return "\x1B[B";
        case Qt::Key_Right:
            return "\x1B[C";
        case Qt::Key_Left:
            return "\x1B[D";
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return {};  // the focus moves on
        default:
            break;
    }
    if ((modifiers & Qt::ControlModifier) != 0 && key >= Qt::Key_At && key <= Qt::Key_Underscore) {
        // Ctrl+letter is its control character whatever the text the keyboard gave.
        return std::string(1, static_cast<char>(key - Qt::Key_At));
    }
    if (text.isEmpty()) {
        return {};
    }
    // One byte per character where the character has one, as the board's 8-bit line takes it;
    // beyond that, UTF-8.
    std::string bytes;
    for (const QChar c : text) {
        if (c.unicode() < 0x100) {
            bytes += static_cast<char>(c.unicode());
        } else {
            bytes += QString(c).toStdString();
        }
    }
    return bytes;
}

bool CMonitorView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A key the board takes is the pane's: no shortcut of the window may take it first.
        if (!KeyBytes(key->key(), key->modifiers(), key->text()).empty()) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void CMonitorView::keyPressEvent(QKeyEvent* event) {
    const std::string bytes = KeyBytes(event->key(), event->modifiers(), event->text());
    if (!bytes.empty()) {
        emit Typed(bytes);
        event->accept();
        return;
    }
    switch (event->key()) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            QPlainTextEdit::keyPressEvent(event);
            return;
        default:
            event->ignore();  // the window's: its mnemonics and keys
            return;
    }
}

void CMonitorView::Show(const std::string& shown) {
    m_screen.Feed(shown, CMonitorScreen::Clock::now());
    if (!m_update.isActive()) {
        m_update.start();
    }
}

void CMonitorView::Mark(const std::string& text) {
    m_screen.Note(text, CMonitorScreen::Clock::now());
    Flush();
}

QString CMonitorView::Shown(const CMonitorScreen::Line& line) const {
    QString text;
    if (line.stamped) {
        if (line.continued) {
            text = QString(kStampWidth, QLatin1Char(' '));
        } else {
            const QDateTime started = QDateTime::fromMSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    line.started.time_since_epoch())
                    .count());
            text = started.toString(QStringLiteral("hh:mm:ss.zzz "));
        }
    }
    return text + QString::fromLatin1(line.text.data(), static_cast<qsizetype>(line.text.size()));
}

void CMonitorView::Flush() {
    m_update.stop();
    const std::vector<CMonitorScreen::Line> finished = m_screen.TakeFinished();
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    const int scrolled = bar->value();
    // The last block is the current line: it is replaced by the lines finished since and the
    // current line as it stands now, in one edit.
    QString text;
    for (const CMonitorScreen::Line& line : finished) {
        text += Shown(line);
        text += QChar::LineFeed;
    }
    text += Shown(m_screen.Current());
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(text);
    cursor.endEditBlock();
    const int removed = TrimOldest();
    if (m_autoscroll && atEnd) {
        bar->setValue(bar->maximum());
    } else {
        // The text read stays in view while older lines go.
        bar->setValue(scrolled - removed);
    }
}

int CMonitorView::TrimOldest() {
    int excess = document()->characterCount() - kKeptCharacters;
    if (excess <= 0) {
        return 0;
    }
    int blocks = 0;
    QTextBlock block = document()->firstBlock();
    while (excess > 0 && block.isValid() && block.next().isValid()) {
        excess -= block.length();
        ++blocks;
        block = block.next();
    }
    QTextCursor cursor(document());
    cursor.setPosition(block.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    return blocks;
}

void CMonitorView::SetAutoscroll(bool on) {
    m_autoscroll = on;
    if (on) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
}

void CMonitorView::ClearScreen() {
    m_update.stop();
    m_screen.Clear();
    clear();
}
