#include "ui/loader_dlg.h"

#include <strings.h>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStringDecoder>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/loader_app.h"
#include "download/download_sequence.h"
#include "download/protocol.h"
#include "ui/about_dlg.h"
#include "ui/app_resources.h"
#include "ui/data_exchange.h"
#include "ui/description_file.h"
#include "ui/resource.h"

CLoaderDlg* g_pMainDlg = nullptr;
std::string g_hexDir;
std::string g_downloadPath;

namespace {

const DialogTemplate kLoaderTemplate{
    IDD_LOADER_DIALOG,
    "Z417 Loader",
    285,
    161,
    {
        {IDOK, ControlKind::kDefPushButton, "Exit", 228, 131, 50, 14, kStyleTabStop},
        {IDC_FILELIST, ControlKind::kListBox, "", 7, 7, 105, 107, kStyleTabStop},
        {IDC_DOWNLOAD, ControlKind::kPushButton, "Download", 7, 131, 50, 14,
         kStyleTabStop | kStyleDisabled},
        {IDC_DESCRIPTION, ControlKind::kEdit, "", 117, 7, 161, 107, 0},
        {IDC_STATIC, ControlKind::kStaticBitmap, "", 98, 117, 84, 37, 0},
        {IDC_PROGRESS, ControlKind::kProgress, "Progress2", 7, 119, 50, 8, kStyleHidden},
    },
};

constexpr const char* kAboutMenuText = "&About loader...";  // string IDS_ABOUTBOX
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
    : CDialog(kLoaderTemplate, parent),
      m_icon(AppIcon()),
      m_boxPresenter(ShowMessageBox),
      m_port(&m_serialPort) {
    SetMenu(CreateMenu());
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] { OnCommand(ID_HELP); });
}

CLoaderDlg::~CLoaderDlg() = default;

QMenuBar* CLoaderDlg::CreateMenu() {
    auto* menuBar = new QMenuBar(this);
    auto addCommand = [this](auto* menu, const char* text, unsigned id) {
        QAction* action = menu->addAction(QString::fromLatin1(text));
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    QMenu* file = menuBar->addMenu(QStringLiteral("File"));
    addCommand(file, "open", ID_FILE_OPEN);
    addCommand(file, "exit", ID_FILE_EXIT);
    addCommand(menuBar, "Setup", ID_SETUP);
    QMenu* help = menuBar->addMenu(QStringLiteral("Help"));
    addCommand(help, "About", ID_HELP_ABOUT);
    return menuBar;
}

void CLoaderDlg::DoDataExchange(CDataExchange& dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_DOWNLOAD, m_downloadButton);
    DDX_Control(dx, IDC_PROGRESS, m_progress);
    DDX_Control(dx, IDC_FILELIST, m_fileList);
    DDX_Text(dx, IDC_DESCRIPTION, m_description);
    DDX_LBString(dx, IDC_FILELIST, m_selection);
}

bool CLoaderDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    // The window's own menu; the desktop's window menu is not the program's to extend.
    m_systemMenu = new QMenu(this);
    QAction* closeAction = m_systemMenu->addAction(QStringLiteral("&Close"));
    connect(closeAction, &QAction::triggered, this, [this] { OnSysCommand(SC_CLOSE, 0); });
    const QString aboutText = QString::fromLatin1(kAboutMenuText);
    if (!aboutText.isEmpty()) {
        m_systemMenu->addSeparator();
        QAction* about = m_systemMenu->addAction(aboutText);
        connect(about, &QAction::triggered, this, [this] { OnSysCommand(IDM_ABOUTBOX, 0); });
    }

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
        MessageBox(kNoHexFileText, kErrorCaption, MessageIcon::kWarning, MessageOwner::kMainWindow);
        std::fflush(stdout);
        std::exit(1);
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
    UpdateData(false);

    m_progress->setRange(0, kProgressTop);
    m_blockSize = kBlockSize;

    connect(m_fileList, &QListWidget::currentRowChanged, this, [this] { OnSelchangeFileList(); });
    connect(m_fileList, &QListWidget::itemDoubleClicked, this, [this] { OnDblclkFileList(); });
    connect(m_downloadButton, &QPushButton::clicked, this, [this] { OnDownload(); });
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
    QListWidgetItem* item = m_fileList->currentItem();
    if (item == nullptr) {
        return;
    }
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
    UpdateData(false);
    m_downloadButton->setEnabled(!g_downloadPath.empty());
    // The real name, whatever the case of its extension.
    g_downloadPath = g_hexDir + fileName;
}

void CLoaderDlg::OnDblclkFileList() {
    OnDownload();
}

void CLoaderDlg::OnDownload() {
    ++m_downloadDepth;
    CDownloadSequence sequence(*m_port, m_image, *this);
    sequence.OnDownload(m_portName, m_baudRate, m_destination, g_downloadPath, m_blockSize);
    --m_downloadDepth;
    if (m_downloadDepth == 0 && m_endPending) {
        m_endPending = false;
        QDialog::done(m_pendingResult);
    }
}

void CLoaderDlg::OnOK() {
    CDialog::OnOK();
}

void CLoaderDlg::done(int result) {
    if (m_downloadDepth > 0) {
        m_endPending = true;
        m_pendingResult = result;
        return;
    }
    CDialog::done(result);
}

void CLoaderDlg::OnSysCommand(unsigned id, std::int32_t /*lParam*/) {
    if ((id & kSysCommandMask) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
        return;
    }
    if ((id & kSysCommandMask) == SC_CLOSE) {
        close();
    }
}

void CLoaderDlg::OnCommand(unsigned id) {
    theApp.OnCmdMsg(id);
}

void CLoaderDlg::contextMenuEvent(QContextMenuEvent* event) {
    if (m_systemMenu != nullptr) {
        m_systemMenu->exec(event->globalPos());
    }
}

void CLoaderDlg::MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                            MessageOwner owner) {
    const std::string shownCaption =
        caption.empty() ? QCoreApplication::applicationName().toStdString() : caption;
    m_progress->setValue(m_progressPos);  // the box comes while the bar is still shown
    m_boxPresenter(owner == MessageOwner::kMainWindow ? this : nullptr, text, shownCaption, icon);
}

void CLoaderDlg::ShowProgress() {
    m_progress->show();
}

void CLoaderDlg::SetProgressPos(int position) {
    // The bar formats its percentage text at every change of value, which the scan's 8192 steps
    // would pay for each time; it takes the position when it is painted, shown in a box's
    // background, or hidden.
    m_progressPos = position;
}

void CLoaderDlg::Refresh() {
    UpdateData(false);
    // Paint, but take no input: the bar moves and the desktop sees a live window, while the
    // download keeps the window to itself. The scan refreshes at every address, so the events
    // are looked at only every few milliseconds.
    if (!m_paintClock.isValid() || m_paintClock.elapsed() >= kPaintIntervalMs) {
        m_progress->setValue(m_progressPos);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        m_paintClock.start();
    }
}

void CLoaderDlg::HideProgress() {
    m_progress->setValue(m_progressPos);
    m_progress->hide();
}

void CLoaderDlg::WriteOutput(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Whole lines reach a redirected output at once; a file of a million bad lines is not
    // flushed three times a line.
    if (!text.empty() && text.back() == '\n') {
        std::fflush(stdout);
    }
}
