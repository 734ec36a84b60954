#pragma once

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "download/hex_image.h"
#include "download/reset_choice.h"
#include "serial/serial_port.h"
#include "settings/link_settings.h"
#include "ui/download_worker.h"
#include "ui/message_box.h"

class CArmedFileLabel;
class CArmedFileWatch;
class CDownloadLog;
class CEditBox;
class CMonitorPane;
class CFolderWatcher;
class CMemoryMapView;
class IByteLink;
class QCheckBox;
class QLabel;
class QListWidget;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QMimeData;
class QShortcut;

// The main window: lists the HEX files of the working directory by title, shows the
// description of the selected one, and runs the download from its Download button, a
// double-click in the list, or the open command. It owns the whole working state of a run. The
// download runs on the window's download thread while the window goes on handling its events;
// the window shows the download's bar and boxes and, while a download runs, refuses the user's
// commands by the state of its controls. The commands of its menu bar are not its own: it
// announces them as signals, and the application object handles them.
class CLoaderDlg : public QDialog {
    Q_OBJECT

public:
    // Commands of the window's own menu (the system menu's place on this desktop); only the
    // top twelve bits of a command tell it.
    static constexpr unsigned kSysCommandMask = 0xFFF0;
    static constexpr unsigned kAboutBoxCommand = 0x0010;
    static constexpr unsigned kCloseCommand = 0xF060;

    // Asks for a folder; the chosen folder's absolute path, or nothing when the user cancels.
    using FolderChooser = std::function<std::optional<std::string>(QWidget* owner)>;

    explicit CLoaderDlg(QWidget* parent = nullptr);
    // Waits for a download under way to end, without its boxes.
    ~CLoaderDlg() override;

    // Lists the HEX files of the working directory and shows the intro text. With no HEX file
    // there, shows "No Hexfile found. Must quit", waits until the user has closed it and returns
    // false: the window must not run.
    bool OnInitDialog();

    // Before OnInitDialog: the folder to list instead of the working directory, a file to arm
    // once it is listed, and whether a folder without HEX files leads to a question for another
    // folder (started from the desktop) rather than to the box that ends the program.
    void SetStartFolder(const std::string& directory) { m_startFolder = directory; }
    void SetStartFile(const std::string& path) { m_startFile = path; }
    void SetAskForFolder(bool ask) { m_askForFolder = ask; }
    void SetFolderChooser(FolderChooser chooser) { m_folderChooser = std::move(chooser); }

    // Lists the HEX files of directory (absolute) from now on and follows its changes; the file
    // armed stays armed. False when the folder cannot be read: the list is then empty.
    bool OpenFolder(const std::string& directory);
    // Makes path the file the next Download sends: named under the list, selected in the list
    // when it is listed there, its description shown, Download enabled.
    void ArmFile(const std::string& path);
    // Checks or clears "download again when the file changes" without announcing it.
    void SetDownloadOnChange(bool on);

    // Starts the download sequence with the window's link settings, reset, block size and
    // g_downloadPath, handed to the download thread as one value, and returns at once;
    // DownloadEnded follows. While it runs, the window's buttons, list and commands take no
    // input, except while one of the port's own boxes without an owner is shown: a Download
    // then finds the port still held by the download under way and ends at its open, with the
    // box that tells so, and the download under way goes on once its box is answered.
    void OnDownload();
    // True from OnDownload until DownloadEnded.
    bool Downloading() const { return m_downloading; }
    // The Exit button, Enter and File/exit: saves the description box and the list's selection
    // into their members, then ends the window with Accepted.
    void OnOK();
    void accept() override { OnOK(); }
    // The program is asked to end (a signal): the monitor leaves, a download under way ends
    // before its next block without waiting for any answer of the user's, and the window ends
    // with Rejected once the port is closed.
    void EndUnattended();
    // Stops watching the board, if the monitor pane watches it: the port is closed and goes back
    // to the settings it had. Download, Setup and the window's end do this first.
    void LeaveMonitor();
    // A command of the window's own menu; id & kSysCommandMask == kAboutBoxCommand opens the
    // About box.
    void OnSysCommand(unsigned id, std::int32_t lParam);

    // Shows a box of the window's own and returns at once.
    void MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                    MessageOwner owner, const std::string& details = {});
    // Members to controls: the description box's text and the list's selection.
    void Refresh();

    // Where the window's boxes and questions go; the desktop's boxes unless a test answers them.
    void SetPromptPresenter(PromptPresenter presenter) { m_presenter = std::move(presenter); }
    // The line the download uses instead of m_serialPort, for tests; set while no download runs.
    void UseSerialPort(IByteLink& port);
    // Every position the download gives the bar, on the download's thread, for tests; set while
    // no download runs.
    void SetProgressTap(std::function<void(int)> tap) { m_worker.SetPositionTap(std::move(tap)); }

    // The window's controls, for the tests and the screenshot tool.
    QPushButton* ExitButton() const { return m_exitButton; }
    QPushButton* DownloadButton() const { return m_downloadButton; }
    // Shown while a download runs; it, and Escape then, end the download at its next block.
    QPushButton* StopButton() const { return m_stopButton; }
    QListWidget* FileList() const { return m_fileList; }
    CEditBox* DescriptionBox() const { return m_descriptionBox; }
    QProgressBar* Progress() const { return m_progress; }
    CMonitorPane* MonitorPane() const { return m_monitorPane; }
    QLabel* TimeLeftLabel() const { return m_timeLeftLabel; }
    // Says where the next download goes (port, rate, destination, reset); its link opens Setup.
    QLabel* LinkLine() const { return m_linkLine; }
    // Where the bar was, after a download that left part of the file unsent: says so.
    QLabel* EndNote() const { return m_endNote; }
    // That line's text: "COM1 at 9600 baud to SRAM, reset: none".
    std::string LinkLineText() const;
    CArmedFileLabel* ArmedFileLabel() const { return m_armedLabel; }
    QCheckBox* DownloadOnChangeBox() const { return m_downloadOnChange; }
    CDownloadLog* Log() const { return m_log; }
    CMemoryMapView* MemoryMap() const { return m_memoryMap; }
    // The window's own menu, as the context menu shows it.
    QMenu* SystemMenu() const { return m_systemMenu; }
    const QString& Description() const { return m_description; }
    const QString& Selection() const { return m_selection; }

    // The link settings, as start-up and Setup set them; a download takes them as they are
    // when it starts.
    void SetLinkSettings(const CLinkSettings& settings);
    CLinkSettings LinkSettings() const;
    // How the board is reset before the sync byte.
    void SetReset(const ResetChoice& reset);
    const ResetChoice& Reset() const { return m_reset; }
    // Payload bytes per data block; set when the window initialises.
    std::uint8_t BlockSize() const { return m_blockSize; }
    // The window's own serial port, which the download thread uses while a download runs and
    // the monitor pane after one; tests look at it and wrap it.
    CSerialPort& SerialPort() { return m_serialPort; }

signals:
    // The commands of the menu bar and F1.
    void SetupRequested();
    void OpenRequested();
    void OpenFolderRequested();
    void ExitRequested();
    void AboutRequested();
    void HelpRequested();
    // The last download under way has ended and the window takes input again.
    void DownloadEnded();
    // The user chose a folder when the window asked for one at its start.
    void FolderChosen(const std::string& directory);
    // The user checked or cleared "download again when the file changes".
    void DownloadOnChangeChosen(bool on);

protected:
    // While a download runs, ending the window waits until the download has ended.
    void done(int result) override;
    // Enter and Escape do nothing while a download holds the window.
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The monitor pane and the log take the room the window has beyond its smallest size.
    void resizeEvent(QResizeEvent* event) override;
    // A file dropped on the window is armed, as one chosen by the open command.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The list's arrow keys select an entry when none is selected yet.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The construction's steps: the controls in their places and Tab's order, the signals of
    // the controls and keys, and what the download thread reports.
    void PlaceControls();
    void ConnectControls();
    void ConnectDownloadThread();
    QMenuBar* CreateMenuBar();
    void CreateSystemMenu();
    void OnSelchangeFileList();
    void OnDblclkFileList();
    // The link settings into the line that shows them.
    void ShowLinkSettings();
    // Stop, and Escape while a download runs: the download ends before its next block.
    void OnStop();
    // Inserts a title in sorted place, remembering the real file name behind it.
    void AddString(const std::string& fileName);
    // The list anew from the folder's files, keeping the selection.
    void FollowFolder();
    // The description of the file title in directory into m_description.
    void Describe(const std::string& directory, const std::string& title);
    // The armed file's name under the list, its watch and its picture, after g_downloadPath
    // changed.
    void ShowArmedFile();
    void OnArmedFileRewritten();
    // The armed file's entry in the list, or -1 when the list does not hold it.
    int ArmedRow() const;
    // Whether the armed file is there: its entry in the list and the line under it say when it
    // is missing, the map shows it or says it is missing, and Download follows.
    void FollowArmedFile();
    // The first local file that a drag carries, or empty.
    static std::string DroppedFile(const QMimeData* data);
    void LoadControls();
    // True while the window takes the user's commands: no download runs, or the innermost one
    // waits for the answer to a box of the port's own.
    bool TakesInput() const;
    // The controls' enabled state from the window's state.
    void UpdateControls();
    void OnPrompt(int id, const WindowPrompt& prompt);
    void OnDownloadEnded(const std::string& pathBefore, DownloadResult result);
    // A Download while the download under way holds the port: it ends at its open, as a second
    // open of a held device does.
    void ShowPortHeld();
    // Hands the prompt to the presenter; the box shown, or null.
    QWidget* Present(WindowPrompt prompt, PromptReply reply);

    QPushButton* m_exitButton;
    QListWidget* m_fileList;
    QPushButton* m_downloadButton;
    QPushButton* m_stopButton;
    CEditBox* m_descriptionBox;
    QProgressBar* m_progress;
    CMonitorPane* m_monitorPane;
    QLabel* m_timeLeftLabel;
    QLabel* m_linkLine;
    QLabel* m_endNote;
    CArmedFileLabel* m_armedLabel;
    QCheckBox* m_downloadOnChange;
    CMemoryMapView* m_memoryMap;
    CDownloadLog* m_log;
    CFolderWatcher* m_folderWatcher;
    CArmedFileWatch* m_armedWatch;
    QMenuBar* m_menuBar = nullptr;
    QMenu* m_fileMenu = nullptr;
    QShortcut* m_help = nullptr;
    QShortcut* m_menuKey = nullptr;
    QMenu* m_systemMenu = nullptr;
    QString m_description;
    QString m_selection;
    QIcon m_icon;

    std::string m_portName;
    std::int32_t m_baudRate = 0;
    std::int32_t m_destination = 0;
    ResetChoice m_reset;
    CSerialPort m_serialPort;
    CHexImage m_image;  // the download thread's while a download runs
    std::uint8_t m_blockSize = 0;

    PromptPresenter m_presenter = ShowPrompt;
    IByteLink* m_port;
    bool m_fileChosen = false;  // a selection change named a file: Download may be pressed
    std::string m_startFolder;
    std::string m_startFile;
    bool m_askForFolder = false;
    FolderChooser m_folderChooser;
    bool m_changePending = false;  // the armed file was rewritten while a download ran
    bool m_armedMissing = false;   // the armed file is not there
    bool m_downloading = false;
    bool m_stopRequested = false;  // for the download under way
    DownloadRequest m_running;     // the download under way, as it was handed over
    int m_portBoxes = 0;           // the port's own boxes without an owner being shown
    std::vector<QPointer<QWidget>> m_portBoxWindows;  // those of them that are windows
    bool m_heldBoxShown = false;  // the box of a Download that found the port held
    std::vector<std::pair<int, bool>> m_deferredAnswers;  // given meanwhile to the port's boxes
    QPointer<QWidget> m_focusBeforeDownload;
    bool m_endPending = false;
    int m_pendingResult = 0;
    // Last, so that it is stopped before the objects its download uses go.
    CDownloadWorker m_worker;
};

// The one main window, set by start-up before the window runs.
extern CLoaderDlg* g_pMainDlg;
// Absolute path of the working directory, with its trailing '/'.
extern std::string g_hexDir;
// Full path of the file the download sends; empty when none is chosen.
extern std::string g_downloadPath;
