#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "download/reset_choice.h"
#include "settings/link_settings.h"

class CLoaderDlg;
class CProfile;
class QWidget;

// The application object: starts the program, reads the link settings from the profile into the
// main window, runs the window, and handles the commands of its menu bar, which reach the
// window through g_pMainDlg.
class CLoaderApp {
public:
    // Shows the open command's file dialog; returns the chosen path, or nothing on cancel.
    using FileChooser = std::function<std::optional<std::string>(QWidget* owner)>;

    CLoaderApp();

    // Runs the whole program while the main window runs and returns the process's exit status:
    // 0, or 1 when the working directory holds no HEX file (the window then never shows). Needs
    // the QApplication to exist.
    int InitInstance();
    // The same for the command line `[--from-desktop] [FOLDER | FILE]` (without the program's
    // name): the folder shown, the file armed, and the question for a folder instead of the
    // box that ends the program when the desktop started it. A command line that cannot be
    // followed is told on standard error and ends the program with status 2.
    int InitInstance(const std::vector<std::string>& arguments);

    // Makes dlg the main window (g_pMainDlg) of a new run and takes on the commands of its menu
    // bar.
    void AttachMainWindow(CLoaderDlg& dlg);

    void OnSetup();
    void OnFileOpen();
    void OnFileOpenFolder();
    void OnFileExit();
    void OnAbout();
    void OnHelp();
    // The program is asked to end (a signal): every modal dialog is cancelled and the main
    // window ends as CLoaderDlg::EndUnattended says; a window not yet running never runs.
    void EndOnRequest();

    // The link settings' profile: the application's name with ".INI" in the user's
    // configuration directory.
    std::string ProfilePath() const;

    // The open command's dialog; tests put a stand-in here.
    void SetFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }
    // The Open folder command's dialog; tests put a stand-in here.
    void SetFolderChooser(FileChooser chooser) { m_folderChooser = std::move(chooser); }

private:
    // The link settings as they stand for this run: the profile's, or the ones Setup could not
    // write there.
    CLinkSettings ReadLinkSettings() const;
    // The board's reset as it stands for this run, likewise.
    ResetChoice ReadReset() const;
    void LoadLinkSettings(CLoaderDlg& dlg) const;
    // Writes the monitor pane's choice and rate to the profile's section "Window".
    void SaveMonitorSettings(CLoaderDlg& dlg);

    // The folder the window shows from now on, remembered for the next start.
    void RememberFolder(const std::string& directory) const;
    // A choice of the window's that the profile refused: the user is told, as Setup tells.
    void TellUnsaved(const CProfile& profile, int error) const;

    FileChooser m_fileChooser;
    FileChooser m_folderChooser;
    // Settings chosen in Setup that the profile refused; they stay in force until the end of
    // the run, since every Setup opening starts from the profile otherwise.
    std::optional<CLinkSettings> m_unsaved;
    std::optional<ResetChoice> m_unsavedReset;
    bool m_endRequested = false;
};

// The one application object.
extern CLoaderApp theApp;
