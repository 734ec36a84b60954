#pragma once

#include <QDialog>

// The About box: the application icon, the program's title line and a notice line. Opened from
// Help/About and from the window's own menu, the same box both times. OK and Enter end it with
// Accepted, Escape and the close box with Rejected; no caller looks at the result.
class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
