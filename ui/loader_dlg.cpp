#include "ui/loader_dlg.h"

#include <strings.h>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStringDecoder>
#include <filesystem>
#include <memory>
#include <vector>

#include "download/protocol.h"
#include "session/download_sequence.h"
#include "ui/about_dlg.h"
#include "ui/app_resources.h"
#include "ui/description_file.h"
#include "ui/dialog_units.h"
#include "ui/edit_box.h"
#include "ui/monitor_pane.h"
#include "ui/window_port_problem_text.h"
#include "ui/worker_user_interface.h"

CLoaderDlg* g_pMainDlg = nullptr;
std::string g_hexDir;
std::string g_downloadPath;

namespace {

constexpr int kWidth = 285;  // dialog units
constexpr int kHeight = 161;
// The monitor pane below the controls of the window's template, just under the logo (the lowest
// of them, 117 + 37); the window grows around it, with the template's margin of 7 below.
constexpr int kMonitorTop = kHeight - 6;
constexpr int kMonitorHeight = 120;
constexpr int kGrownHeight = kMonitorTop + kMonitorHeight + 7;

constexpr const char* kAboutMenuText = "&About loader...";
constexpr const char* kNoHexFileText = "No Hexfile found. Must quit";
constexpr const char* kErrorCaption = "Error";
constexpr const char* kNoDescriptionText = "No description found.";
constexpr const char* kIntroText1 =
    "This is a download tool for micro controller Z417 from Quarvel. This software ";
constexpr const char* kIntroText2 = "comes without any warranty.\r\n\r\n\r\n";
constexpr const char* kIntroText3 =
    "Please select file to download from the list box on the left and press download button.";
constexpr const char* kHexExtension = ".hex";
constexpr std::size_t kHexExtensionLength = 4;
constexpr int kFileNameRole = Qt::UserRole;

// "*.hex" without regard to case; names starting with a dot are hidden files, as a shell's
// pattern leaves them out.
bool IsHexFileName(const std::string& name) {
    return name.size() > kHexExtensionLength && name.front() != '.' &&
           ::strcasecmp(name.c_str() + name.size() - kHexExtensionLength, kHexExtension) == 0;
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
      m_exitButton(new QPushButton(QStringLiteral("Exit"), this)),
      m_fileList(new QListWidget(this)),
      m_downloadButton(new QPushButton(QStringLiteral("Download"), this)),
      m_descriptionBox(new CEditBox(this)),
      m_progress(new QProgressBar(this)),
      m_monitorPane(new CMonitorPane(this)),
      m_icon(AppIcon()),
      m_port(&m_serialPort) {
    setWindowTitle(QStringLiteral("Z417 Loader"));
    m_exitButton->setObjectName(QStringLiteral("exitButton"));
    m_fileList->setObjectName(QStringLiteral("fileList"));
    m_downloadButton->setObjectName(QStringLiteral("downloadButton"));
    m_descriptionBox->setObjectName(QStringLiteral("descriptionBox"));
    m_progress->setObjectName(QStringLiteral("progress"));

    m_menuBar = CreateMenuBar();
    const CDialogUnits du(font());
    const int clientTop = m_menuBar->sizeHint().height();
    m_menuBar->setGeometry(0, 0, du.X(kWidth), clientTop);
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

    place(m_descriptionBox, 117, 7, 161, 107);
    m_descriptionBox->setFocusPolicy(Qt::ClickFocus);

    auto* logo = new QLabel(this);
    place(logo, 98, 117, 84, 37);
    logo->setPixmap(LogoBitmap());
    logo->setAlignment(Qt::AlignCenter);
    logo->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    logo->setLineWidth(1);

    place(m_progress, 7, 119, 50, 8);
    m_progress->setTextVisible(false);
    m_progress->hide();

    // The tab stops in the window's order: Exit, the list, Download.
    for (QPushButton* button : {m_exitButton, m_downloadButton}) {
        button->setFocusPolicy(Qt::StrongFocus);
    }
    m_fileList->setFocusPolicy(Qt::StrongFocus);
    setTabOrder(m_exitButton, m_fileList);
    setTabOrder(m_fileList, m_downloadButton);
    place(m_monitorPane, 7, kMonitorTop, kWidth - 14, kMonitorHeight);
    setFixedSize(du.X(kWidth), du.Y(kGrownHeight) + clientTop);

    m_help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(m_help, &QShortcut::activated, this, &CLoaderDlg::HelpRequested);
    connect(m_exitButton, &QPushButton::clicked, this, &CLoaderDlg::OnOK);
    // Only an entry becoming selected is a selection change: the list making its first entry
    // current when it takes the focus is not.
    connect(m_fileList, &QListWidget::itemSelectionChanged, this, &CLoaderDlg::OnSelchangeFileList);
    connect(m_fileList, &QListWidget::itemDoubleClicked, this, &CLoaderDlg::OnDblclkFileList);
    connect(m_downloadButton, &QPushButton::clicked, this, &CLoaderDlg::OnDownload);

    // What the download thread reports, in the order it reported it.
    connect(&m_worker, &CDownloadWorker::ProgressShown, this, [this] { m_progress->show(); });
    connect(&m_worker, &CDownloadWorker::ProgressMoved, this, [this](int position) {
        m_progress->setValue(position);
        LoadControls();
    });
    connect(&m_worker, &CDownloadWorker::ProgressHidden, this, [this] {
        m_progress->setValue(m_worker.Position());
        m_progress->hide();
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
    QMenu* file = menuBar->addMenu(QStringLiteral("File"));
    addCommand(file, "open", &CLoaderDlg::OpenRequested);
    addCommand(file, "exit", &CLoaderDlg::ExitRequested);
    addCommand(menuBar, "Setup", &CLoaderDlg::SetupRequested);
    QMenu* help = menuBar->addMenu(QStringLiteral("Help"));
    addCommand(help, "About", &CLoaderDlg::AboutRequested);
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

    std::error_code error;
    const std::filesystem::path directory = std::filesystem::current_path(error);
    std::vector<std::string> matches;
    if (!error) {
        std::filesystem::directory_iterator entries(directory, error);
        for (; !error && entries != std::filesystem::directory_iterator();
             entries.increment(error)) {
            std::error_code typeError;
            const std::string name = entries->path().filename().string();
            if (IsHexFileName(name) && entries->is_regular_file(typeError)) {
                matches.push_back(name);
            }
        }
    }
    if (matches.empty()) {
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
    for (const std::string& name : matches) {
        AddString(name);
    }

    g_hexDir = directory.string();
    if (g_hexDir.empty() || g_hexDir.back() != '/') {
        g_hexDir += '/';
    }

    m_description = QString::fromLatin1(kIntroText1);
    m_description += QString::fromLatin1(kIntroText2);
    m_description += QString::fromLatin1(kIntroText3);
    LoadControls();

    m_progress->setRange(0, kProgressTop);
    m_blockSize = kBlockSize;
    m_exitButton->setFocus(Qt::OtherFocusReason);
    return true;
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

    std::string text;
    switch (CDescriptionFile::Read(g_hexDir, title, text)) {
        case CDescriptionFile::Result::kRead:
            m_description = DecodeDescription(text);
            break;
        case CDescriptionFile::Result::kEmpty:
            break;  // the box keeps what it showed
        case CDescriptionFile::Result::kNotFound:
            m_description = QString::fromLatin1(kNoDescriptionText);
            break;
    }
    LoadControls();
    m_fileChosen = !g_downloadPath.empty();
    UpdateControls();
    // The real name, whatever the case of its extension.
    g_downloadPath = g_hexDir + fileName;
}

void CLoaderDlg::OnDblclkFileList() {
    OnDownload();
}

void CLoaderDlg::OnDownload() {
    if (!TakesInput()) {
        return;  // a download holds the window
    }
    if (m_runs.empty()) {
        // The port the monitor holds is the one the download opens.
        m_monitorPane->Leave();
        m_focusBeforeDownload = focusWidget();
    }
    // Only the window's own port can be handed to the monitor after the download.
    const bool keepOpen = m_runs.empty() && m_monitorPane->Wants() && m_port == &m_serialPort;
    m_runs.emplace_back();
    UpdateControls();
    // The download takes the settings and the path as they are now; the HEX reader's emptying
    // of the path comes back when it has ended.
    auto path = std::make_shared<std::string>(g_downloadPath);
    auto keptOpen = std::make_shared<bool>(false);
    m_worker.Run(
        [this, port = m_port, path, keptOpen, keepOpen, portName = m_portName,
         baudRate = m_baudRate, destination = m_destination, blockSize = m_blockSize,
         reset = m_reset] {
            CWorkerUserInterface ui(m_worker);
            const CWindowPortProblemText wording;
            CDownloadSequence sequence(*port, m_image, ui, wording);
            *keptOpen = sequence
                            .OnDownload(portName, baudRate, destination, *path, blockSize, reset,
                                        keepOpen)
                            .Succeeded() &&
                        keepOpen;
        },
        [this, path, keptOpen, before = g_downloadPath, baudRate = m_baudRate] {
            OnDownloadEnded(before, *path, *keptOpen, baudRate);
        });
}

void CLoaderDlg::OnDownloadEnded(const std::string& pathBefore, const std::string& pathAfter,
                                 bool keptOpen, std::int32_t baudRate) {
    if (pathAfter != pathBefore && g_downloadPath == pathBefore) {
        g_downloadPath = pathAfter;
    }
    m_runs.pop_back();
    UpdateControls();
    if (!m_runs.empty()) {
        // The download that goes on waits for its port's box: the box comes back to the front,
        // in case the window that ended has taken its place.
        for (const QPointer<QWidget>& box : m_runs.back().portBoxWindows) {
            if (box != nullptr && box->isVisible()) {
                box->raise();
                box->activateWindow();
            }
        }
        return;
    }
    if (keptOpen && !m_endPending && m_monitorPane->Wants()) {
        // The program's first bytes are on the line already: the pane takes them and the keys.
        m_monitorPane->Attend(m_serialPort, baudRate);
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
    }
}

bool CLoaderDlg::TakesInput() const {
    return m_runs.empty() || m_runs.back().portBoxes > 0;
}

void CLoaderDlg::UpdateControls() {
    const bool input = TakesInput();
    m_exitButton->setEnabled(input);
    m_fileList->setEnabled(input);
    m_downloadButton->setEnabled(input && m_fileChosen);
    m_menuBar->setEnabled(input);
    m_help->setEnabled(input);
}

void CLoaderDlg::OnOK() {
    m_description = m_descriptionBox->GetWindowText();
    const QList<QListWidgetItem*> selected = m_fileList->selectedItems();
    m_selection = selected.isEmpty() ? QString() : selected.front()->text();
    done(Accepted);
}

void CLoaderDlg::done(int result) {
    if (!m_runs.empty()) {
        m_endPending = true;
        m_pendingResult = result;
        return;
    }
    m_monitorPane->Leave();
    QDialog::done(result);
}

void CLoaderDlg::keyPressEvent(QKeyEvent* event) {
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
    return m_presenter(prompt.owner == MessageOwner::kNone ? nullptr : this, prompt,
                       std::move(reply));
}

void CLoaderDlg::OnPrompt(int id, const WindowPrompt& prompt) {
    // The box comes while the bar shows where the download has got to.
    m_progress->setValue(m_worker.Position());
    // A box of the port's own has no owner: the window takes input again while it is shown.
    const bool ownerless = prompt.owner == MessageOwner::kNone && !m_runs.empty();
    const std::size_t run = m_runs.size() - 1;
    if (ownerless) {
        ++m_runs[run].portBoxes;
        UpdateControls();
    }
    const QPointer<CLoaderDlg> self(this);
    QWidget* box = Present(prompt, [self, id, ownerless, run](bool answer) {
        if (self == nullptr) {
            return;
        }
        if (ownerless && run < self->m_runs.size()) {
            --self->m_runs[run].portBoxes;
            self->UpdateControls();
        }
        self->m_worker.Answer(id, answer);
    });
    if (ownerless && box != nullptr && run < m_runs.size()) {
        m_runs[run].portBoxWindows.emplace_back(box);
    }
}
