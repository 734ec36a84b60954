#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "download/reset_choice.h"
#include "serial/port_catalog.h"
#include "settings/link_settings.h"

class CDialogUnits;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QLabel;
class QRadioButton;

// The Setup dialog: three columns of radio buttons for the serial port, the baud rate and the
// destination. The port and baud-rate columns end in "Other" with a combo box, so that any
// device and any rate can be chosen. It opens on the link settings it is given, with the button
// of each value checked; a value that no button stands for leaves its group without a checked
// button, except that any port name and any rate are shown under "Other". Its members are the
// positions of the checked buttons, -1 for none; they reach the buttons when the dialog opens
// and are taken back from them on OK, and settings() turns them into link settings. Below the
// columns, the board's reset: a combo box for the modem line pulsed (none, DTR, RTS) and a field
// for a command run before the sync byte; the pulse's width and polarity and the command's
// time-out are kept as the dialog opened on them.
class CSetupDlg : public QDialog {
    Q_OBJECT

public:
    // What each position of the three groups stands for; the position after the last one is
    // "Other" in the first two groups.
    static constexpr std::array<std::int32_t, 5> kBaudRates{1200, 2400, 4800, 9600, 19200};
    static constexpr std::array<const char*, 2> kPortNames{"COM1", "COM2"};
    static constexpr std::array<std::int32_t, 2> kDestinations{2, 1};  // SRAM, EEPROM
    static constexpr int kOtherBaud = static_cast<int>(kBaudRates.size());
    static constexpr int kOtherPort = static_cast<int>(kPortNames.size());
    // The rates the baud-rate combo box offers; any other positive number may be typed.
    static constexpr std::array<std::int32_t, 3> kOtherBaudRates{38400, 57600, 115200};

    // ports: the machine's serial ports, listed in the port combo box by their labels.
    // current: the link settings the dialog opens on.
    // reset: the board's reset the dialog opens on.
    CSetupDlg(const std::vector<SerialPortInfo>& ports, const CLinkSettings& current,
              QWidget* parent = nullptr, const ResetChoice& reset = {});

    int exec() override;
    // Takes the choices into the members and ends with Accepted, unless "Other" is checked with
    // an entry that names no port or no positive rate: the dialog then stays open on that entry.
    void accept() override;

    // The link settings chosen: each group's checked button, or for a group left without one,
    // the value the dialog opened on. Before OK, the settings it opened on.
    CLinkSettings settings() const;
    // The reset chosen; before OK, the one it opened on.
    ResetChoice reset() const { return m_reset; }

protected:
    // Tab and Shift+Tab go from stop to stop; see m_tabStops.
    bool focusNextPrevChild(bool next) override;

private:
    QRadioButton* AddRadio(const char* text, QButtonGroup* group, int position);
    // The construction's steps: the positions of the values opened on, the three columns of
    // buttons, the combo boxes under "Other", the reset's row, and Tab's stops.
    void FindPositions(const CLinkSettings& current);
    void CreateColumns(const CDialogUnits& du);
    void CreateCombos(const CDialogUnits& du, const std::vector<SerialPortInfo>& ports);
    void CreateResetRow(const CDialogUnits& du);
    void OrderTabStops(QWidget* ok, QWidget* cancel);
    // Members to controls.
    void LoadControls();
    // Controls to members; false when an "Other" entry cannot be taken.
    bool SaveControls();

    QButtonGroup* m_baudGroup;
    QButtonGroup* m_portGroup;
    QButtonGroup* m_destinationGroup;
    QComboBox* m_baudCombo;
    QComboBox* m_portCombo;
    QComboBox* m_resetCombo;
    QLineEdit* m_resetCommand;
    QLabel* m_baudLabel = nullptr;
    QLabel* m_portLabel = nullptr;
    QLabel* m_destinationLabel = nullptr;
    // Tab's stops in order; a radio group stands there by its first button.
    std::vector<QWidget*> m_tabStops;

    CLinkSettings m_current;  // what the dialog opened on
    int m_baudIndex = -1;
    int m_portIndex = -1;
    int m_destinationIndex = -1;
    std::int32_t m_otherBaudRate = 0;  // the rate under "Other"
    std::string m_otherPort;           // the device under "Other": a path or a plain name
    // What the combo boxes showed when the dialog opened, to tell an entry left untouched.
    QString m_baudShown;
    QString m_portShown;
    ResetChoice m_reset;  // the reset opened on, then the one chosen
};
