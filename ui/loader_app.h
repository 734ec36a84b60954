#pragma once

#include <functional>
#include <optional>
#include <string>

#include "download/reset_choice.h"
#include "settings/link_settings.h"

class CLoaderDlg;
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

    // Makes dlg the main window (g_pMainDlg) of a new run and takes on the commands of its menu
    // bar.
    void AttachMainWindow(CLoaderDlg& dlg);

    void OnSetup();
    void OnFileOpen();
    void OnFileExit();
    void OnAbout();
    void OnHelp();

    // The link settings' profile: the application's name with ".INI" in the user's
    // configuration directory.
    std::string ProfilePath() const;

    // The open command's dialog; tests put a stand-in here.
    void SetFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }

private:
    // The link settings as they stand for this run: the profile's, or the ones Setup could not
    // write there.
    CLinkSettings ReadLinkSettings() const;
    // The board's reset as it stands for this run, likewise.
    ResetChoice ReadReset() const;
    void LoadLinkSettings(CLoaderDlg& dlg) const;
    // Writes the monitor pane's choice and rate to the profile's section "Window".
    void SaveMonitorSettings(CLoaderDlg& dlg);

    FileChooser m_fileChooser;
    // Settings chosen in Setup that the profile refused; they stay in force until the end of
    // the run, since every Setup opening starts from the profile otherwise.
    std::optional<CLinkSettings> m_unsaved;
    std::optional<ResetChoice> m_unsavedReset;
};

// The one application object.
extern CLoaderApp theApp;
