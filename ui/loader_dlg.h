#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "download/hex_image.h"
#include "download/user_interface.h"
#include "serial/serial_port.h"
#include "ui/message_box.h"

class CEditBox;
class IByteLink;
class QListWidget;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;

// The main window: lists the HEX files of the working directory by title, shows the
// description of the selected one, and runs the download from its Download button, a
// double-click in the list, or the open command. It owns the whole working state of a run and
// is the user interface of the download sequence. The commands of its menu bar are not its
// own: it announces them as signals, and the application object handles them.
class CLoaderDlg : public QDialog, public IUserInterface {
    Q_OBJECT

public:
    static constexpr int kPaintIntervalMs = 40;  // longest gap between two paints in a download
    // Commands of the window's own menu (the system menu's place on this desktop); only the
    // top twelve bits of a command tell it.
    static constexpr unsigned kSysCommandMask = 0xFFF0;
    static constexpr unsigned kAboutBoxCommand = 0x0010;
    static constexpr unsigned kCloseCommand = 0xF060;

    explicit CLoaderDlg(QWidget* parent = nullptr);
    ~CLoaderDlg() override;

    // Lists the HEX files of the working directory and shows the intro text. With no HEX file
    // there, shows "No Hexfile found. Must quit" and returns false: the window must not run.
    bool OnInitDialog();

    // The download sequence with the window's link settings, objects and g_downloadPath. While
    // it runs, the window drops the user's clicks and keys, except while one of the port's own
    // boxes without an owner is shown.
    void OnDownload();
    // The Exit button, Enter and File/exit: saves the description box and the list's selection
    // into their members, then ends the window with Accepted.
    void OnOK();
    void accept() override { OnOK(); }
    // A command of the window's own menu; id & kSysCommandMask == kAboutBoxCommand opens the
    // About box.
    void OnSysCommand(unsigned id, std::int32_t lParam);

    // A box of the window's own, without details.
    void MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                    MessageOwner owner);
    void MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                    MessageOwner owner, const std::string& details) override;
    void ShowProgress() override;
    void SetProgressPos(int position) override;
    void Refresh() override;
    void HideProgress() override;
    void WriteOutput(std::string_view text) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;

    // Where the window's boxes go; the desktop's box unless a test puts its own here.
    void SetBoxPresenter(BoxPresenter presenter) { m_boxPresenter = std::move(presenter); }
    // Where the window's Yes/No questions go; the desktop's box unless a test answers them.
    void SetQuestionPresenter(QuestionPresenter presenter) {
        m_questionPresenter = std::move(presenter);
    }
    // The line the download uses instead of m_serialPort, for tests.
    void UseSerialPort(IByteLink& port) { m_port = &port; }

    // The window's controls, for the tests and the screenshot tool.
    QPushButton* ExitButton() const { return m_exitButton; }
    QPushButton* DownloadButton() const { return m_downloadButton; }
    QListWidget* FileList() const { return m_fileList; }
    CEditBox* DescriptionBox() const { return m_descriptionBox; }
    QProgressBar* Progress() const { return m_progress; }
    // The window's own menu, as the context menu shows it.
    QMenu* SystemMenu() const { return m_systemMenu; }
    const QString& Description() const { return m_description; }
    const QString& Selection() const { return m_selection; }

    std::string m_portName;
    std::int32_t m_baudRate = 0;
    std::int32_t m_destination = 0;
    CSerialPort m_serialPort;
    CHexImage m_image;
    std::uint8_t m_blockSize = 0;

signals:
    // The commands of the menu bar and F1.
    void SetupRequested();
    void OpenRequested();
    void ExitRequested();
    void AboutRequested();
    void HelpRequested();

protected:
    // While a download runs, ending the window waits until the download has returned.
    void done(int result) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenuBar* CreateMenuBar();
    void CreateSystemMenu();
    void OnSelchangeFileList();
    void OnDblclkFileList();
    // Inserts a title in sorted place, remembering the real file name behind it.
    void AddString(const std::string& fileName);
    // Members to controls: the description box's text and the list's selection.
    void LoadControls();
    // True for the user's input to this window while a download holds it.
    bool IsDroppedInput(QObject* watched, const QEvent* event) const;

    QPushButton* m_exitButton;
    QListWidget* m_fileList;
    QPushButton* m_downloadButton;
    CEditBox* m_descriptionBox;
    QProgressBar* m_progress;
    QMenu* m_systemMenu = nullptr;
    QString m_description;
    QString m_selection;
    QIcon m_icon;

    BoxPresenter m_boxPresenter;
    QuestionPresenter m_questionPresenter = AskYesNoBox;
    IByteLink* m_port;
    QElapsedTimer m_paintClock;
    int m_progressPos = 0;  // the download's position, given to the bar when it is painted
    int m_downloadDepth = 0;
    int m_ownerlessBoxes = 0;  // the port's own boxes being shown
    bool m_endPending = false;
    int m_pendingResult = 0;
};

// The one main window, set by start-up before the window runs.
extern CLoaderDlg* g_pMainDlg;
// Absolute path of the working directory, with its trailing '/'.
extern std::string g_hexDir;
// Full path of the file the download sends; empty when none is chosen.
extern std::string g_downloadPath;
