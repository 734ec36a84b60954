#include "ui/monitor_pane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "serial/serial_port.h"
#include "ui/monitor_view.h"
#include "ui/monitor_worker.h"

namespace {

constexpr const char* kNotWatching = "Not watching: the port is closed.";

}  // namespace

CMonitorPane::CMonitorPane(QWidget* parent)
    : QWidget(parent),
      m_watch(new QCheckBox(QStringLiteral("&Watch the program after download"), this)),
      m_rate(new QComboBox(this)),
      m_clear(new QPushButton(QStringLiteral("C&lear"), this)),
      m_status(new QLabel(QString::fromLatin1(kNotWatching), this)),
      m_view(new CMonitorView(this)),
      m_worker(new CMonitorWorker(this)) {
    setObjectName(QStringLiteral("monitorPane"));
    m_watch->setObjectName(QStringLiteral("monitorWatch"));
    m_rate->setObjectName(QStringLiteral("monitorRate"));
    m_clear->setObjectName(QStringLiteral("monitorClear"));
    m_status->setObjectName(QStringLiteral("monitorStatus"));
    m_view->setObjectName(QStringLiteral("monitorView"));

    m_rate->addItem(QStringLiteral("download's"), CMonitorPaneSettings::kDownloadRate);
    for (const std::int32_t rate : kRates) {
        m_rate->addItem(QString::number(rate), rate);
    }
    auto* rateLabel = new QLabel(QStringLiteral("Ra&te:"), this);
    rateLabel->setBuddy(m_rate);
    auto* baudLabel = new QLabel(QStringLiteral("baud"), this);
    m_clear->setAutoDefault(false);
    // A long ending (what arrived last, the system's reason) must not push Clear aside: the line
    // shows what fits, and its tool tip all of it.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The choice and the rate above the text, what the monitor does and Clear below it.
    auto* controls = new QHBoxLayout;
    controls->addWidget(m_watch);
    controls->addStretch();
    controls->addWidget(rateLabel);
    controls->addWidget(m_rate);
    controls->addWidget(baudLabel);
    auto* below = new QHBoxLayout;
    below->addWidget(m_status, 1);
    below->addWidget(m_clear);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(controls);
    layout->addWidget(m_view, 1);
    layout->addLayout(below);

    connect(m_watch, &QCheckBox::toggled, this, &CMonitorPane::OnWatchToggled);
    connect(m_rate, &QComboBox::activated, this, &CMonitorPane::OnRateChosen);
    connect(m_clear, &QPushButton::clicked, m_view, &CMonitorView::ClearScreen);
    connect(m_view, &CMonitorView::Typed, m_worker, &CMonitorWorker::Send);
    connect(m_worker, &CMonitorWorker::Shown, m_view, &CMonitorView::Show);
    connect(m_worker, &CMonitorWorker::Started, this,
            [this](const QString& device, std::int32_t rate) {
                m_status->setText(QStringLiteral("Watching %1 at %2 baud.").arg(device).arg(rate));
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
    });
}

CMonitorPane::~CMonitorPane() {
    Leave();
}

CMonitorPaneSettings CMonitorPane::Settings() const {
    CMonitorPaneSettings settings;
    settings.monitor = m_watch->isChecked();
    settings.monitorBaud = m_rate->currentData().toInt();
    return settings;
}

void CMonitorPane::SetSettings(const CMonitorPaneSettings& settings) {
    const QSignalBlocker blockWatch(m_watch);
    m_watch->setChecked(settings.monitor);
    ShowRate(settings.monitorBaud);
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

void CMonitorPane::Attend(CSerialPort& port, std::int32_t downloadBaud) {
    m_downloadBaud = downloadBaud;
    m_worker->Attend(port, downloadBaud, Settings().RateAfter(downloadBaud));
    m_view->setFocus(Qt::OtherFocusReason);
}

void CMonitorPane::Leave() {
    m_worker->Leave();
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
