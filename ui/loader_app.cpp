#include "ui/loader_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "serial/port_catalog.h"
#include "settings/monitor_pane_settings.h"
#include "settings/profile.h"
#include "settings/reset_settings.h"
#include "settings/window_choices.h"
#include "ui/about_dlg.h"
#include "ui/loader_dlg.h"
#include "ui/monitor_pane.h"
#include "ui/open_file_dialog.h"
#include "ui/setup_dlg.h"
#include "ui/start_request.h"

CLoaderApp theApp;

namespace {

constexpr int kNoHexFileStatus = 1;
constexpr int kUsageStatus = 2;

// The executable's file title: its name without directory and without its last extension.
QString ExecutableTitle() {
    const QStringList arguments = QCoreApplication::arguments();
    const QString path =
        arguments.isEmpty() ? QCoreApplication::applicationFilePath() : arguments.front();
    return QFileInfo(path).completeBaseName();
}

}  // namespace

CLoaderApp::CLoaderApp() : m_fileChooser(ChooseFileToOpen), m_folderChooser(ChooseFolder) {}

CLinkSettings CLoaderApp::ReadLinkSettings() const {
    return m_unsaved ? *m_unsaved : CLinkSettings::Read(CProfile(ProfilePath()));
}

ResetChoice CLoaderApp::ReadReset() const {
    // A value the profile holds wrongly reads as its default; Setup shows and writes that.
    return m_unsavedReset ? *m_unsavedReset : CResetSettings::Read(CProfile(ProfilePath())).reset;
}

void CLoaderApp::LoadLinkSettings(CLoaderDlg& dlg) const {
    dlg.SetReset(ReadReset());
    dlg.SetLinkSettings(ReadLinkSettings());
}

int CLoaderApp::InitInstance() {
    return InitInstance({});
}

int CLoaderApp::InitInstance(const std::vector<std::string>& arguments) {
    const QString title = ExecutableTitle();
    if (!title.isEmpty()) {
        QCoreApplication::setApplicationName(title);
    }
    std::error_code error;
    const std::string working = std::filesystem::current_path(error).string();
    const CStartRequest request = CStartRequest::Parse(arguments, working);
    if (!request.error.empty()) {
        std::fprintf(stderr, "%s: %s\n%s\n", title.toLocal8Bit().constData(), request.error.c_str(),
                     CStartRequest::Usage());
        return kUsageStatus;
    }
    const CWindowChoices choices = CWindowChoices::Read(CProfile(ProfilePath()));
    CLoaderDlg dlg;
    AttachMainWindow(dlg);
    LoadLinkSettings(dlg);
    dlg.MonitorPane()->SetSettings(CMonitorPaneSettings::Read(CProfile(ProfilePath())));
    dlg.SetDownloadOnChange(choices.downloadOnChange);
    std::string folder = request.folder;
    if (folder.empty() && request.fromDesktop && !choices.folder.empty() &&
        std::filesystem::is_directory(choices.folder, error)) {
        // The desktop starts the program in the home folder: the folder of the last run serves
        // better.
        folder = choices.folder;
    }
    if (!request.folder.empty()) {
        RememberFolder(request.folder);
    }
    dlg.SetStartFolder(folder);
    dlg.SetStartFile(request.file);
    dlg.SetAskForFolder(request.fromDesktop);
    dlg.SetFolderChooser(m_folderChooser);
    const bool ready = dlg.OnInitDialog();
    if (ready && !m_endRequested) {
        // The program's one loop runs until the window has ended. The window is not modal: the
        // port's own boxes, which have no owner window, must take input beside it.
        QEventLoop loop;
        QObject::connect(&dlg, &QDialog::finished, &loop, &QEventLoop::quit);
        dlg.show();
        // The program's only window takes the keyboard, also where no window manager gives it.
        dlg.activateWindow();
        loop.exec();
    }
    g_pMainDlg = nullptr;  // the window is gone; nothing may reach it any more
    return ready ? 0 : kNoHexFileStatus;
}

void CLoaderApp::AttachMainWindow(CLoaderDlg& dlg) {
    g_pMainDlg = &dlg;
    m_unsaved.reset();  // a new run starts from the profile
    m_unsavedReset.reset();
    QObject::connect(&dlg, &CLoaderDlg::SetupRequested, &dlg, [this] { OnSetup(); });
    QObject::connect(&dlg, &CLoaderDlg::OpenRequested, &dlg, [this] { OnFileOpen(); });
    QObject::connect(&dlg, &CLoaderDlg::OpenFolderRequested, &dlg, [this] { OnFileOpenFolder(); });
    QObject::connect(&dlg, &CLoaderDlg::FolderChosen, &dlg,
                     [this](const std::string& directory) { RememberFolder(directory); });
    QObject::connect(&dlg, &CLoaderDlg::DownloadOnChangeChosen, &dlg, [this](bool on) {
        CProfile profile(ProfilePath());
        errno = 0;
        if (!CWindowChoices::WriteDownloadOnChange(profile, on)) {
            TellUnsaved(profile, errno);
        }
    });
    QObject::connect(&dlg, &CLoaderDlg::ExitRequested, &dlg, [this] { OnFileExit(); });
    QObject::connect(&dlg, &CLoaderDlg::AboutRequested, &dlg, [this] { OnAbout(); });
    QObject::connect(&dlg, &CLoaderDlg::HelpRequested, &dlg, [this] { OnHelp(); });
    QObject::connect(dlg.MonitorPane(), &CMonitorPane::SettingsChanged, &dlg,
                     [this, &dlg] { SaveMonitorSettings(dlg); });
}

void CLoaderApp::SaveMonitorSettings(CLoaderDlg& dlg) {
    // The pane keeps the choice for this run whatever the profile takes; the user is told when
    // it could not be kept for the next.
    CProfile profile(ProfilePath());
    const int error = dlg.MonitorPane()->Settings().Write(profile);
    if (error != 0) {
        dlg.MessageBox("The monitor's settings could not be saved to " + profile.Path() + ": " +
                           std::strerror(error) + ".\nThey stay in force until the program ends.",
                       "Monitor", MessageIcon::kWarning, MessageOwner::kMainWindow);
    }
}

void CLoaderApp::OnSetup() {
    if (g_pMainDlg == nullptr) {
        return;
    }
    CLoaderDlg& mainDlg = *g_pMainDlg;
    // The port may be chosen anew: the monitor gives it back first.
    mainDlg.LeaveMonitor();
    std::vector<SerialPortInfo> ports;
    CPortCatalog::List(ports);  // a failed enumeration lists none; any device can be typed
    // Every opening starts from the profile, not from what the window holds.
    LoadLinkSettings(mainDlg);
    const ResetChoice stored = mainDlg.Reset();
    CSetupDlg dlg(ports, mainDlg.LinkSettings(), &mainDlg, stored);
    const int result = dlg.exec();
    // The keyboard goes back to the window, also where no window manager hands it back.
    mainDlg.activateWindow();
    if (result != QDialog::Accepted) {
        return;
    }
    // A group left without a checked button keeps the value read from the profile.
    const CLinkSettings chosen = dlg.settings();
    mainDlg.SetLinkSettings(chosen);
    const ResetChoice reset = dlg.reset();
    mainDlg.SetReset(reset);
    // All three on every OK, in this order. A profile that cannot be written keeps what it
    // held; the choice stays in force for this run, and the user is told. The reset has a
    // section of its own after them, written when the choice differs from what was there.
    CProfile profile(ProfilePath());
    int error = chosen.Write(profile);
    const bool resetChanged = reset.line != stored.line || reset.command != stored.command;
    if (resetChanged) {
        const int resetError = CResetSettings::Write(profile, reset);
        error = error != 0 ? error : resetError;
    }
    if (error == 0) {
        m_unsaved.reset();
        m_unsavedReset.reset();
        return;
    }
    m_unsaved = chosen;
    m_unsavedReset = reset;
    mainDlg.MessageBox("The settings could not be saved to " + profile.Path() + ": " +
                           std::strerror(error) + ".\nThey stay in force until the program ends.",
                       "Setup", MessageIcon::kWarning, MessageOwner::kMainWindow);
}

void CLoaderApp::OnFileOpen() {
    if (g_pMainDlg == nullptr) {
        return;
    }
    const std::optional<std::string> path = m_fileChooser(g_pMainDlg);
    if (!path) {
        return;
    }
    // The file chosen is armed, named and shown as the next Download's file, and sent.
    g_pMainDlg->ArmFile(*path);
    g_pMainDlg->OnDownload();
}

void CLoaderApp::OnFileOpenFolder() {
    if (g_pMainDlg == nullptr) {
        return;
    }
    const std::optional<std::string> directory = m_folderChooser(g_pMainDlg);
    if (!directory) {
        return;
    }
    g_pMainDlg->OpenFolder(*directory);
    RememberFolder(*directory);
}

void CLoaderApp::RememberFolder(const std::string& directory) const {
    CProfile profile(ProfilePath());
    errno = 0;
    if (!CWindowChoices::WriteFolder(profile, directory)) {
        TellUnsaved(profile, errno);
    }
}

void CLoaderApp::TellUnsaved(const CProfile& profile, int error) const {
    if (g_pMainDlg == nullptr) {
        return;
    }
    g_pMainDlg->MessageBox("The choice could not be saved to " + profile.Path() + ": " +
                               std::strerror(error != 0 ? error : EINVAL) +
                               ".\nIt stays in force until the program ends.",
                           std::string(), MessageIcon::kWarning, MessageOwner::kMainWindow);
}

void CLoaderApp::OnFileExit() {
    if (g_pMainDlg != nullptr) {
        g_pMainDlg->OnOK();
    }
}

void CLoaderApp::EndOnRequest() {
    m_endRequested = true;
    // A dialog's own loop runs inside the window's: it must end first for the window's to end.
    // The innermost goes first; rejecting it hides it, and the next one comes up.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        if (QApplication::activeModalWidget() == modal) {
            break;  // it refused to go; the window still ends once it has
        }
    }
    if (g_pMainDlg != nullptr) {
        g_pMainDlg->EndUnattended();
    }
}

void CLoaderApp::OnAbout() {
    CAboutDlg dlg;
    dlg.exec();
}

// There is no help file on this desktop; F1 shows the About box, the program's one page
// about itself.
void CLoaderApp::OnHelp() {
    OnAbout();
}

std::string CLoaderApp::ProfilePath() const {
    return CProfile::DefaultPath(QCoreApplication::applicationName().toStdString());
}
