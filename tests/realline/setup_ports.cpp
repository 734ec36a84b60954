// z417-setup-ports: prints the Setup dialog's port list as the dialog shows it on this machine,
// one entry a line: the label, a tab, the device it chooses. The real-line tests run it in their
// guest (offscreen), where the list holds the emulated adapters. Not a test by itself.

#include <QApplication>
#include <QComboBox>

#include <cstdio>
#include <vector>

#include "serial/port_catalog.h"
#include "ui/setup_dlg.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    std::vector<SerialPortInfo> ports;
    if (!CPortCatalog::List(ports)) {
        std::fprintf(stderr, "z417-setup-ports: the ports could not be listed\n");
        return 1;
    }
    const CSetupDlg setup(ports, {9600, "COM1", 2});
    const auto* combo = setup.findChild<QComboBox*>(QStringLiteral("portCombo"));
    if (combo == nullptr) {
        std::fprintf(stderr, "z417-setup-ports: the dialog has no port list\n");
        return 1;
    }
    for (int i = 0; i < combo->count(); ++i) {
        std::printf("%s\t%s\n", combo->itemText(i).toUtf8().constData(),
                    combo->itemData(i).toString().toUtf8().constData());
    }
    return 0;
}
