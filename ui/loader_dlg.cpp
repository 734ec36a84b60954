#include "ui/loader_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "download/download_plan.h"
#include "download/hex_problems.h"
#include "download/outcome_table.h"
#include "download/port_problem.h"
#include "download/protocol.h"
#include "ui/about_dlg.h"
#include "ui/app_resources.h"
#include "ui/armed_file_label.h"
#include "ui/armed_file_watch.h"
#include "ui/command_button.h"
#include "ui/description_file.h"
#include "ui/dialog_units.h"
#include "ui/download_log.h"
#include "ui/edit_box.h"
#include "ui/folder_watcher.h"
#include "ui/memory_map_view.h"
#include "ui/monitor_pane.h"
#include "ui/open_file_dialog.h"
#include "ui/time_left.h"
#include "ui/window_port_problem_text.h"

CLoaderDlg* g_pMainDlg = nullptr;
std::string g_hexDir;
std::string g_downloadPath;

namespace {

constexpr int kWidth = 285;  // dialog units
// Below the controls of old, the window grows by the line that says where a download goes, the
// armed file's line, the check box for downloads on change, the memory map and the log.
constexpr int kLinkTop = 159;
constexpr int kArmedTop = 171;
constexpr int kOnChangeTop = 183;
constexpr int kMapTop = 196;
constexpr int kMapHeight = 30;
constexpr int kLogTop = 229;
constexpr int kLogHeight = 58;
constexpr int kGrownHeight = kLogTop + kLogHeight + 7;
constexpr int kDarkLightness = 128;  // of the window's colour, out of 255
// The monitor pane stands to the right of all that, as tall as the window's content: the
// program's lines get room while the window stays within a small screen's height.
constexpr int kMonitorLeft = kWidth;
constexpr int kMonitorTop = 7;
constexpr int kMonitorWidth = 233;
constexpr int kMonitorHeight = kGrownHeight - kMonitorTop - 7;
constexpr int kGrownWidth = kMonitorLeft + kMonitorWidth + 7;
// The window may be made larger, the extra room going to the monitor pane and the log, and
// smaller down to where the log keeps a few lines and the pane most of its width: small enough
// for a 1366 x 768 screen at 1.5 times the size, with every control of old in its place.
constexpr int kMinLogHeight = 20;
constexpr int kMinMonitorWidth = 225;
constexpr int kMinWidth = kMonitorLeft + kMinMonitorWidth + 7;
constexpr int kMinHeight = kLogTop + kMinLogHeight + 7;

constexpr const char* kAboutMenuText = "&About loader...";
constexpr const char* kNoHexFileText = "No Hexfile found. Must quit";
constexpr const char* kErrorCaption = "Error";
constexpr const char* kNoDescriptionText = "No description found.";
constexpr const char* kIntroText1 =
    "This is a download tool for micro controller Z417 from Quarvel. This software ";
constexpr const char* kIntroText2 = "comes without any warranty.\r\n\r\n\r\n";
constexpr const char* kIntroText3 =
    "Please select file to download from the list box on the left and press download button.";
constexpr std::size_t kHexExtensionLength = 4;
constexpr int kFileNameRole = Qt::UserRole;

std::string WithSlash(std::string directory) {
    if (directory.empty() || directory.back() != '/') {
        directory += '/';
    }
    return directory;
}

// Description files come from anywhere: UTF-8 when they are, else one byte per character.
QString DecodeDescription(const std::string& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (utf8.hasError()) {
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    return text;
}

}  // namespace

CLoaderDlg::CLoaderDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_exitButton(new QPushButton(QStringLiteral("E&xit"), this)),
      m_fileList(new QListWidget(this)),
      m_downloadButton(new CCommandButton(QStringLiteral("&Download"), this)),
      m_stopButton(new QPushButton(QStringLiteral("Stop"), this)),
      m_descriptionBox(new CEditBox(this)),
      m_progress(new QProgressBar(this)),
      m_monitorPane(new CMonitorPane(this)),
      m_timeLeftLabel(new QLabel(this)),
      m_linkLine(new QLabel(this)),
      m_endNote(new QLabel(this)),
      m_armedLabel(new CArmedFileLabel(this)),
      m_downloadOnChange(
          new QCheckBox(QStringLiteral("Download again when the file &changes"), this)),
      m_memoryMap(new CMemoryMapView(this)),
      m_log(new CDownloadLog(this)),
      m_folderWatcher(new CFolderWatcher(this)),
      m_armedWatch(new CArmedFileWatch(this)),
      m_icon(AppIcon()),
      m_port(&m_serialPort),
      m_folderChooser(ChooseFolder),
      m_worker(m_serialPort, m_image) {
    setWindowTitle(QStringLiteral("Z417 Loader"));
    m_exitButton->setObjectName(QStringLiteral("exitButton"));
    m_fileList->setObjectName(QStringLiteral("fileList"));
    m_downloadButton->setObjectName(QStringLiteral("downloadButton"));
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_descriptionBox->setObjectName(QStringLiteral("descriptionBox"));
    m_progress->setObjectName(QStringLiteral("progress"));
    m_timeLeftLabel->setObjectName(QStringLiteral("timeLeft"));
    m_linkLine->setObjectName(QStringLiteral("linkLine"));
    m_endNote->setObjectName(QStringLiteral("endNote"));
    m_armedLabel->setObjectName(QStringLiteral("armedFile"));
    m_downloadOnChange->setObjectName(QStringLiteral("downloadOnChange"));
    m_memoryMap->setObjectName(QStringLiteral("memoryMap"));
    m_log->setObjectName(QStringLiteral("log"));

    PlaceControls();
    ConnectControls();
    ConnectDownloadThread();
}

void CLoaderDlg::PlaceControls() {
    m_menuBar = CreateMenuBar();
    const CDialogUnits du(font());
    const int clientTop = m_menuBar->sizeHint().height();
    m_menuBar->setGeometry(0, 0, du.X(kGrownWidth), clientTop);
    auto place = [&du, clientTop](QWidget* widget, int x, int y, int width, int height) {
        widget->setGeometry(du.Rect(x, y, width, height).translated(0, clientTop));
    };

    place(m_exitButton, 228, 131, 50, 14);
    m_exitButton->setDefault(true);

    place(m_fileList, 7, 7, 105, 107);
    m_fileList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_fileList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_fileList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    place(m_downloadButton, 7, 131, 50, 14);
    m_downloadButton->setEnabled(false);
    // Beside Download, only while a download runs; the keyboard's way is Escape.
    place(m_stopButton, 60, 131, 34, 14);
    m_stopButton->setFocusPolicy(Qt::NoFocus);
    m_stopButton->hide();

    place(m_descriptionBox, 117, 7, 161, 107);
    m_descriptionBox->setFocusPolicy(Qt::ClickFocus);

    auto* logo = new QLabel(this);
    place(logo, 98, 117, 84, 37);
    // On a dark theme the logo's dark ink takes the window's text colour.
    const bool dark = palette().color(QPalette::Window).lightness() < kDarkLightness;
    logo->setPixmap(LogoBitmap(dark ? palette().color(QPalette::WindowText) : QColor()));
    logo->setAlignment(Qt::AlignCenter);
    logo->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    logo->setLineWidth(1);

    place(m_progress, 7, 119, 50, 8);
    // The bar tells how far the download has got in percent; the time left stands beside it.
    m_progress->setTextVisible(true);
    m_progress->setFormat(QStringLiteral("%p%"));
    m_progress->setAlignment(Qt::AlignCenter);
    m_progress->hide();
    place(m_timeLeftLabel, 59, 118, 38, 10);
    m_timeLeftLabel->setTextFormat(Qt::PlainText);
    // Where the bar and the time left were, from under the list down to Download: two lines,
    // for the warning to show whole beside the logo.
    place(m_endNote, 7, 115, 90, 16);
    m_endNote->setTextFormat(Qt::PlainText);
    m_endNote->setWordWrap(true);
    m_endNote->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette warning = m_endNote->palette();
    warning.setColor(QPalette::WindowText, QColor(0xB0, 0x40, 0x00));
    m_endNote->setPalette(warning);
    m_endNote->hide();

    place(m_linkLine, 7, kLinkTop, 271, 10);
    m_linkLine->setTextFormat(Qt::RichText);
    // The mouse's way to Setup; the keyboard's is Alt+S, and Tab's stops stay as they were.
    m_linkLine->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    m_linkLine->setFocusPolicy(Qt::NoFocus);
    ShowLinkSettings();
    place(m_armedLabel, 7, kArmedTop, 271, 10);
    place(m_downloadOnChange, 7, kOnChangeTop, 271, 10);
    place(m_memoryMap, 7, kMapTop, 271, kMapHeight);
    place(m_log, 7, kLogTop, 271, kLogHeight);
    place(m_monitorPane, kMonitorLeft, kMonitorTop, kMonitorWidth, kMonitorHeight);
    // The size at which the window opens; resizeEvent gives the pane and the log any other.
    // Drops go to the window, not to the text boxes.
    m_descriptionBox->setAcceptDrops(false);
    m_log->setAcceptDrops(false);
    setAcceptDrops(true);

    // The tab stops in the window's order: Exit, the list, Download.
    for (QPushButton* button : {m_exitButton, m_downloadButton}) {
        button->setFocusPolicy(Qt::StrongFocus);
    }
    m_fileList->setFocusPolicy(Qt::StrongFocus);
    setTabOrder(m_exitButton, m_fileList);
    setTabOrder(m_fileList, m_downloadButton);
    setTabOrder(m_downloadButton, m_downloadOnChange);
    setTabOrder(m_downloadOnChange, m_log);
    m_downloadOnChange->setFocusPolicy(Qt::StrongFocus);
    m_log->setFocusPolicy(Qt::StrongFocus);
    m_fileList->installEventFilter(this);
    setMinimumSize(du.X(kMinWidth), du.Y(kMinHeight) + clientTop);
    resize(du.X(kGrownWidth), du.Y(kGrownHeight) + clientTop);
}

void CLoaderDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const CDialogUnits du(font());
    const int clientTop = m_menuBar->height();
    m_menuBar->setGeometry(0, 0, width(), clientTop);
    const int left = du.X(kMonitorLeft);
    const int top = clientTop + du.Y(kMonitorTop);
    m_monitorPane->setGeometry(left, top, std::max(0, width() - left - du.X(7)),
                               std::max(0, height() - top - du.Y(7)));
    const int logTop = clientTop + du.Y(kLogTop);
    m_log->setGeometry(du.X(7), logTop, du.X(271), std::max(0, height() - logTop - du.Y(7)));
}

void CLoaderDlg::ConnectControls() {
    m_help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(m_help, &QShortcut::activated, this, &CLoaderDlg::HelpRequested);
    // F10 opens the menu bar's first menu, as on other desktops.
    m_menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(m_menuKey, &QShortcut::activated, this,
            [this] { m_menuBar->setActiveAction(m_fileMenu->menuAction()); });
    connect(m_downloadOnChange, &QCheckBox::toggled, this, [this](bool on) {
        m_changePending = false;
        emit DownloadOnChangeChosen(on);
    });
    connect(m_folderWatcher, &CFolderWatcher::Changed, this, &CLoaderDlg::FollowFolder);
    connect(m_armedWatch, &CArmedFileWatch::Rewritten, this, &CLoaderDlg::OnArmedFileRewritten);
    connect(m_armedWatch, &CArmedFileWatch::Vanished, this, &CLoaderDlg::FollowArmedFile);
    connect(m_armedWatch, &CArmedFileWatch::Returned, this, &CLoaderDlg::FollowArmedFile);
    connect(m_armedWatch, &CArmedFileWatch::Incomplete, this,
            [this] { m_memoryMap->ShowWaiting(); });
    connect(m_exitButton, &QPushButton::clicked, this, &CLoaderDlg::OnOK);
    // Only an entry becoming selected is a selection change: the list making its first entry
    // current when it takes the focus is not.
    connect(m_fileList, &QListWidget::itemSelectionChanged, this, &CLoaderDlg::OnSelchangeFileList);
    connect(m_fileList, &QListWidget::itemDoubleClicked, this, &CLoaderDlg::OnDblclkFileList);
    connect(m_downloadButton, &QPushButton::clicked, this, &CLoaderDlg::OnDownload);
    connect(m_stopButton, &QPushButton::clicked, this, &CLoaderDlg::OnStop);
    // The line that says where a download goes opens Setup, where that is chosen.
    connect(m_linkLine, &QLabel::linkActivated, this, [this] {
        if (TakesInput()) {
            emit SetupRequested();
        }
    });
}

void CLoaderDlg::ConnectDownloadThread() {
    // What the download thread reports, in the order it reported it.
    auto timeLeft = std::make_shared<CTimeLeft>();
    connect(&m_worker, &CDownloadWorker::ProgressShown, this, [this, timeLeft] {
        timeLeft->Start(CTimeLeft::Clock::now());
        m_timeLeftLabel->clear();
        // A new download starts from nothing done, not from where the last one ended.
        m_progress->setValue(0);
        m_progress->show();
    });
    connect(&m_worker, &CDownloadWorker::ProgressMoved, this, [this, timeLeft](int position) {
        m_progress->setValue(position);
        m_timeLeftLabel->setText(QString::fromStdString(
            timeLeft->At(position, m_progress->maximum(), CTimeLeft::Clock::now())));
        LoadControls();
    });
    connect(&m_worker, &CDownloadWorker::ProgressHidden, this, [this] {
        m_progress->setValue(m_worker.Position());
        m_progress->hide();
        m_timeLeftLabel->clear();
    });
    connect(&m_worker, &CDownloadWorker::PromptRaised, this, &CLoaderDlg::OnPrompt);
}

CLoaderDlg::~CLoaderDlg() {
    // The monitor's thread uses the port, which goes before the pane does.
    m_monitorPane->Leave();
    m_worker.Stop();
}

void CLoaderDlg::LeaveMonitor() {
    m_monitorPane->Leave();
}

QMenuBar* CLoaderDlg::CreateMenuBar() {
    auto* menuBar = new QMenuBar(this);
    auto addCommand = [this](auto* menu, const char* text, void (CLoaderDlg::*signal)()) {
        QAction* action = menu->addAction(QString::fromLatin1(text));
        connect(action, &QAction::triggered, this, signal);
    };
    m_fileMenu = menuBar->addMenu(QStringLiteral("&File"));
    addCommand(m_fileMenu, "&open", &CLoaderDlg::OpenRequested);
    addCommand(m_fileMenu, "Open &folder...", &CLoaderDlg::OpenFolderRequested);
    addCommand(m_fileMenu, "e&xit", &CLoaderDlg::ExitRequested);
    addCommand(menuBar, "&Setup", &CLoaderDlg::SetupRequested);
    QMenu* help = menuBar->addMenu(QStringLiteral("&Help"));
    addCommand(help, "&About", &CLoaderDlg::AboutRequested);
    return menuBar;
}

void CLoaderDlg::CreateSystemMenu() {
    // The window's own menu; the desktop's window menu is not the program's to extend.
    m_systemMenu = new QMenu(this);
    QAction* closeAction = m_systemMenu->addAction(QStringLiteral("&Close"));
    connect(closeAction, &QAction::triggered, this, [this] { OnSysCommand(kCloseCommand, 0); });
    const QString aboutText = QString::fromLatin1(kAboutMenuText);
    if (!aboutText.isEmpty()) {
        m_systemMenu->addSeparator();
        QAction* about = m_systemMenu->addAction(aboutText);
        connect(about, &QAction::triggered, this, [this] { OnSysCommand(kAboutBoxCommand, 0); });
    }
}

void CLoaderDlg::Refresh() {
    LoadControls();
}

void CLoaderDlg::LoadControls() {
    // The refresh runs at every step of a download: the box is rebuilt only on a change.
    if (m_descriptionBox->GetWindowText() != m_description) {
        m_descriptionBox->SetWindowText(m_description);
    }
    // The list selects the first entry that begins with the selection text, without regard to
    // case; an empty text leaves the user's selection untouched.
    if (m_selection.isEmpty()) {
        return;
    }
    for (int row = 0; row < m_fileList->count(); ++row) {
        if (m_fileList->item(row)->text().startsWith(m_selection, Qt::CaseInsensitive)) {
            // Selecting from the program is no selection change of the user's.
            const QSignalBlocker blocker(m_fileList);
            m_fileList->setCurrentRow(row);
            return;
        }
    }
}

bool CLoaderDlg::OnInitDialog() {
    CreateSystemMenu();
    setWindowIcon(m_icon);

    bool noFolderChosen = false;
    std::string directory = m_startFolder;
    if (directory.empty()) {
        std::error_code error;
        const std::filesystem::path working = std::filesystem::current_path(error);
        if (!error) {
            directory = working.string();
        }
    }
    std::vector<std::string> matches;
    if (!directory.empty()) {
        matches = CFolderWatcher::HexFileNames(directory);
    }
    // A file named at the start is armed even where it is the only file of its kind.
    if (matches.empty() && m_startFile.empty()) {
        if (m_askForFolder) {
            // Started from the desktop, where nobody chose the folder: the user picks one. A
            // folder without HEX files, or none, shows the window with an empty list, from
            // which File/Open folder... and File/open go on.
            if (const std::optional<std::string> chosen = m_folderChooser(this)) {
                directory = *chosen;
                emit FolderChosen(directory);
            } else {
                noFolderChosen = true;
            }
        } else {
            // The program ends once the user has closed the box; the window never shows.
            auto closed = std::make_shared<bool>(false);
            QEventLoop loop;
            const QPointer<QEventLoop> waiting(&loop);
            Present({WindowPrompt::Kind::kMessage,
                     kNoHexFileText,
                     kErrorCaption,
                     MessageIcon::kWarning,
                     MessageOwner::kMainWindow,
                     {}},
                    [closed, waiting](bool) {
                        *closed = true;
                        if (waiting != nullptr) {
                            waiting->quit();
                        }
                    });
            if (!*closed) {
                loop.exec();
            }
            return false;
        }
    }
    OpenFolder(directory);

    m_description = QString::fromLatin1(kIntroText1);
    m_description += QString::fromLatin1(kIntroText2);
    if (noFolderChosen && m_fileList->count() == 0) {
        // The list is empty because no folder was chosen: the box says where the program
        // looked and how to go on, instead of pointing at the empty list.
        m_description += QStringLiteral(
                             "There are no HEX files in %1. Choose the folder of your programs "
                             "with File/Open folder..., or open one file with File/open.")
                             .arg(QFile::decodeName(QByteArray::fromStdString(directory)));
    } else {
        m_description += QString::fromLatin1(kIntroText3);
    }
    LoadControls();

    m_progress->setRange(0, kProgressTop);
    m_blockSize = kBlockSize;
    if (!m_startFile.empty()) {
        ArmFile(m_startFile);
    }
    ShowArmedFile();
    m_exitButton->setFocus(Qt::OtherFocusReason);
    return true;
}

bool CLoaderDlg::OpenFolder(const std::string& directory) {
    bool readable = false;
    const std::vector<std::string> names = directory.empty()
                                               ? std::vector<std::string>()
                                               : CFolderWatcher::HexFileNames(directory, &readable);
    {
        // Emptying the list is no selection change of the user's: the armed file stays.
        const QSignalBlocker blocker(m_fileList);
        m_fileList->clear();
    }
    for (const std::string& name : names) {
        AddString(name);
    }
    g_hexDir = directory.empty() ? std::string() : WithSlash(directory);
    m_folderWatcher->Watch(g_hexDir);
    // The armed file keeps its place in the list when it lies in the folder.
    if (!g_downloadPath.empty()) {
        const std::size_t slash = g_downloadPath.find_last_of('/');
        if (slash != std::string::npos && g_downloadPath.substr(0, slash + 1) == g_hexDir) {
            const QByteArray name = QByteArray::fromStdString(g_downloadPath.substr(slash + 1));
            for (int row = 0; row < m_fileList->count(); ++row) {
                if (m_fileList->item(row)->data(kFileNameRole).toByteArray() == name) {
                    const QSignalBlocker blocker(m_fileList);
                    m_fileList->setCurrentRow(row);
                }
            }
        }
    }
    return readable;
}

void CLoaderDlg::FollowFolder() {
    const std::vector<std::string> names = CFolderWatcher::HexFileNames(g_hexDir);
    const std::set<std::string> present(names.begin(), names.end());
    std::set<std::string> listed;
    const QSignalBlocker blocker(m_fileList);
    const int armed = ArmedRow();
    for (int row = m_fileList->count() - 1; row >= 0; --row) {
        const std::string name =
            m_fileList->item(row)->data(kFileNameRole).toByteArray().toStdString();
        // The armed file's entry stays when the file goes, marked missing, so that the list
        // goes on showing the file that Download would send.
        if (present.count(name) == 0 && row != armed) {
            delete m_fileList->takeItem(row);
        } else {
            listed.insert(name);
        }
    }
    for (const std::string& name : names) {
        if (listed.count(name) == 0) {
            AddString(name);
        }
    }
    FollowArmedFile();
}

int CLoaderDlg::ArmedRow() const {
    const std::size_t slash = g_downloadPath.find_last_of('/');
    if (slash == std::string::npos || g_downloadPath.substr(0, slash + 1) != g_hexDir) {
        return -1;
    }
    const QByteArray name = QByteArray::fromStdString(g_downloadPath.substr(slash + 1));
    for (int row = 0; row < m_fileList->count(); ++row) {
        if (m_fileList->item(row)->data(kFileNameRole).toByteArray() == name) {
            return row;
        }
    }
    return -1;
}

void CLoaderDlg::FollowArmedFile() {
    std::error_code error;
    const bool missing = !g_downloadPath.empty() && !std::filesystem::exists(g_downloadPath, error);
    const bool changed = missing != m_armedMissing;
    m_armedMissing = missing;
    m_armedLabel->SetMissing(missing);
    if (const int row = ArmedRow(); row >= 0) {
        QListWidgetItem* item = m_fileList->item(row);
        const std::string fileName = item->data(kFileNameRole).toByteArray().toStdString();
        QString text = QFile::decodeName(
            QByteArray::fromStdString(fileName.substr(0, fileName.size() - kHexExtensionLength)));
        if (missing) {
            text += QStringLiteral(" (missing)");
        }
        item->setText(text);
        QFont font = item->font();
        font.setItalic(missing);
        item->setFont(font);
    }
    if (changed) {
        if (missing) {
            m_memoryMap->ShowMissing();
        } else {
            m_memoryMap->ShowFile(g_downloadPath, m_destination);
        }
    }
    UpdateControls();
}

void CLoaderDlg::AddString(const std::string& fileName) {
    const std::string title = fileName.substr(0, fileName.size() - kHexExtensionLength);
    const QString text = QFile::decodeName(QByteArray::fromStdString(title));
    // Sorted without regard to case; titles equal but for case keep a fixed order too. A binary
    // search keeps a directory of many files quick to list.
    auto before = [&text](const QString& other) {
        const int order = text.compare(other, Qt::CaseInsensitive);
        return order < 0 || (order == 0 && text.compare(other, Qt::CaseSensitive) < 0);
    };
    int low = 0;
    int high = m_fileList->count();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (before(m_fileList->item(middle)->text())) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    const int row = low;
    auto* item = new QListWidgetItem(text);
    item->setData(kFileNameRole, QByteArray::fromStdString(fileName));
    m_fileList->insertItem(row, item);
}

void CLoaderDlg::OnSelchangeFileList() {
    const QList<QListWidgetItem*> selected = m_fileList->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    const QListWidgetItem* item = selected.front();
    const std::string fileName = item->data(kFileNameRole).toByteArray().toStdString();
    const std::string title = fileName.substr(0, fileName.size() - kHexExtensionLength);
    g_downloadPath = g_hexDir + title;

    Describe(g_hexDir, title);
    LoadControls();
    m_fileChosen = !g_downloadPath.empty();
    UpdateControls();
    // The real name, whatever the case of its extension.
    g_downloadPath = g_hexDir + fileName;
    ShowArmedFile();
}

void CLoaderDlg::Describe(const std::string& directory, const std::string& title) {
    std::string text;
    switch (CDescriptionFile::Read(directory, title, text)) {
        case CDescriptionFile::Result::kRead:
            m_description = DecodeDescription(text);
            break;
        case CDescriptionFile::Result::kEmpty:
            break;  // the box keeps what it showed
        case CDescriptionFile::Result::kNotFound:
            m_description = QString::fromLatin1(kNoDescriptionText);
            break;
    }
}

void CLoaderDlg::ArmFile(const std::string& path) {
    g_downloadPath = path;
    const std::size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? g_hexDir : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    {
        // The list shows the armed file when it holds it, and no other file as chosen.
        const QSignalBlocker blocker(m_fileList);
        int found = -1;
        if (directory == g_hexDir) {
            const QByteArray wanted = QByteArray::fromStdString(name);
            for (int row = 0; row < m_fileList->count(); ++row) {
                if (m_fileList->item(row)->data(kFileNameRole).toByteArray() == wanted) {
                    found = row;
                }
            }
        }
        if (found >= 0) {
            m_fileList->setCurrentRow(found);
        } else {
            m_fileList->clearSelection();
            m_fileList->setCurrentRow(-1);
        }
    }
    Describe(directory, CHexProblems::FileTitle(name));
    LoadControls();
    m_fileChosen = !path.empty();
    UpdateControls();
    ShowArmedFile();
}

void CLoaderDlg::ShowArmedFile() {
    m_armedLabel->SetPath(g_downloadPath);
    if (m_armedWatch->Path() != g_downloadPath) {
        m_armedWatch->Watch(g_downloadPath);
        m_changePending = false;
        m_memoryMap->ShowFile(g_downloadPath, m_destination);
        m_armedMissing = false;
        FollowArmedFile();
    }
}

void CLoaderDlg::SetDownloadOnChange(bool on) {
    const QSignalBlocker blocker(m_downloadOnChange);
    m_downloadOnChange->setChecked(on);
}

void CLoaderDlg::OnArmedFileRewritten() {
    FollowArmedFile();
    m_memoryMap->ShowFile(g_downloadPath, m_destination);
    if (!m_downloadOnChange->isChecked() || g_downloadPath.empty()) {
        return;
    }
    if (m_downloading) {
        m_changePending = true;  // once the download under way has ended
        return;
    }
    OnDownload();
}

std::string CLoaderDlg::DroppedFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) {
        return {};
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            const QFileInfo file(url.toLocalFile());
            if (file.isFile()) {
                return QFile::encodeName(file.absoluteFilePath()).toStdString();
            }
        }
    }
    return {};
}

void CLoaderDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (TakesInput() && !DroppedFile(event->mimeData()).empty()) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void CLoaderDlg::dropEvent(QDropEvent* event) {
    const std::string path = DroppedFile(event->mimeData());
    if (!TakesInput() || path.empty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    ArmFile(path);
}

bool CLoaderDlg::eventFilter(QObject* watched, QEvent* event) {
    // With the focus in the list and nothing selected yet, an arrow key selects the entry that
    // has the focus frame (the first one when none has), rather than moving past it.
    if (watched == m_fileList && event->type() == QEvent::KeyPress && m_fileList->count() > 0 &&
        m_fileList->selectedItems().isEmpty()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            const int current = m_fileList->currentRow();
            m_fileList->setCurrentRow(current >= 0 ? current : 0,
                                      QItemSelectionModel::ClearAndSelect);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CLoaderDlg::OnDblclkFileList() {
    OnDownload();
}

void CLoaderDlg::SetLinkSettings(const CLinkSettings& settings) {
    m_baudRate = settings.baudRate;
    m_portName = settings.portName;
    m_destination = settings.destination;
    ShowLinkSettings();
}

void CLoaderDlg::SetReset(const ResetChoice& reset) {
    m_reset = reset;
    ShowLinkSettings();
}

std::string CLoaderDlg::LinkLineText() const {
    return m_portName + " at " + std::to_string(m_baudRate) + " baud to " +
           CDownloadPlan::DestinationName(m_destination) + ", reset: " + m_reset.Describe();
}

void CLoaderDlg::ShowLinkSettings() {
    const QString text = QString::fromStdString(LinkLineText()).toHtmlEscaped();
    m_linkLine->setText(QStringLiteral("<a href=\"setup\">%1</a>").arg(text));
    m_linkLine->setToolTip(
        QStringLiteral("Where the next download goes; click to change it in Setup"));
}

CLinkSettings CLoaderDlg::LinkSettings() const {
    return {m_baudRate, m_portName, m_destination};
}

void CLoaderDlg::UseSerialPort(IByteLink& port) {
    m_port = &port;
    m_worker.UseLink(port);
}

void CLoaderDlg::OnDownload() {
    if (!TakesInput()) {
        return;  // a download holds the window
    }
    if (m_downloading) {
        ShowPortHeld();
        return;
    }
    // The port the monitor holds is the one the download opens.
    m_monitorPane->Leave();
    m_focusBeforeDownload = focusWidget();
    // The download takes the settings and the path as they are now, as one value of its own;
    // the HEX reader's emptying of the path comes back with its result.
    DownloadRequest request;
    request.link = LinkSettings();
    request.reset = m_reset;
    request.path = g_downloadPath;
    request.blockSize = m_blockSize;
    // Only the window's own port can be handed to the monitor after the download.
    request.keepOpen = m_monitorPane->Wants() && m_port == &m_serialPort;
    m_downloading = true;
    m_stopRequested = false;
    m_endNote->hide();
    m_running = request;
    m_changePending = false;
    UpdateControls();
    m_worker.Run(std::move(request), [this, before = g_downloadPath](DownloadResult result) {
        m_log->Append(result.record);
        OnDownloadEnded(before, std::move(result));
    });
}

void CLoaderDlg::ShowPortHeld() {
    // The port is the download's until its box is answered: a second open of the device finds
    // it held, by this program, and nothing reaches the line.
    DownloadRecord record;
    record.path = g_downloadPath;
    record.port = m_portName;
    record.baudRate = m_baudRate;
    record.destination = m_destination;
    record.started = std::chrono::system_clock::now();
    record.outcome.end = TransferEnd::kOpenFailed;
    PortProblem problem;
    problem.kind = PortProblem::Kind::kHeldByProcess;
    problem.error = EBUSY;
    problem.portName = m_running.link.portName;
    problem.devicePath = CSerialPort::DevicePath(m_running.link.portName);
    problem.holders.push_back({static_cast<int>(QCoreApplication::applicationPid()),
                               QCoreApplication::applicationName().toStdString()});
    record.outcome.devicePath = problem.devicePath;
    record.outcome.link =
        LinkStatus::Failed(LinkFailure::kOpen, EBUSY, std::make_shared<const PortProblem>(problem));
    const CWindowPortProblemText wording;
    record.messages = COutcomeTable::Describe(record.outcome, wording);
    m_log->Append(record);
    if (!record.messages.box) {
        return;
    }
    m_heldBoxShown = true;
    UpdateControls();
    const MessageSpec& box = *record.messages.box;
    const QPointer<CLoaderDlg> self(this);
    Present({WindowPrompt::Kind::kMessage, box.text, box.caption, box.icon, box.owner,
             record.messages.reason},
            [self](bool) {
                if (self == nullptr) {
                    return;
                }
                // That download's end: its bar goes, and the port's box of the download under
                // way comes back to the front, in case the window has taken its place.
                self->m_heldBoxShown = false;
                self->m_progress->hide();
                self->m_timeLeftLabel->clear();
                self->UpdateControls();
                for (const auto& [id, answer] : self->m_deferredAnswers) {
                    self->m_worker.Answer(id, answer);
                }
                self->m_deferredAnswers.clear();
                for (const QPointer<QWidget>& portBox : self->m_portBoxWindows) {
                    if (portBox != nullptr && portBox->isVisible()) {
                        portBox->raise();
                        portBox->activateWindow();
                    }
                }
            });
}

void CLoaderDlg::OnDownloadEnded(const std::string& pathBefore, DownloadResult result) {
    if (result.pathAfter != pathBefore && g_downloadPath == pathBefore) {
        g_downloadPath = result.pathAfter;
    }
    m_downloading = false;
    m_portBoxes = 0;
    m_portBoxWindows.clear();
    UpdateControls();
    ShowArmedFile();
    if (result.record.path == g_downloadPath) {
        m_memoryMap->ShowDownloadEnd(result.record.outcome);
    }
    // A program cut off says so where the bar was, until the next download starts.
    if (result.record.outcome.Succeeded() && !result.record.unsent.empty()) {
        const long long unsent = CDownloadLog::UnsentBytes(result.record);
        m_endNote->setText(
            QStringLiteral("Warning: %1 %2 not sent")
                .arg(unsent)
                .arg(unsent == 1 ? QStringLiteral("byte") : QStringLiteral("bytes")));
        m_endNote->setToolTip(
            QStringLiteral("The file holds data that a download never sends; "
                           "the log lists where"));
        m_endNote->show();
    }
    const bool keptOpen = result.keptOpen;
    if (keptOpen && !m_endPending && m_monitorPane->Wants()) {
        // The program's first bytes are on the line already: the pane takes them and the keys.
        m_monitorPane->Attend(m_serialPort, result.record.baudRate, result.record.path);
    } else {
        if (keptOpen) {
            m_serialPort.Close();  // the window ends, or the choice was turned off meanwhile
        }
        if (m_focusBeforeDownload != nullptr && m_focusBeforeDownload->isEnabled()) {
            m_focusBeforeDownload->setFocus(Qt::OtherFocusReason);
        }
    }
    emit DownloadEnded();
    if (m_endPending) {
        m_endPending = false;
        QDialog::done(m_pendingResult);
        return;
    }
    // The armed file was rewritten while this download ran: it goes once more, as it is now.
    if (m_changePending && m_downloadOnChange->isChecked() && !g_downloadPath.empty()) {
        m_changePending = false;
        OnDownload();
    }
}

bool CLoaderDlg::TakesInput() const {
    return !m_downloading || (m_portBoxes > 0 && !m_heldBoxShown);
}

void CLoaderDlg::UpdateControls() {
    const bool input = TakesInput();
    m_exitButton->setEnabled(input);
    m_fileList->setEnabled(input);
    // Download is there when there is something to send: a file armed, and there.
    m_downloadButton->setEnabled(input && m_fileChosen && !g_downloadPath.empty() &&
                                 !m_armedMissing);
    m_stopButton->setVisible(m_downloading);
    m_stopButton->setEnabled(m_downloading && !m_stopRequested);
    m_menuBar->setEnabled(input);
    m_linkLine->setEnabled(input);
    m_help->setEnabled(input);
    m_menuKey->setEnabled(input);
}

void CLoaderDlg::OnOK() {
    m_description = m_descriptionBox->GetWindowText();
    const QList<QListWidgetItem*> selected = m_fileList->selectedItems();
    m_selection = selected.isEmpty() ? QString() : selected.front()->text();
    done(Accepted);
}

void CLoaderDlg::done(int result) {
    if (m_downloading) {
        m_endPending = true;
        m_pendingResult = result;
        return;
    }
    m_monitorPane->Leave();
    QDialog::done(result);
}

void CLoaderDlg::EndUnattended() {
    m_monitorPane->Leave();
    if (m_downloading) {
        m_stopRequested = true;
        m_worker.StopUnattended();
        UpdateControls();
    }
    done(Rejected);
}

void CLoaderDlg::OnStop() {
    if (!m_downloading || m_stopRequested) {
        return;
    }
    m_stopRequested = true;
    m_worker.StopDownload();
    UpdateControls();
}

void CLoaderDlg::keyPressEvent(QKeyEvent* event) {
    // Escape stops a download under way, rather than ending the window.
    if (m_downloading && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        OnStop();
        event->accept();
        return;
    }
    if (!TakesInput()) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CLoaderDlg::OnSysCommand(unsigned id, std::int32_t /*lParam*/) {
    if ((id & kSysCommandMask) == kAboutBoxCommand) {
        CAboutDlg dlgAbout;
        dlgAbout.exec();
        return;
    }
    if ((id & kSysCommandMask) == kCloseCommand) {
        close();
    }
}

void CLoaderDlg::contextMenuEvent(QContextMenuEvent* event) {
    if (m_systemMenu != nullptr && TakesInput()) {
        m_systemMenu->exec(event->globalPos());
    }
}

void CLoaderDlg::MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                            MessageOwner owner, const std::string& details) {
    Present({WindowPrompt::Kind::kMessage, text, caption, icon, owner, details}, [](bool) {});
}

QWidget* CLoaderDlg::Present(WindowPrompt prompt, PromptReply reply) {
    if (prompt.caption.empty()) {
        prompt.caption = QCoreApplication::applicationName().toStdString();
    }
    if (prompt.owner == MessageOwner::kNone) {
        return m_presenter(nullptr, prompt, std::move(reply));
    }
    // The keyboard comes back to the window once its box is answered, also where no window
    // manager hands it back.
    const QPointer<CLoaderDlg> self(this);
    return m_presenter(this, prompt, [self, reply = std::move(reply)](bool answer) {
        if (self != nullptr && self->isVisible()) {
            self->activateWindow();
        }
        reply(answer);
    });
}

void CLoaderDlg::OnPrompt(int id, const WindowPrompt& prompt) {
    // The box comes while the bar shows where the download has got to.
    m_progress->setValue(m_worker.Position());
    // A box of the port's own has no owner: the window takes input again while it is shown.
    const bool ownerless = prompt.owner == MessageOwner::kNone && m_downloading;
    if (ownerless) {
        ++m_portBoxes;
        UpdateControls();
    }
    const QPointer<CLoaderDlg> self(this);
    QWidget* box = Present(prompt, [self, id, ownerless](bool answer) {
        if (self == nullptr) {
            return;
        }
        if (ownerless && self->m_portBoxes > 0) {
            --self->m_portBoxes;
            self->UpdateControls();
        }
        if (self->m_heldBoxShown) {
            // The download under way goes on once the Download that found its port held has
            // ended.
            self->m_deferredAnswers.emplace_back(id, answer);
            return;
        }
        self->m_worker.Answer(id, answer);
    });
    if (ownerless && box != nullptr) {
        m_portBoxWindows.emplace_back(box);
    }
}
