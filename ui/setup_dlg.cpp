#include "ui/setup_dlg.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <limits>
#include <utility>
#include <vector>

#include "settings/profile.h"
#include "ui/dialog_units.h"

namespace {

constexpr int kWidth = 215;  // dialog units
constexpr int kHeight = 165;
constexpr int kResetRow = 126;
constexpr int kButtonRow = 144;
// The reset combo's rows, in the order of the lines they stand for.
constexpr ResetChoice::Line kResetLines[] = {ResetChoice::Line::kNone, ResetChoice::Line::kDtr,
                                             ResetChoice::Line::kRts};
constexpr const char* kResetLineLabels[] = {"None", "DTR pulse", "RTS pulse"};
constexpr int kPortColumn = 7;
constexpr int kBaudColumn = 104;
constexpr int kDestinationColumn = 161;
constexpr int kFirstRow = 21;
constexpr int kRowStep = 14;
constexpr int kComboHeight = 12;

// Top edge of a row in dialog units: Row(0) is 21 and Row(5), the baud column's "Other", is 91,
// which puts the combo box below it at Row(6) = 105.
int Row(int index) {
    return kFirstRow + index * kRowStep;
}

QLabel* ColumnLabel(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The position of value in table, or -1.
template <class T, std::size_t N>
int IndexOf(const std::array<T, N>& table, const T& value) {
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i] == value) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool InTable(int index, std::size_t size) {
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

// Checks the button at the position and clears the others; -1 clears them all.
void CheckPosition(QButtonGroup* group, int position) {
    // An exclusive group keeps one button checked; it is lifted so that -1 can clear them all.
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons()) {
        // Ids start at 0, so -1 matches no button and leaves the whole group clear.
        button->setChecked(group->id(button) == position);
    }
    group->setExclusive(true);
}

}  // namespace

CSetupDlg::CSetupDlg(const std::vector<SerialPortInfo>& ports, const CLinkSettings& current,
                     QWidget* parent, const ResetChoice& reset)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_baudGroup(new QButtonGroup(this)),
      m_portGroup(new QButtonGroup(this)),
      m_destinationGroup(new QButtonGroup(this)),
      m_baudCombo(new QComboBox(this)),
      m_portCombo(new QComboBox(this)),
      m_resetCombo(new QComboBox(this)),
      m_resetCommand(new QLineEdit(this)),
      m_current(current),
      m_reset(reset) {
    setWindowTitle(QStringLiteral("Setup"));
    FindPositions(current);
    const CDialogUnits du(font());

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(du.Rect(kWidth - 40, kButtonRow, 33, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CSetupDlg::accept);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(du.Rect(7, kButtonRow, 33, 14));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    CreateColumns(du);
    CreateCombos(du, ports);
    CreateResetRow(du);
    OrderTabStops(ok, cancel);

    setFixedSize(du.X(kWidth), du.Y(kHeight));
    ok->setFocus(Qt::OtherFocusReason);
}

void CSetupDlg::FindPositions(const CLinkSettings& current) {
    // The positions of the values opened on: any rate and any port name that no button stands
    // for goes under "Other"; a destination code outside the table leaves its group empty.
    m_baudIndex = IndexOf(kBaudRates, current.baudRate);
    if (m_baudIndex < 0) {
        m_baudIndex = kOtherBaud;
        m_otherBaudRate = current.baudRate;
    }
    m_destinationIndex = IndexOf(kDestinations, current.destination);
    m_portIndex = kOtherPort;
    m_otherPort = current.portName;
    for (std::size_t i = 0; i < kPortNames.size(); ++i) {
        if (current.portName == kPortNames[i]) {  // case-sensitive, whole text
            m_portIndex = static_cast<int>(i);
        }
    }
}

void CSetupDlg::CreateColumns(const CDialogUnits& du) {
    for (std::size_t i = 0; i < kBaudRates.size(); ++i) {
        const QByteArray text = QByteArray::number(kBaudRates[i]);
        AddRadio(text.constData(), m_baudGroup, static_cast<int>(i))
            ->setGeometry(du.Rect(kBaudColumn, Row(static_cast<int>(i)), 36, 10));
    }
    QRadioButton* otherBaud = AddRadio("Other", m_baudGroup, kOtherBaud);
    otherBaud->setObjectName(QStringLiteral("baudOther"));
    otherBaud->setGeometry(du.Rect(kBaudColumn, Row(kOtherBaud), 36, 10));
    m_baudLabel = ColumnLabel("&Baud Rate", this);
    m_baudLabel->setGeometry(du.Rect(kBaudColumn, 7, 36, 8));

    for (std::size_t i = 0; i < kPortNames.size(); ++i) {
        AddRadio(kPortNames[i], m_portGroup, static_cast<int>(i))
            ->setGeometry(du.Rect(kPortColumn, Row(static_cast<int>(i)), 32, 10));
    }
    QRadioButton* otherPort = AddRadio("Other", m_portGroup, kOtherPort);
    otherPort->setObjectName(QStringLiteral("portOther"));
    otherPort->setGeometry(du.Rect(kPortColumn, Row(kOtherPort), 32, 10));
    m_portLabel = ColumnLabel("COM &Port", this);
    m_portLabel->setGeometry(du.Rect(kPortColumn, 7, 32, 8));

    AddRadio("SRAM", m_destinationGroup, 0)
        ->setGeometry(du.Rect(kDestinationColumn, Row(0), 47, 10));
    AddRadio("EEPROM", m_destinationGroup, 1)
        ->setGeometry(du.Rect(kDestinationColumn, Row(1), 47, 10));
    m_destinationLabel = ColumnLabel("&Destination", this);
    m_destinationLabel->setGeometry(du.Rect(kDestinationColumn, 7, 47, 8));
}

void CSetupDlg::CreateCombos(const CDialogUnits& du, const std::vector<SerialPortInfo>& ports) {
    // The port combo lists the ports by what identifies them and takes any typed device too.
    m_portCombo->setObjectName(QStringLiteral("portCombo"));
    m_portCombo->setEditable(true);
    m_portCombo->setInsertPolicy(QComboBox::NoInsert);
    for (const SerialPortInfo& port : ports) {
        m_portCombo->addItem(QString::fromStdString(port.Label()),
                             QString::fromStdString(port.device));
    }
    m_portCombo->setGeometry(du.Rect(kPortColumn, Row(kOtherPort + 1), 90, kComboHeight));
    // Labels are longer than the column; the list opens as wide as they need.
    m_portCombo->view()->setMinimumWidth(m_portCombo->view()->sizeHintForColumn(0));

    m_baudCombo->setObjectName(QStringLiteral("baudCombo"));
    m_baudCombo->setEditable(true);
    m_baudCombo->setInsertPolicy(QComboBox::NoInsert);
    for (const std::int32_t rate : kOtherBaudRates) {
        m_baudCombo->addItem(QString::number(rate));
    }
    m_baudCombo->setValidator(
        new QIntValidator(1, std::numeric_limits<std::int32_t>::max(), m_baudCombo));
    m_baudCombo->setGeometry(du.Rect(kBaudColumn, Row(kOtherBaud + 1), 50, kComboHeight));

    // Working a combo box chooses "Other" in its column.
    auto chooseOther = [](QButtonGroup* group, int position) {
        return [group, position] { CheckPosition(group, position); };
    };
    connect(m_portCombo, &QComboBox::activated, this, chooseOther(m_portGroup, kOtherPort));
    connect(m_portCombo->lineEdit(), &QLineEdit::textEdited, this,
            chooseOther(m_portGroup, kOtherPort));
    // A port's label is longer than the box: show its start, the device's name, not its end.
    // The box puts the chosen label in its line only after it says what was chosen, with the
    // cursor at the end, so the line is scrolled back once the choice is done.
    auto showLabelStart = [this] {
        QMetaObject::invokeMethod(
            m_portCombo->lineEdit(), [this] { m_portCombo->lineEdit()->setCursorPosition(0); },
            Qt::QueuedConnection);
    };
    connect(m_portCombo, &QComboBox::currentIndexChanged, this, showLabelStart);
    connect(m_portCombo, &QComboBox::activated, this, showLabelStart);
    showLabelStart();  // the first port, chosen as it was added
    connect(m_baudCombo, &QComboBox::activated, this, chooseOther(m_baudGroup, kOtherBaud));
    connect(m_baudCombo->lineEdit(), &QLineEdit::textEdited, this,
            chooseOther(m_baudGroup, kOtherBaud));
}

void CSetupDlg::CreateResetRow(const CDialogUnits& du) {
    // The board's reset: a line pulsed, and a command of the user's own, run through the shell.
    ColumnLabel("Reset", this)->setGeometry(du.Rect(kPortColumn, kResetRow + 2, 22, 8));
    m_resetCombo->setObjectName(QStringLiteral("resetLine"));
    for (const char* label : kResetLineLabels) {
        m_resetCombo->addItem(QString::fromLatin1(label));
    }
    // Wide enough for "DTR pulse" beside the arrow.
    m_resetCombo->setGeometry(du.Rect(kPortColumn + 24, kResetRow, 54, kComboHeight));
    ColumnLabel("Command", this)->setGeometry(du.Rect(87, kResetRow + 2, 36, 8));
    m_resetCommand->setObjectName(QStringLiteral("resetCommand"));
    m_resetCommand->setMaxLength(static_cast<int>(CProfile::kMaxValueLength));
    m_resetCommand->setGeometry(du.Rect(124, kResetRow, kWidth - 131, kComboHeight));
}

void CSetupDlg::OrderTabStops(QWidget* ok, QWidget* cancel) {
    // Tab reaches every control, in the template's order: OK, Cancel, the baud rates and their
    // combo box, the ports and theirs, the destinations. A radio group is one stop, on its
    // checked button (the first when none is checked); the arrow keys move within it.
    m_tabStops = {ok, cancel};
    for (QButtonGroup* group : {m_baudGroup, m_portGroup, m_destinationGroup}) {
        m_tabStops.push_back(group->buttons().front());
        if (group == m_baudGroup) {
            m_tabStops.push_back(m_baudCombo);
        } else if (group == m_portGroup) {
            m_tabStops.push_back(m_portCombo);
        }
        for (QAbstractButton* radio : group->buttons()) {
            radio->setFocusPolicy(Qt::StrongFocus);
        }
    }
    // Then the board's reset: its line and its command.
    m_tabStops.push_back(m_resetCombo);
    m_tabStops.push_back(m_resetCommand);
    for (std::size_t i = 1; i < m_tabStops.size(); ++i) {
        setTabOrder(m_tabStops[i - 1], m_tabStops[i]);
    }
}

bool CSetupDlg::focusNextPrevChild(bool next) {
    // The stop that holds the focus: a radio button stands for its group, a combo box's line
    // edit for its combo box.
    QWidget* focus = focusWidget();
    int at = -1;
    for (std::size_t i = 0; i < m_tabStops.size() && at < 0; ++i) {
        QWidget* stop = m_tabStops[i];
        const auto* radio = qobject_cast<QAbstractButton*>(stop);
        QButtonGroup* group = radio != nullptr ? radio->group() : nullptr;
        const bool inGroup = group != nullptr && focus != nullptr &&
                             group->buttons().contains(qobject_cast<QAbstractButton*>(focus));
        if (focus == stop || inGroup || (focus != nullptr && stop->isAncestorOf(focus))) {
            at = static_cast<int>(i);
        }
    }
    const int count = static_cast<int>(m_tabStops.size());
    for (int step = 1; step <= count; ++step) {
        const int index = ((at < 0 ? (next ? -1 : 0) : at) + (next ? step : -step) + count) % count;
        QWidget* target = m_tabStops[static_cast<std::size_t>(index)];
        if (auto* radio = qobject_cast<QAbstractButton*>(target);
            radio != nullptr && radio->group() != nullptr) {
            QAbstractButton* checked = radio->group()->checkedButton();
            target = checked != nullptr ? checked : radio;
        }
        if (target->isEnabled() && target->isVisible()) {
            target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return QDialog::focusNextPrevChild(next);
}

// The dialog owns the button; the group only tracks it under the given id. Positions must not be
// negative, because -1 means that nothing is checked.
QRadioButton* CSetupDlg::AddRadio(const char* text, QButtonGroup* group, int position) {
    auto* radio = new QRadioButton(QString::fromLatin1(text), this);
    group->addButton(radio, position);
    return radio;
}

CLinkSettings CSetupDlg::settings() const {
    CLinkSettings chosen = m_current;
    if (InTable(m_baudIndex, kBaudRates.size())) {
        chosen.baudRate = kBaudRates[static_cast<std::size_t>(m_baudIndex)];
    } else if (m_baudIndex == kOtherBaud) {
        chosen.baudRate = m_otherBaudRate;
    }
    if (InTable(m_portIndex, kPortNames.size())) {
        chosen.portName = kPortNames[static_cast<std::size_t>(m_portIndex)];
    } else if (m_portIndex == kOtherPort) {
        chosen.portName = m_otherPort;
    }
    if (InTable(m_destinationIndex, kDestinations.size())) {
        chosen.destination = kDestinations[static_cast<std::size_t>(m_destinationIndex)];
    }
    return chosen;
}

// Loading here, not in the constructor, lets the caller fill the members after construction, and a
// dialog run again after Cancel shows the stored positions.
int CSetupDlg::exec() {
    LoadControls();
    return QDialog::exec();
}

void CSetupDlg::accept() {
    if (SaveControls()) {
        QDialog::accept();
    }
}

void CSetupDlg::LoadControls() {
    CheckPosition(m_baudGroup, m_baudIndex);
    CheckPosition(m_portGroup, m_portIndex);
    CheckPosition(m_destinationGroup, m_destinationIndex);
    for (std::size_t i = 0; i < std::size(kResetLines); ++i) {
        if (kResetLines[i] == m_reset.line) {
            m_resetCombo->setCurrentIndex(static_cast<int>(i));
        }
    }
    m_resetCommand->setText(QString::fromStdString(m_reset.command));
    // A column's label takes the keyboard to its checked button (Alt and the label's letter).
    for (auto [label, group] :
         {std::pair{m_baudLabel, m_baudGroup}, std::pair{m_portLabel, m_portGroup},
          std::pair{m_destinationLabel, m_destinationGroup}}) {
        QAbstractButton* checked = group->checkedButton();
        label->setBuddy(checked != nullptr ? checked : group->buttons().front());
    }
    if (m_baudIndex == kOtherBaud) {
        m_baudCombo->setEditText(QString::number(m_otherBaudRate));
    }
    m_baudShown = m_baudCombo->currentText();
    if (m_portIndex == kOtherPort) {
        // A listed device shows under its label; anything else as it was stored.
        const QString port = QString::fromStdString(m_otherPort);
        int row = m_portCombo->findData(port);
        for (int i = 0; row < 0 && i < m_portCombo->count(); ++i) {
            if (m_portCombo->itemData(i).toString().section(QLatin1Char('/'), -1) == port) {
                row = i;
            }
        }
        if (row >= 0) {
            m_portCombo->setCurrentIndex(row);
        } else {
            m_portCombo->setEditText(port);
        }
    }
    m_portShown = m_portCombo->currentText();
}

bool CSetupDlg::SaveControls() {
    const int baudIndex = m_baudGroup->checkedId();
    const int portIndex = m_portGroup->checkedId();
    std::int32_t otherBaudRate = m_otherBaudRate;
    std::string otherPort = m_otherPort;
    // An entry under "Other" left as the dialog showed it stands for the value it opened on,
    // whatever that is: OK writes back what was read.
    const bool baudUntouched = baudIndex == kOtherBaud && m_baudIndex == kOtherBaud &&
                               m_baudCombo->currentText() == m_baudShown;
    const bool portUntouched = portIndex == kOtherPort && m_portIndex == kOtherPort &&
                               m_portCombo->currentText() == m_portShown;
    if (baudIndex == kOtherBaud && !baudUntouched) {
        bool number = false;
        const int rate = m_baudCombo->currentText().trimmed().toInt(&number);
        if (!number || rate <= 0) {
            m_baudCombo->setFocus(Qt::OtherFocusReason);
            m_baudCombo->lineEdit()->selectAll();
            return false;
        }
        otherBaudRate = rate;
    }
    if (portIndex == kOtherPort && !portUntouched) {
        const QString text = m_portCombo->currentText().trimmed();
        const int row = m_portCombo->findText(text, Qt::MatchExactly);
        const QString port = row >= 0 ? m_portCombo->itemData(row).toString() : text;
        if (port.isEmpty()) {
            m_portCombo->setFocus(Qt::OtherFocusReason);
            return false;
        }
        otherPort = port.toStdString();
    }
    m_baudIndex = baudIndex;
    m_portIndex = portIndex;
    m_destinationIndex = m_destinationGroup->checkedId();
    m_otherBaudRate = otherBaudRate;
    m_otherPort = otherPort;
    const int resetRow = m_resetCombo->currentIndex();
    if (resetRow >= 0 && static_cast<std::size_t>(resetRow) < std::size(kResetLines)) {
        m_reset.line = kResetLines[static_cast<std::size_t>(resetRow)];
    }
    // The profile keeps a value on one line, blanks at its ends trimmed.
    m_reset.command = m_resetCommand->text().trimmed().toStdString();
    return true;
}
