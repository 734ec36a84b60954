#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

#include "settings/monitor_pane_settings.h"

class CMonitorPaneSendLine;
class CMonitorView;
class CMonitorWorker;
class CSerialPort;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QPushButton;

// The window's monitor pane: the choice to watch the program after a download and the rate to
// watch it at, whether lines start with their time and whether the newest text is kept in view,
// the board's text, a send line with its line ending, Save and Clear buttons and a line that
// tells what the monitor does. After a successful download with the choice on, the window hands
// the pane its port; the pane marks the download in the text and watches the port until the
// window leaves the monitor (before its next download, Setup or end), the choice is turned off,
// or the line ends the monitor itself.
class CMonitorPane : public QWidget {
    Q_OBJECT

public:
    // The rates offered besides the download's own; a rate from the profile outside them is
    // offered too.
    static constexpr std::int32_t kRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

    explicit CMonitorPane(QWidget* parent = nullptr);
    ~CMonitorPane() override;

    // The choices, as the profile keeps them. SetSettings shows them without SettingsChanged.
    CMonitorPaneSettings Settings() const;
    void SetSettings(const CMonitorPaneSettings& settings);
    // Whether the window keeps the port after a successful download.
    bool Wants() const;

    // Watches port, left open and set up by a successful download of the file named downloaded
    // at downloadBaud, and takes the keyboard. The text gets a line that marks the download.
    void Attend(CSerialPort& port, std::int32_t downloadBaud, const std::string& downloaded = {});
    // Stops watching and closes the port, which goes back to the settings it had; does nothing
    // while the pane does not watch.
    void Leave();
    bool Watching() const;

    // Writes the pane's text to path, one line each; false with the system's reason in why.
    bool SaveText(const QString& path, QString& why);

    CMonitorView* View() const { return m_view; }
    QCheckBox* WatchBox() const { return m_watch; }
    QComboBox* RateBox() const { return m_rate; }
    QCheckBox* TimestampsBox() const { return m_timestamps; }
    QCheckBox* AutoscrollBox() const { return m_autoscroll; }
    CMonitorPaneSendLine* SendLine() const { return m_sendLine; }
    QComboBox* LineEndingBox() const { return m_lineEnding; }
    QPushButton* SendButton() const { return m_send; }
    QPushButton* SaveButton() const { return m_save; }
    QPushButton* ClearButton() const { return m_clear; }
    QLabel* Status() const { return m_status; }

signals:
    // The user changed one of the choices.
    void SettingsChanged();

private:
    void Arrange();
    void Connect();
    void OnWatchToggled(bool on);
    void OnRateChosen();
    void ShowRate(std::int32_t monitorBaud);
    void OnSend();
    void OnSave();
    void UpdateSending();

    QCheckBox* m_watch;
    QComboBox* m_rate;
    QCheckBox* m_timestamps;
    QCheckBox* m_autoscroll;
    CMonitorPaneSendLine* m_sendLine;
    QComboBox* m_lineEnding;
    QPushButton* m_send;
    QPushButton* m_save;
    QPushButton* m_clear;
    QLabel* m_status;
    CMonitorView* m_view;
    CMonitorWorker* m_worker;
    QFileDialog* m_saveDialog = nullptr;
    std::int32_t m_downloadBaud = 0;  // of the download whose port is watched
};
