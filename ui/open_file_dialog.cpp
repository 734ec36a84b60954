#include "ui/open_file_dialog.h"

#include <QFile>
#include <QFileDialog>

std::optional<std::string> ChooseFileToOpen(QWidget* owner) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Hex Files (*.hex)"), QStringLiteral("All Files (*.*)")});
    dialog.selectNameFilter(QStringLiteral("Hex Files (*.hex)"));
    dialog.selectFile(QStringLiteral("*.hex"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
}
