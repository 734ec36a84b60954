#pragma once

#include "ui/dialog.h"

// The About box: the application icon, the program's title line and a notice line. Opened from
// Help/About and from the window's own menu, the same box both times.
class CAboutDlg : public CDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
