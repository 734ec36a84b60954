#include "ui/command_button.h"

#include <QShortcutEvent>

CCommandButton::CCommandButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

bool CCommandButton::event(QEvent* event) {
    // An Alt letter that another control shares too moves the focus between them, as before.
    if (event->type() == QEvent::Shortcut && !static_cast<QShortcutEvent*>(event)->isAmbiguous() &&
        isEnabled()) {
        click();
        return true;
    }
    return QPushButton::event(event);
}
