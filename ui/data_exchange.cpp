#include "ui/data_exchange.h"

#include <QButtonGroup>
#include <QListWidget>
#include <QRadioButton>

#include "ui/dialog.h"
#include "ui/edit_box.h"

QWidget* DlgItem(CDataExchange& dx, int id) {
    return dx.Dialog().GetDlgItem(id);
}

void DDX_Text(CDataExchange& dx, int id, QString& value) {
    auto* box = qobject_cast<CEditBox*>(DlgItem(dx, id));
    if (box == nullptr) {
        return;
    }
    if (dx.SaveAndValidate()) {
        value = box->GetWindowText();
    } else if (box->GetWindowText() != value) {
        // The refresh runs at every step of a download: the box is rebuilt only on a change.
        box->SetWindowText(value);
    }
}

void DDX_LBString(CDataExchange& dx, int id, QString& value) {
    auto* list = qobject_cast<QListWidget*>(DlgItem(dx, id));
    if (list == nullptr) {
        return;
    }
    if (dx.SaveAndValidate()) {
        QListWidgetItem* item = list->currentItem();
        value = (item != nullptr && item->isSelected()) ? item->text() : QString();
        return;
    }
    if (value.isEmpty()) {
        return;
    }
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text().startsWith(value, Qt::CaseInsensitive)) {
            // Selecting from the program is no selection change of the user's.
            const QSignalBlocker blocker(list);
            list->setCurrentRow(row);
            return;
        }
    }
}

void DDX_Radio(CDataExchange& dx, int firstId, int& index) {
    const std::vector<QRadioButton*> buttons = dx.Dialog().RadioGroup(firstId);
    if (buttons.empty()) {
        return;
    }
    if (dx.SaveAndValidate()) {
        index = -1;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (buttons[i]->isChecked()) {
                index = static_cast<int>(i);
                break;
            }
        }
        return;
    }
    // An exclusive group keeps one button checked; it is lifted so that -1 can clear them all.
    QButtonGroup* group = buttons.front()->group();
    group->setExclusive(false);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        buttons[i]->setChecked(static_cast<int>(i) == index);
    }
    group->setExclusive(true);
}
