#pragma once

#include <QPushButton>

// A push button whose Alt letter presses it at once, as a click does: the toolkit's own button
// answers its mnemonic with a press animation of a tenth of a second and only then clicks, and
// the command behind it waits that long.
class CCommandButton : public QPushButton {
    Q_OBJECT

public:
    explicit CCommandButton(const QString& text, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
};
