#include "ui/setup_dlg.h"

#include "ui/data_exchange.h"
#include "ui/resource.h"

namespace {

// Every label starts a group, so each run of radio buttons ends before its column's label.
const DialogTemplate kSetupTemplate{
    IDD_SETUP,
    "Setup",
    158,
    113,
    {
        {IDOK, ControlKind::kDefPushButton, "OK", 118, 92, 33, 14, kStyleTabStop},
        {IDCANCEL, ControlKind::kPushButton, "Cancel", 7, 92, 33, 14, kStyleTabStop},
        {IDC_BAUD_1200, ControlKind::kRadioButton, "1200", 57, 21, 36, 10, kStyleGroup},
        {IDC_BAUD_2400, ControlKind::kRadioButton, "2400", 57, 35, 36, 10, 0},
        {IDC_BAUD_4800, ControlKind::kRadioButton, "4800", 57, 49, 36, 10, 0},
        {IDC_BAUD_9600, ControlKind::kRadioButton, "9600", 57, 63, 36, 10, 0},
        {IDC_BAUD_19200, ControlKind::kRadioButton, "19200", 57, 77, 36, 10, 0},
        {IDC_STATIC, ControlKind::kStaticText, "Baud Rate", 57, 7, 36, 8, kStyleGroup},
        {IDC_COM1, ControlKind::kRadioButton, "COM1", 7, 21, 32, 10, kStyleGroup},
        {IDC_COM2, ControlKind::kRadioButton, "COM2", 7, 35, 32, 10, 0},
        {IDC_STATIC, ControlKind::kStaticText, "COM Port", 7, 7, 32, 8, kStyleGroup},
        {IDC_SRAM, ControlKind::kRadioButton, "SRAM", 104, 21, 47, 10, kStyleGroup},
        {IDC_EEPROM, ControlKind::kRadioButton, "EEPROM", 104, 35, 47, 10, 0},
        {IDC_STATIC, ControlKind::kStaticText, "Destination", 104, 7, 47, 8, kStyleGroup},
    },
};

}  // namespace

CSetupDlg::CSetupDlg(QWidget* parent) : CDialog(kSetupTemplate, parent) {}

void CSetupDlg::DoDataExchange(CDataExchange& dx) {
    CDialog::DoDataExchange(dx);
    DDX_Radio(dx, IDC_BAUD_1200, m_baudIndex);
    DDX_Radio(dx, IDC_COM1, m_portIndex);
    DDX_Radio(dx, IDC_SRAM, m_destinationIndex);
}
