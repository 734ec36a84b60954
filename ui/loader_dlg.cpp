#include "ui/loader_dlg.h"

#include <strings.h>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStringDecoder>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "session/download_sequence.h"
#include "download/protocol.h"
#include "ui/about_dlg.h"
#include "ui/app_resources.h"
#include "ui/description_file.h"
#include "ui/dialog_units.h"
#include "ui/edit_box.h"

CLoaderDlg* g_pMainDlg = nullptr;
std::string g_hexDir;
std::string g_downloadPath;

namespace {

constexpr int kWidth = 285;  // dialog units
constexpr int kHeight = 161;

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

// The user's input, which a running download keeps from the window.
bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
    }
}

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
      m_icon(AppIcon()),
      m_boxPresenter(
          [](QWidget* owner, const std::string& text, const std::string& caption, MessageIcon icon,
             const std::string& details) { ShowMessageBox(owner, text, caption, icon, details); }),
      m_port(&m_serialPort) {
    setWindowTitle(QStringLiteral("Z417 Loader"));
    m_exitButton->setObjectName(QStringLiteral("exitButton"));
    m_fileList->setObjectName(QStringLiteral("fileList"));
    m_downloadButton->setObjectName(QStringLiteral("downloadButton"));
    m_descriptionBox->setObjectName(QStringLiteral("descriptionBox"));
    m_progress->setObjectName(QStringLiteral("progress"));

    QMenuBar* menuBar = CreateMenuBar();
    const CDialogUnits du(font());
    const int clientTop = menuBar->sizeHint().height();
    menuBar->setGeometry(0, 0, du.X(kWidth), clientTop);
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
    setFixedSize(du.X(kWidth), du.Y(kHeight) + clientTop);

    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, &CLoaderDlg::HelpRequested);
    connect(m_exitButton, &QPushButton::clicked, this, &CLoaderDlg::OnOK);
    // Only an entry becoming selected is a selection change: the list making its first entry
    // current when it takes the focus is not.
    connect(m_fileList, &QListWidget::itemSelectionChanged, this, &CLoaderDlg::OnSelchangeFileList);
    connect(m_fileList, &QListWidget::itemDoubleClicked, this, &CLoaderDlg::OnDblclkFileList);
    connect(m_downloadButton, &QPushButton::clicked, this, &CLoaderDlg::OnDownload);
}

CLoaderDlg::~CLoaderDlg() {
    if (m_downloadDepth > 0) {
        qApp->removeEventFilter(this);
    }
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
        MessageBox(kNoHexFileText, kErrorCaption, MessageIcon::kWarning, MessageOwner::kMainWindow);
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
    m_downloadButton->setEnabled(!g_downloadPath.empty());
    // The real name, whatever the case of its extension.
    g_downloadPath = g_hexDir + fileName;
}

void CLoaderDlg::OnDblclkFileList() {
    OnDownload();
}

void CLoaderDlg::OnDownload() {
    if (m_downloadDepth++ == 0) {
        qApp->installEventFilter(this);
    }
    // The one call into the download engine, with the window as its user interface.
    CDownloadSequence sequence(*m_port, m_image, *this);
    sequence.OnDownload(m_portName, m_baudRate, m_destination, g_downloadPath, m_blockSize);
    if (m_downloadDepth == 1) {
        // Input that arrived since the last refresh is dropped too, not handled afterwards.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        qApp->removeEventFilter(this);
    }
    --m_downloadDepth;
    if (m_downloadDepth == 0 && m_endPending) {
        m_endPending = false;
        QDialog::done(m_pendingResult);
    }
}

void CLoaderDlg::OnOK() {
    m_description = m_descriptionBox->GetWindowText();
    const QList<QListWidgetItem*> selected = m_fileList->selectedItems();
    m_selection = selected.isEmpty() ? QString() : selected.front()->text();
    done(Accepted);
}

void CLoaderDlg::done(int result) {
    if (m_downloadDepth > 0) {
        m_endPending = true;
        m_pendingResult = result;
        return;
    }
    QDialog::done(result);
}

bool CLoaderDlg::IsDroppedInput(QObject* watched, const QEvent* event) const {
    if (m_downloadDepth == 0 || m_ownerlessBoxes > 0 || !IsUserInput(event->type())) {
        return false;
    }
    // Input meant for this window or anything inside it; boxes are windows of their own.
    for (QObject* object = watched; object != nullptr; object = object->parent()) {
        if (auto* widget = qobject_cast<QWidget*>(object)) {
            return widget->window() == this;
        }
    }
    return false;
}

bool CLoaderDlg::eventFilter(QObject* watched, QEvent* event) {
    if (IsDroppedInput(watched, event)) {
        event->accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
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
    if (m_systemMenu != nullptr) {
        m_systemMenu->exec(event->globalPos());
    }
}

void CLoaderDlg::MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                            MessageOwner owner) {
    MessageBox(text, caption, icon, owner, {});
}

void CLoaderDlg::MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                            MessageOwner owner, const std::string& details) {
    const std::string shownCaption =
        caption.empty() ? QCoreApplication::applicationName().toStdString() : caption;
    m_progress->setValue(m_progressPos);  // the box comes while the bar is still shown
    // A box without an owner leaves the window taking input, also during a download.
    const bool ownerless = owner == MessageOwner::kNone;
    m_ownerlessBoxes += ownerless ? 1 : 0;
    m_boxPresenter(ownerless ? nullptr : this, text, shownCaption, icon, details);
    m_ownerlessBoxes -= ownerless ? 1 : 0;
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
    LoadControls();
    // Paint, and drop the user's input (the event filter): the bar moves and the desktop sees a
    // live window, while the download keeps the window to itself. The scan refreshes at every
    // address, so the events are looked at only every few milliseconds.
    if (!m_paintClock.isValid() || m_paintClock.elapsed() >= kPaintIntervalMs) {
        m_progress->setValue(m_progressPos);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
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

bool CLoaderDlg::AskYesNo(const std::string& text, const std::string& caption) {
    m_progress->setValue(m_progressPos);  // the question comes while the bar is still shown
    return m_questionPresenter(this, text, caption);
}
