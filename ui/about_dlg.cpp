#include "ui/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "ui/app_resources.h"
#include "ui/dialog_units.h"

namespace {

constexpr int kWidth = 217;  // dialog units
constexpr int kHeight = 55;
constexpr int kIconPixels = 32;

QLabel* TextLine(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("About loader"));
    const CDialogUnits du(font());

    // The icon keeps its own size, whatever room the layout gives it.
    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcon().pixmap(kIconPixels, kIconPixels));
    icon->setGeometry(du.X(11), du.Y(17), kIconPixels, kIconPixels);
    TextLine("EEPROM Loader Version 1.0", this)->setGeometry(du.Rect(40, 10, 119, 8));
    TextLine("Serial download for the Z417", this)->setGeometry(du.Rect(40, 25, 119, 8));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(du.Rect(178, 7, 32, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    setFixedSize(du.X(kWidth), du.Y(kHeight));
    ok->setFocus(Qt::OtherFocusReason);
}
