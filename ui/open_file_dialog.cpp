#include "ui/open_file_dialog.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>

namespace {

const QString kHexFilter = QStringLiteral("Hex Files (*.hex)");
// The other formats the readers take; the file's content, not the filter, chooses the reader.
const QString kSrecFilter = QStringLiteral("S-Record Files (*.srec *.s19 *.s28 *.s37 *.mot)");
const QString kBinaryFilter = QStringLiteral("Binary Files (*.bin)");
const QString kAllFilter = QStringLiteral("All Files (*.*)");

}  // namespace

std::optional<std::string> ChooseFileToOpen(QWidget* owner) {
    QFileDialog dialog(owner);
    // The toolkit's own dialog, whose file list can be told what "All Files" means here.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({kHexFilter, kSrecFilter, kBinaryFilter, kAllFilter});
    // "*.*" would leave out names without a dot; "All Files" offers every file. The dialog sets
    // its list's patterns from the chosen filter's text first, so this runs after it.
    auto* model = dialog.findChild<QFileSystemModel*>();
    auto* filters = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (model != nullptr && filters != nullptr) {
        QObject::connect(
            filters, &QComboBox::currentTextChanged, model,
            [model](const QString& filter) {
                if (filter == kAllFilter) {
                    model->setNameFilters({QStringLiteral("*")});
                }
            },
            Qt::QueuedConnection);
    }
    dialog.selectNameFilter(kHexFilter);
    dialog.selectFile(QStringLiteral("*.hex"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
}

std::optional<std::string> ChooseFolder(QWidget* owner) {
    QFileDialog dialog(owner, QStringLiteral("Open folder"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    // What is asked for: the folder whose HEX files the window lists.
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Folder of your HEX files:"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("&List its files"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
}
