#include "ui/dialog.h"

#include <QButtonGroup>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "ui/app_resources.h"
#include "ui/data_exchange.h"
#include "ui/edit_box.h"
#include "ui/resource.h"

CDialog::CDialog(const DialogTemplate& dialogTemplate, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_template(dialogTemplate) {
    setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
}

CDialog::~CDialog() = default;

int CDialog::DoModal() {
    Create();
    return exec();
}

bool CDialog::Create() {
    if (m_created) {
        return true;
    }
    m_created = true;
    CreateControls();
    if (OnInitDialog()) {
        for (const Item& item : m_items) {
            if (item.widget->focusPolicy() & Qt::TabFocus) {
                item.widget->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    return true;
}

bool CDialog::UpdateData(bool saveAndValidate) {
    CDataExchange dx(*this, saveAndValidate);
    DoDataExchange(dx);
    return true;
}

void CDialog::EndDialog(int result) {
    done(result);
}

QWidget* CDialog::GetDlgItem(int id) const {
    for (const Item& item : m_items) {
        if (item.id == id) {
            return item.widget;
        }
    }
    return nullptr;
}

std::vector<QRadioButton*> CDialog::RadioGroup(int firstId) const {
    std::vector<QRadioButton*> buttons;
    auto* first = qobject_cast<QRadioButton*>(GetDlgItem(firstId));
    if (first == nullptr || first->group() == nullptr) {
        return buttons;
    }
    for (QAbstractButton* button : first->group()->buttons()) {
        buttons.push_back(qobject_cast<QRadioButton*>(button));
    }
    return buttons;
}

void CDialog::OnOK() {
    if (!UpdateData(true)) {
        return;
    }
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::DoDataExchange(CDataExchange& /*dx*/) {}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CDialog::accept() {
    OnOK();
}

void CDialog::reject() {
    OnCancel();
}

void CDialog::CreateControls() {
    m_units = std::make_unique<CDialogUnits>(font());
    int clientTop = 0;
    const int clientWidth = m_units->X(m_template.width);
    if (m_menuBar != nullptr) {
        m_menuBar->setParent(this);
        clientTop = m_menuBar->sizeHint().height();
        m_menuBar->setGeometry(0, 0, clientWidth, clientTop);
    }
    QButtonGroup* group = nullptr;
    QWidget* previousTabStop = nullptr;
    for (const DialogControl& control : m_template.controls) {
        if ((control.style & kStyleGroup) != 0) {
            group = nullptr;  // a control that starts a group ends the radio group before it
        }
        QWidget* widget = CreateControl(control, group);
        widget->setGeometry(m_units->Rect(control.x, control.y, control.width, control.height)
                                .translated(0, clientTop));
        widget->setEnabled((control.style & kStyleDisabled) == 0);
        widget->setHidden((control.style & kStyleHidden) != 0);
        if ((control.style & kStyleTabStop) != 0) {
            widget->setFocusPolicy(Qt::StrongFocus);
            if (previousTabStop != nullptr) {
                setTabOrder(previousTabStop, widget);
            }
            previousTabStop = widget;
        } else if (widget->focusPolicy() != Qt::NoFocus) {
            widget->setFocusPolicy(Qt::ClickFocus);
        }
        m_items.push_back({control.id, widget});
    }
    setFixedSize(clientWidth, m_units->Y(m_template.height) + clientTop);
}

QWidget* CDialog::CreateControl(const DialogControl& control, QButtonGroup*& group) {
    const QString text = QString::fromUtf8(control.text);
    switch (control.kind) {
        case ControlKind::kPushButton:
        case ControlKind::kDefPushButton: {
            auto* button = new QPushButton(text, this);
            button->setDefault(control.kind == ControlKind::kDefPushButton);
            if (control.id == IDOK) {
                connect(button, &QPushButton::clicked, this, [this] { OnOK(); });
            } else if (control.id == IDCANCEL) {
                connect(button, &QPushButton::clicked, this, [this] { OnCancel(); });
            }
            return button;
        }
        case ControlKind::kListBox: {
            auto* list = new QListWidget(this);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            return list;
        }
        case ControlKind::kEdit:
            return new CEditBox(this);
        case ControlKind::kStaticText: {
            auto* label = new QLabel(text, this);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setTextFormat(Qt::PlainText);
            return label;
        }
        case ControlKind::kStaticIcon: {
            // The control takes the size of the icon, whatever the template says.
            auto* label = new QLabel(this);
            label->setPixmap(AppIcon().pixmap(32, 32));
            label->setFixedSize(32, 32);
            return label;
        }
        case ControlKind::kStaticBitmap: {
            auto* label = new QLabel(this);
            label->setPixmap(LogoBitmap());
            label->setAlignment(Qt::AlignCenter);
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            label->setLineWidth(1);
            return label;
        }
        case ControlKind::kProgress: {
            auto* progress = new QProgressBar(this);
            progress->setTextVisible(false);
            return progress;
        }
        case ControlKind::kRadioButton: {
            auto* radio = new QRadioButton(text, this);
            radio->setAutoExclusive(false);
            if (group == nullptr) {
                group = new QButtonGroup(this);
                group->setExclusive(true);
            }
            group->addButton(radio);
            return radio;
        }
    }
    return new QWidget(this);
}
