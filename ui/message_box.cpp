#include "ui/message_box.h"

#include <QMessageBox>

QMessageBox* CreatePromptBox(QWidget* owner, const WindowPrompt& prompt) {
    const bool question = prompt.kind == WindowPrompt::Kind::kQuestion;
    const QMessageBox::Icon icon = !question && prompt.icon == MessageIcon::kError
                                       ? QMessageBox::Critical
                                       : QMessageBox::Warning;
    const QMessageBox::StandardButtons buttons =
        question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok;
    auto* box = new QMessageBox(icon, QString::fromStdString(prompt.caption),
                                QString::fromStdString(prompt.text), buttons, owner);
    box->setTextFormat(Qt::PlainText);
    if (question) {
        box->setDefaultButton(QMessageBox::No);
        box->setEscapeButton(QMessageBox::No);
    } else {
        box->setDefaultButton(QMessageBox::Ok);
    }
    if (!prompt.details.empty()) {
        box->setDetailedText(QString::fromStdString(prompt.details));
    }
    return box;
}

QWidget* ShowPrompt(QWidget* owner, const WindowPrompt& prompt, PromptReply reply) {
    QMessageBox* box = CreatePromptBox(owner, prompt);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const bool question = prompt.kind == WindowPrompt::Kind::kQuestion;
    QObject::connect(
        box, &QMessageBox::finished, box, [box, question, reply = std::move(reply)](int) {
            const QAbstractButton* clicked = box->clickedButton();
            const QAbstractButton* yes =
                question ? box->button(QMessageBox::Yes) : box->button(QMessageBox::Ok);
            // Closing a box by its close box is its OK; a question's is its No.
            reply(question ? clicked != nullptr && clicked == yes : true);
        });
    if (owner != nullptr) {
        box->setWindowModality(Qt::WindowModal);
        box->show();
        box->activateWindow();
        return box;
    }
    // No owner window: the box blocks nothing. A new window that is not modal is not given the
    // keyboard by the toolkit, and without a window manager nothing else would give it.
    box->setWindowModality(Qt::NonModal);
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}
