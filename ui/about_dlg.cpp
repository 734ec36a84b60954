#include "ui/about_dlg.h"

#include "ui/resource.h"

namespace {

const DialogTemplate kAboutTemplate{
    IDD_ABOUTBOX,
    "About loader",
    217,
    55,
    {
        {IDC_STATIC, ControlKind::kStaticIcon, "", 11, 17, 20, 20, 0},
        {IDC_STATIC, ControlKind::kStaticText, "EEPROM Loader Version 1.0", 40, 10, 119, 8, 0},
        {IDC_STATIC, ControlKind::kStaticText, "Serial download for the Z417", 40, 25, 119, 8, 0},
        {IDOK, ControlKind::kDefPushButton, "OK", 178, 7, 32, 14, kStyleTabStop},
    },
};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(kAboutTemplate, parent) {}
