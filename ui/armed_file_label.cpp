#include "ui/armed_file_label.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>

CArmedFileLabel::CArmedFileLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    SetPath({});
}

QString CArmedFileLabel::LineFor(const std::string& path) {
    if (path.empty()) {
        return QStringLiteral("Next download: none");
    }
    const QFileInfo file(QFile::decodeName(QByteArray::fromStdString(path)));
    return QStringLiteral("Next download: %1 in %2").arg(file.fileName(), file.absolutePath());
}

void CArmedFileLabel::SetMissing(bool missing) {
    if (missing != m_missing) {
        m_missing = missing;
        Elide();
    }
}

void CArmedFileLabel::SetPath(const std::string& path) {
    m_path = path;
    setToolTip(QFile::decodeName(QByteArray::fromStdString(path)));
    Elide();
}

void CArmedFileLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void CArmedFileLabel::Elide() {
    QString line = LineFor(m_path);
    if (m_missing && !m_path.empty()) {
        line += QStringLiteral(" (missing)");
    }
    setText(fontMetrics().elidedText(line, Qt::ElideMiddle, width()));
}
