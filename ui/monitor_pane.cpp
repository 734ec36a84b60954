#include "ui/monitor_pane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QVBoxLayout>

#include "serial/serial_port.h"
#include "ui/message_box.h"
#include "ui/monitor_pane_send_line.h"
#include "ui/monitor_view.h"
#include "ui/monitor_worker.h"

namespace {

constexpr const char* kNotWatching = "Not watching: the port is closed.";
constexpr const char* kSaveCaption = "Save the monitor's text";

using LineEnding = CMonitorPaneSettings::LineEnding;

// The line endings as the send line's box offers them, in the profile's order.
constexpr const char* kEndingNames[] = {"No line ending", "LF", "CR", "CR LF"};

}  // namespace

CMonitorPane::CMonitorPane(QWidget* parent)
    : QWidget(parent),
      m_watch(new QCheckBox(QStringLiteral("&Watch the program after download"), this)),
      m_rate(new QComboBox(this)),
      m_timestamps(new QCheckBox(QStringLiteral("Ti&mestamps"), this)),
      m_autoscroll(new QCheckBox(QStringLiteral("&Autoscroll"), this)),
      m_sendLine(new CMonitorPaneSendLine(this)),
      m_lineEnding(new QComboBox(this)),
      m_send(new QPushButton(QStringLiteral("Se&nd"), this)),
      m_save(new QPushButton(QStringLiteral("Sa&ve..."), this)),
      m_clear(new QPushButton(QStringLiteral("C&lear"), this)),
      m_status(new QLabel(QString::fromLatin1(kNotWatching), this)),
      m_view(new CMonitorView(this)),
      m_worker(new CMonitorWorker(this)) {
    setObjectName(QStringLiteral("monitorPane"));
    m_watch->setObjectName(QStringLiteral("monitorWatch"));
    m_rate->setObjectName(QStringLiteral("monitorRate"));
    m_timestamps->setObjectName(QStringLiteral("monitorTimestamps"));
    m_autoscroll->setObjectName(QStringLiteral("monitorAutoscroll"));
    m_sendLine->setObjectName(QStringLiteral("monitorSendLine"));
    m_lineEnding->setObjectName(QStringLiteral("monitorLineEnding"));
    m_send->setObjectName(QStringLiteral("monitorSend"));
    m_save->setObjectName(QStringLiteral("monitorSave"));
    m_clear->setObjectName(QStringLiteral("monitorClear"));
    m_status->setObjectName(QStringLiteral("monitorStatus"));
    m_view->setObjectName(QStringLiteral("monitorView"));

    m_rate->addItem(QStringLiteral("download's"), CMonitorPaneSettings::kDownloadRate);
    for (const std::int32_t rate : kRates) {
        m_rate->addItem(QString::number(rate), rate);
    }
    for (const char* name : kEndingNames) {
        m_lineEnding->addItem(QString::fromLatin1(name));
    }
    m_lineEnding->setToolTip(QStringLiteral("What the send line puts after its text"));
    m_sendLine->setPlaceholderText(QStringLiteral("Text to send"));
    m_autoscroll->setToolTip(QStringLiteral("Untick to stop the text scrolling while you read"));
    for (QPushButton* button : {m_send, m_save, m_clear}) {
        button->setAutoDefault(false);
    }
    // A long ending (what arrived last, the system's reason) must not push the buttons aside:
    // the line shows what fits, and its tool tip all of it.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Arrange();
    Connect();
    SetSettings(CMonitorPaneSettings{});  // the defaults until the profile's are known
    UpdateSending();
}

void CMonitorPane::Arrange() {
    auto* rateLabel = new QLabel(QStringLiteral("Ra&te:"), this);
    rateLabel->setBuddy(m_rate);
    auto* baudLabel = new QLabel(QStringLiteral("baud"), this);
    // The choice and the rate, then how the text is shown, above the text; the send line, what
    // the monitor does and the buttons below it.
    auto* controls = new QHBoxLayout;
    controls->addWidget(m_watch);
    controls->addStretch();
    controls->addWidget(rateLabel);
    controls->addWidget(m_rate);
    controls->addWidget(baudLabel);
    auto* showing = new QHBoxLayout;
    showing->addWidget(m_timestamps);
    showing->addWidget(m_autoscroll);
    showing->addStretch();
    auto* sending = new QHBoxLayout;
    sending->addWidget(m_sendLine, 1);
    sending->addWidget(m_lineEnding);
    sending->addWidget(m_send);
    auto* below = new QHBoxLayout;
    below->addWidget(m_status, 1);
    below->addWidget(m_save);
    below->addWidget(m_clear);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(controls);
    layout->addLayout(showing);
    layout->addWidget(m_view, 1);
    layout->addLayout(sending);
    layout->addLayout(below);
    // Tab goes through the pane from top to bottom: from the text to the send line and on.
    QWidget* order[] = {m_autoscroll, m_view, m_sendLine, m_lineEnding, m_send, m_save, m_clear};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
}

void CMonitorPane::Connect() {
    connect(m_watch, &QCheckBox::toggled, this, &CMonitorPane::OnWatchToggled);
    connect(m_rate, &QComboBox::activated, this, &CMonitorPane::OnRateChosen);
    connect(m_timestamps, &QCheckBox::toggled, this, [this](bool on) {
        m_view->SetTimestamps(on);
        emit SettingsChanged();
    });
    connect(m_autoscroll, &QCheckBox::toggled, this, [this](bool on) {
        m_view->SetAutoscroll(on);
        emit SettingsChanged();
    });
    connect(m_lineEnding, &QComboBox::activated, this, [this] { emit SettingsChanged(); });
    connect(m_sendLine, &CMonitorPaneSendLine::SendRequested, this, &CMonitorPane::OnSend);
    connect(m_send, &QPushButton::clicked, this, &CMonitorPane::OnSend);
    connect(m_save, &QPushButton::clicked, this, &CMonitorPane::OnSave);
    connect(m_clear, &QPushButton::clicked, m_view, &CMonitorView::ClearScreen);
    connect(m_view, &CMonitorView::Typed, m_worker, &CMonitorWorker::Send);
    connect(m_worker, &CMonitorWorker::Shown, m_view, &CMonitorView::Show);
    connect(m_worker, &CMonitorWorker::Started, this,
            [this](const QString& device, std::int32_t rate) {
                m_status->setText(QStringLiteral("Watching %1 at %2 baud.").arg(device).arg(rate));
                UpdateSending();
            });
    connect(m_worker, &CMonitorWorker::RateChanged, this, [this](std::int32_t rate) {
        QString text = m_status->text();
        text.replace(QRegularExpression(QStringLiteral("at [0-9]+ baud")),
                     QStringLiteral("at %1 baud").arg(rate));
        m_status->setText(text);
    });
    connect(m_worker, &CMonitorWorker::Ended, this, [this](const QString& why) {
        m_status->setText(why.isEmpty() ? QString::fromLatin1(kNotWatching)
                                        : QStringLiteral("The monitor ended: %1.").arg(why));
        m_status->setToolTip(m_status->text());
        UpdateSending();
    });
}

CMonitorPane::~CMonitorPane() {
    Leave();
}

CMonitorPaneSettings CMonitorPane::Settings() const {
    CMonitorPaneSettings settings;
    settings.monitor = m_watch->isChecked();
    settings.monitorBaud = m_rate->currentData().toInt();
    settings.lineEnding = static_cast<LineEnding>(m_lineEnding->currentIndex());
    settings.timestamps = m_timestamps->isChecked();
    settings.autoscroll = m_autoscroll->isChecked();
    return settings;
}

void CMonitorPane::SetSettings(const CMonitorPaneSettings& settings) {
    const QSignalBlocker blockWatch(m_watch);
    const QSignalBlocker blockTimestamps(m_timestamps);
    const QSignalBlocker blockAutoscroll(m_autoscroll);
    m_watch->setChecked(settings.monitor);
    ShowRate(settings.monitorBaud);
    m_lineEnding->setCurrentIndex(static_cast<int>(settings.lineEnding));
    m_timestamps->setChecked(settings.timestamps);
    m_view->SetTimestamps(settings.timestamps);
    m_autoscroll->setChecked(settings.autoscroll);
    m_view->SetAutoscroll(settings.autoscroll);
}

void CMonitorPane::ShowRate(std::int32_t monitorBaud) {
    int index = m_rate->findData(monitorBaud);
    if (index < 0) {
        // A rate written into the profile by hand is kept and offered as it is.
        m_rate->addItem(QString::number(monitorBaud), monitorBaud);
        index = m_rate->count() - 1;
    }
    m_rate->setCurrentIndex(index);
}

bool CMonitorPane::Wants() const {
    return m_watch->isChecked();
}

bool CMonitorPane::Watching() const {
    return m_worker->Watching();
}

void CMonitorPane::Attend(CSerialPort& port, std::int32_t downloadBaud,
                          const std::string& downloaded) {
    m_downloadBaud = downloadBaud;
    // Where this download's program begins in the text, before the program's first byte.
    const std::string name =
        downloaded.empty()
            ? std::string("the program")
            : QFileInfo(QString::fromLocal8Bit(downloaded.c_str())).fileName().toStdString();
    // With timestamps on, the view puts the time before the marker as before every line.
    const std::string time =
        m_view->Timestamps()
            ? std::string()
            : QTime::currentTime().toString(QStringLiteral("hh:mm:ss ")).toStdString();
    m_view->Mark("--- " + time + "downloaded " + name + " at " + std::to_string(downloadBaud) +
                 " baud ---");
    m_worker->Attend(port, downloadBaud, Settings().RateAfter(downloadBaud));
    UpdateSending();
    m_view->setFocus(Qt::OtherFocusReason);
}

void CMonitorPane::Leave() {
    m_worker->Leave();
    UpdateSending();
}

void CMonitorPane::UpdateSending() {
    m_send->setEnabled(m_worker->Watching());
}

void CMonitorPane::OnSend() {
    if (!Watching()) {
        return;  // the text stays for when the pane watches again
    }
    const LineEnding ending = static_cast<LineEnding>(m_lineEnding->currentIndex());
    m_worker->Send(
        CMonitorPaneSendLine::Bytes(m_sendLine->text(), CMonitorPaneSettings::EndingBytes(ending)));
    m_sendLine->clear();
}

void CMonitorPane::OnWatchToggled(bool on) {
    if (!on) {
        Leave();  // turned off: the port goes back at once
    }
    emit SettingsChanged();
}

void CMonitorPane::OnRateChosen() {
    if (Watching()) {
        m_worker->ChangeRate(Settings().RateAfter(m_downloadBaud));
    }
    emit SettingsChanged();
}

bool CMonitorPane::SaveText(const QString& path, QString& why) {
    m_view->Flush();
    QString text = m_view->toPlainText();
    if (!text.isEmpty() && !text.endsWith(QChar::LineFeed)) {
        text += QChar::LineFeed;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toLatin1()) < 0 || !file.commit()) {
        why = file.errorString();
        return false;
    }
    return true;
}

void CMonitorPane::OnSave() {
    if (m_saveDialog != nullptr) {
        m_saveDialog->raise();
        m_saveDialog->activateWindow();
        return;
    }
    // Window-modal and shown without a loop of its own: the board's text keeps coming meanwhile.
    m_saveDialog = new QFileDialog(window(), QString::fromLatin1(kSaveCaption),
                                   QDir::current().filePath(QStringLiteral("monitor.txt")),
                                   QStringLiteral("Text Files (*.txt);;All Files (*)"));
    m_saveDialog->setAcceptMode(QFileDialog::AcceptSave);
    m_saveDialog->setOption(QFileDialog::DontUseNativeDialog);
    m_saveDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_saveDialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        QString why;
        if (!SaveText(path, why)) {
            WindowPrompt prompt;
            prompt.text = "The monitor's text could not be saved to " +
                          QDir::toNativeSeparators(path).toStdString() + ": " + why.toStdString();
            prompt.caption = "Monitor";
            ShowPrompt(window(), prompt, [](bool) {});
        }
    });
    connect(m_saveDialog, &QObject::destroyed, this, [this] { m_saveDialog = nullptr; });
    m_saveDialog->open();
}
