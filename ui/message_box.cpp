#include "ui/message_box.h"

#include <QEventLoop>
#include <QMessageBox>

void ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                    MessageIcon icon, const std::string& details) {
    QMessageBox box(icon == MessageIcon::kError ? QMessageBox::Critical : QMessageBox::Warning,
                    QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                    owner);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    if (!details.empty()) {
        box.setDetailedText(QString::fromStdString(details));
    }
    if (owner != nullptr) {
        box.exec();
        return;
    }
    // No owner window: the box does not block the other windows, yet the caller still waits
    // until it is closed.
    box.setWindowModality(Qt::NonModal);
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    box.show();
    loop.exec();
}

bool AskYesNoBox(QWidget* owner, const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No, owner);
    box.setTextFormat(Qt::PlainText);
    // Sending a damaged program is never what Enter does.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
