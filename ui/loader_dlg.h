#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "download/boot_block.h"
#include "download/hex_image.h"
#include "download/user_interface.h"
#include "serial/serial_port.h"
#include "ui/dialog.h"
#include "ui/message_box.h"

class IByteLink;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;

// The main window: lists the HEX files of the working directory by title, shows the
// description of the selected one, and runs the download from its Download button, a
// double-click in the list, or the open command. It owns the whole working state of a run and
// is the user interface of the download sequence.
class CLoaderDlg : public CDialog, public IUserInterface {
    Q_OBJECT

public:
    static constexpr int kPaintIntervalMs = 40;  // longest gap between two paints in a download

    explicit CLoaderDlg(QWidget* parent = nullptr);
    ~CLoaderDlg() override;

    // The download sequence with the window's link settings, objects and g_downloadPath.
    void OnDownload();
    void OnOK() override;
    // A command of the window's own menu; id & 0xFFF0 == IDM_ABOUTBOX opens the About box.
    void OnSysCommand(unsigned id, std::int32_t lParam);
    // A command of the menu bar: the window handles none itself and passes it on to the
    // application object.
    void OnCommand(unsigned id);

    void MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                    MessageOwner owner) override;
    void ShowProgress() override;
    void SetProgressPos(int position) override;
    void Refresh() override;
    void HideProgress() override;
    void WriteOutput(std::string_view text) override;

    // Where the window's boxes go; the desktop's box unless a test puts its own here.
    void SetBoxPresenter(BoxPresenter presenter) { m_boxPresenter = std::move(presenter); }
    // The line the download uses instead of m_serialPort, for tests.
    void UseSerialPort(IByteLink& port) { m_port = &port; }
    // The window's own menu, as the context menu shows it.
    QMenu* SystemMenu() const { return m_systemMenu; }

    QPushButton* m_downloadButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QListWidget* m_fileList = nullptr;
    QString m_description;
    QString m_selection;
    std::string m_portName;
    std::int32_t m_baudRate = 0;
    std::int32_t m_destination = 0;
    QIcon m_icon;
    CSerialPort m_serialPort;
    CHexImage m_image;
    CBootBlock m_block;
    std::uint8_t m_blockSize = 0;

protected:
    void DoDataExchange(CDataExchange& dx) override;
    bool OnInitDialog() override;
    // While a download runs, ending the window waits until the download has returned.
    void done(int result) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnSelchangeFileList();
    void OnDblclkFileList();
    // Inserts a title in sorted place, remembering the real file name behind it.
    void AddString(const std::string& fileName);
    QMenuBar* CreateMenu();

    BoxPresenter m_boxPresenter;
    IByteLink* m_port;
    QMenu* m_systemMenu = nullptr;
    QElapsedTimer m_paintClock;
    int m_progressPos = 0;  // the download's position, given to the bar when it is painted
    int m_downloadDepth = 0;
    bool m_endPending = false;
    int m_pendingResult = 0;
};

// The one main window, set by start-up before the window runs.
extern CLoaderDlg* g_pMainDlg;
// Absolute path of the working directory, with its trailing '/'.
extern std::string g_hexDir;
// Full path of the file the download sends; empty when none is chosen.
extern std::string g_downloadPath;
