#include "app/loader_app.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstdint>

#include "app/link_settings.h"
#include "app/profile.h"
#include "ui/about_dlg.h"
#include "ui/loader_dlg.h"
#include "ui/open_file_dialog.h"
#include "ui/resource.h"
#include "ui/setup_dlg.h"

CLoaderApp theApp;

namespace {

struct CommandEntry {
    unsigned id;
    void (CLoaderApp::*handler)();
};

constexpr CommandEntry kMessageMap[] = {
    {ID_SETUP, &CLoaderApp::OnSetup},        {ID_FILE_OPEN, &CLoaderApp::OnFileOpen},
    {ID_FILE_EXIT, &CLoaderApp::OnFileExit}, {ID_HELP_ABOUT, &CLoaderApp::OnAbout},
    {ID_HELP, &CLoaderApp::OnHelp},
};

// The executable's file title: its name without directory and without its last extension.
QString ExecutableTitle() {
    const QStringList arguments = QCoreApplication::arguments();
    const QString path =
        arguments.isEmpty() ? QCoreApplication::applicationFilePath() : arguments.front();
    return QFileInfo(path).completeBaseName();
}

template <class T, std::size_t N>
int IndexOf(const std::array<T, N>& table, const T& value) {
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i] == value) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

namespace {

// The link settings from the profile into the main window.
void LoadLinkSettings(CLoaderDlg& dlg) {
    const CLinkSettings settings = CLinkSettings::Read(CProfile(theApp.ProfilePath()));
    dlg.m_baudRate = settings.baudRate;
    dlg.m_portName = settings.portName;
    dlg.m_destination = settings.destination;
}

}  // namespace

CLoaderApp::CLoaderApp() : m_fileChooser(ChooseFileToOpen) {}

bool CLoaderApp::InitInstance() {
    const QString title = ExecutableTitle();
    if (!title.isEmpty()) {
        QCoreApplication::setApplicationName(title);
    }
    CLoaderDlg dlg;
    g_pMainDlg = &dlg;
    LoadLinkSettings(dlg);
    dlg.DoModal();
    g_pMainDlg = nullptr;  // the window is gone; nothing may reach it any more
    return false;
}

bool CLoaderApp::OnCmdMsg(unsigned id) {
    for (const CommandEntry& entry : kMessageMap) {
        if (entry.id == id) {
            (this->*entry.handler)();
            return true;
        }
    }
    return false;
}

void CLoaderApp::OnSetup() {
    if (g_pMainDlg == nullptr) {
        return;
    }
    CLoaderDlg& mainDlg = *g_pMainDlg;
    CSetupDlg dlg(&mainDlg);
    // Every opening starts from the profile, not from what the window holds.
    LoadLinkSettings(mainDlg);

    dlg.m_baudIndex = IndexOf(CSetupDlg::kBaudRates, mainDlg.m_baudRate);
    dlg.m_destinationIndex = IndexOf(CSetupDlg::kDestinations, mainDlg.m_destination);
    dlg.m_portIndex = -1;
    for (std::size_t i = 0; i < CSetupDlg::kPortNames.size(); ++i) {
        if (mainDlg.m_portName == CSetupDlg::kPortNames[i]) {  // case-sensitive, whole text
            dlg.m_portIndex = static_cast<int>(i);
        }
    }

    if (dlg.DoModal() != IDOK) {
        return;
    }
    // A group left without a checked button keeps the value read from the profile.
    auto inTable = [](int index, std::size_t size) {
        return index >= 0 && static_cast<std::size_t>(index) < size;
    };
    if (inTable(dlg.m_baudIndex, CSetupDlg::kBaudRates.size())) {
        mainDlg.m_baudRate = CSetupDlg::kBaudRates[static_cast<std::size_t>(dlg.m_baudIndex)];
    }
    if (inTable(dlg.m_portIndex, CSetupDlg::kPortNames.size())) {
        mainDlg.m_portName = CSetupDlg::kPortNames[static_cast<std::size_t>(dlg.m_portIndex)];
    }
    if (inTable(dlg.m_destinationIndex, CSetupDlg::kDestinations.size())) {
        mainDlg.m_destination =
            CSetupDlg::kDestinations[static_cast<std::size_t>(dlg.m_destinationIndex)];
    }
    // All three on every OK, in this order; a failed write leaves the old profile in place.
    CProfile profile(ProfilePath());
    CLinkSettings{mainDlg.m_baudRate, mainDlg.m_portName, mainDlg.m_destination}.Write(profile);
}

void CLoaderApp::OnFileOpen() {
    if (g_pMainDlg == nullptr) {
        return;
    }
    const std::optional<std::string> path = m_fileChooser(g_pMainDlg);
    if (!path) {
        return;
    }
    g_downloadPath = *path;
    g_pMainDlg->OnDownload();
}

void CLoaderApp::OnFileExit() {
    if (g_pMainDlg != nullptr) {
        g_pMainDlg->OnOK();
    }
}

void CLoaderApp::OnAbout() {
    CAboutDlg dlg;
    dlg.DoModal();
}

// There is no help file on this desktop; F1 shows the About box, the program's one page
// about itself.
void CLoaderApp::OnHelp() {
    OnAbout();
}

std::string CLoaderApp::ProfilePath() const {
    return CProfile::DefaultPath(QCoreApplication::applicationName().toStdString());
}
