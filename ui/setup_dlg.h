#pragma once

#include <array>
#include <cstdint>

#include "ui/dialog.h"

// The Setup dialog: three columns of radio buttons for the serial port, the baud rate and the
// destination. Its members are the positions of the checked buttons, -1 for none.
class CSetupDlg : public CDialog {
    Q_OBJECT

public:
    // What each position of the three groups stands for.
    static constexpr std::array<std::int32_t, 5> kBaudRates{1200, 2400, 4800, 9600, 19200};
    static constexpr std::array<const char*, 2> kPortNames{"COM1", "COM2"};
    static constexpr std::array<std::int32_t, 2> kDestinations{2, 1};  // SRAM, EEPROM

    explicit CSetupDlg(QWidget* parent = nullptr);

    int m_baudIndex = -1;
    int m_portIndex = -1;
    int m_destinationIndex = -1;

protected:
    void DoDataExchange(CDataExchange& dx) override;
};
