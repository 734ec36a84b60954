#pragma once

#include <functional>
#include <optional>
#include <string>

class QWidget;

// The application object: starts the program, reads the link settings from the profile into the
// main window, runs the window, and handles the commands of its menu bar, which reach the
// window through g_pMainDlg.
class CLoaderApp {
public:
    // Shows the open command's file dialog; returns the chosen path, or nothing on cancel.
    using FileChooser = std::function<std::optional<std::string>(QWidget* owner)>;

    CLoaderApp();

    // Runs the whole program inside the main window's modal run; returns false, after which
    // the process ends. Needs the QApplication to exist.
    bool InitInstance();

    // Dispatches a command through the application's command map; false if it holds none.
    bool OnCmdMsg(unsigned id);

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
    FileChooser m_fileChooser;
};

// The one application object.
extern CLoaderApp theApp;
