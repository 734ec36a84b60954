#pragma once

#include <QWidget>
#include <cstdint>

#include "settings/monitor_pane_settings.h"

class CMonitorView;
class CMonitorWorker;
class CSerialPort;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// The window's monitor pane: the choice to watch the program after a download and the rate to
// watch it at, the board's text, a Clear button and a line that tells what the monitor does.
// After a successful download with the choice on, the window hands the pane its port; the pane
// watches it until the window leaves the monitor (before its next download, Setup or end), the
// choice is turned off, or the line ends the monitor itself.
class CMonitorPane : public QWidget {
    Q_OBJECT

public:
    // The rates offered besides the download's own; a rate from the profile outside them is
    // offered too.
    static constexpr std::int32_t kRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

    explicit CMonitorPane(QWidget* parent = nullptr);
    ~CMonitorPane() override;

    // The choice and the rate, as the profile keeps them. SetSettings shows them without
    // SettingsChanged.
    CMonitorPaneSettings Settings() const;
    void SetSettings(const CMonitorPaneSettings& settings);
    // Whether the window keeps the port after a successful download.
    bool Wants() const;

    // Watches port, left open and set up by a successful download at downloadBaud, and takes
    // the keyboard.
    void Attend(CSerialPort& port, std::int32_t downloadBaud);
    // Stops watching and closes the port, which goes back to the settings it had; does nothing
    // while the pane does not watch.
    void Leave();
    bool Watching() const;

    CMonitorView* View() const { return m_view; }
    QCheckBox* WatchBox() const { return m_watch; }
    QComboBox* RateBox() const { return m_rate; }
    QPushButton* ClearButton() const { return m_clear; }
    QLabel* Status() const { return m_status; }

signals:
    // The user changed the choice or the rate.
    void SettingsChanged();

private:
    void OnWatchToggled(bool on);
    void OnRateChosen();
    void ShowRate(std::int32_t monitorBaud);

    QCheckBox* m_watch;
    QComboBox* m_rate;
    QPushButton* m_clear;
    QLabel* m_status;
    CMonitorView* m_view;
    CMonitorWorker* m_worker;
    std::int32_t m_downloadBaud = 0;  // of the download whose port is watched
};
