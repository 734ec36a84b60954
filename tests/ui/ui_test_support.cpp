#include "ui_test_support.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <map>

namespace {

std::map<std::string, SuiteFactory>& Suites() {
    static std::map<std::string, SuiteFactory> suites;
    return suites;
}

}  // namespace

bool RegisterSuite(const char* name, SuiteFactory factory) {
    Suites()[name] = std::move(factory);
    return true;
}

WorkDir::WorkDir() : m_previous(QDir::currentPath()) {
    QDir::setCurrent(m_dir.path());
}

WorkDir::~WorkDir() {
    QDir::setCurrent(m_previous);
}

std::string WorkDir::HexDir() const {
    return QFile::encodeName(m_dir.path()).toStdString() + "/";
}

void WorkDir::Write(const QString& name, const QByteArray& bytes) const {
    QFile file(QDir(m_dir.path()).filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

void BoxRecorder::Attach(CLoaderDlg& dlg) {
    dlg.SetPromptPresenter(
        [this, &dlg](QWidget* owner, const WindowPrompt& prompt, const PromptReply& reply) {
            const RecordedBox box{owner == &dlg, prompt.text, prompt.caption, prompt.icon,
                                  prompt.details};
            if (prompt.kind == WindowPrompt::Kind::kQuestion) {
                questions.push_back(box);
                if (onQuestion) {
                    onQuestion(box);
                }
                reply(answer);
                return nullptr;
            }
            boxes.push_back(box);
            if (onBox) {
                onBox(box);
            }
            reply(true);
            return nullptr;
        });
}

void ResetGlobals() {
    g_pMainDlg = nullptr;
    g_hexDir.clear();
    g_downloadPath.clear();
}

namespace {

constexpr int kHoldLimitMs = 5000;

}  // namespace

bool WaitForDownloadEnd(CLoaderDlg& dlg, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (dlg.Downloading() && clock.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return !dlg.Downloading();
}

void DownloadGate::Hold() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_held = true;
    m_changed.notify_all();
    m_changed.wait_for(lock, std::chrono::milliseconds(kHoldLimitMs),
                       [this] { return m_released; });
}

bool DownloadGate::WaitUntilHeld() {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_held) {
                return true;
            }
        }
        if (clock.elapsed() >= kHoldLimitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void DownloadGate::Release() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
}

namespace {

constexpr int kPollMs = 10;
constexpr int kAppearTries = 500;         // five seconds for the dialog to appear
constexpr int kLateTries = 3000;          // then closes one that comes within thirty more
constexpr int kStillOpenLimitMs = 10000;  // longest a dialog may stay open after act

void CloseModal(QWidget* modal) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    } else {
        modal->close();
    }
}

}  // namespace

void OnNextModal(std::function<void(QWidget*)> act) {
    auto* poll = new QTimer(qApp);
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, tries, act] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool shown = modal != nullptr && modal->isVisible();
        ++*tries;
        if (*tries > kAppearTries) {
            // Given up: a dialog that still comes would wait for an act that never runs.
            if (shown) {
                CloseModal(modal);
            }
            if (shown || *tries > kLateTries) {
                poll->stop();
                poll->deleteLater();
            }
            if (*tries == kAppearTries + 1) {
                QFAIL("no modal dialog appeared");
            }
            return;
        }
        if (!shown) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        const QPointer<QWidget> watched(modal);
        act(modal);
        if (watched.isNull() || !watched->isVisible()) {
            return;
        }
        if (QTest::currentTestFailed()) {
            CloseModal(watched);  // act stopped at a failed check and left it open
            return;
        }
        QTimer::singleShot(kStillOpenLimitMs, qApp, [watched] {
            if (!watched.isNull() && watched->isVisible()) {
                CloseModal(watched);
                QFAIL("a modal dialog stayed open");
            }
        });
    });
    poll->start(kPollMs);
}

void OnMainWindowShown(std::function<void(CLoaderDlg&)> act) {
    auto* poll = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, clock, act] {
        if (g_pMainDlg == nullptr) {
            if (clock->elapsed() > kAppearTries * kPollMs) {
                poll->stop();
                poll->deleteLater();
                QFAIL("start-up made no main window");
            }
            return;
        }
        const bool shown = g_pMainDlg->isVisible();
        if (!shown && clock->elapsed() <= kAppearTries * kPollMs) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        const QPointer<CLoaderDlg> window(g_pMainDlg);
        if (shown) {
            act(*window);
        }
        if (!window.isNull() && window->isVisible()) {
            window->close();
        }
        if (!shown) {
            QFAIL("the main window did not show");
        }
    });
    poll->start(kPollMs);
}

QPushButton* PushButton(QWidget* dialog, const QString& text) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

QByteArray HexFile(int address, const std::vector<unsigned char>& bytes) {
    QByteArray text;
    for (std::size_t start = 0; start < bytes.size(); start += 16) {
        const std::size_t count = std::min<std::size_t>(16, bytes.size() - start);
        const int at = address + static_cast<int>(start);
        unsigned sum = static_cast<unsigned>(count) + static_cast<unsigned>(at >> 8) +
                       static_cast<unsigned>(at & 0xFF);
        QByteArray line = ":" +
                          QByteArray::number(static_cast<int>(count), 16).rightJustified(2, '0') +
                          QByteArray::number(at, 16).rightJustified(4, '0') + "00";
        for (std::size_t i = 0; i < count; ++i) {
            line += QByteArray::number(bytes[start + i], 16).rightJustified(2, '0');
            sum += bytes[start + i];
        }
        line += QByteArray::number((0x100 - (sum & 0xFF)) & 0xFF, 16).rightJustified(2, '0');
        text += line.toUpper() + "\n";
    }
    return text + ":00000001FF\n";
}

int RunSuites(int argc, char* argv[]) {
    const std::string only = argc >= 2 && argv[1][0] != '-' ? argv[1] : "";
    std::vector<char*> args{argv[0]};
    for (int i = only.empty() ? 1 : 2; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    int failures = 0;
    bool found = false;
    for (const auto& [name, factory] : Suites()) {
        if (!only.empty() && name != only) {
            continue;
        }
        found = true;
        std::unique_ptr<QObject> suite = factory();
        failures += QTest::qExec(suite.get(), static_cast<int>(args.size()), args.data());
    }
    if (!found) {
        std::fprintf(stderr, "no test class %s\n", only.c_str());
        return 1;
    }
    return failures == 0 ? 0 : 1;
}

void SetPortName(CLoaderDlg& dlg, const std::string& portName) {
    CLinkSettings settings = dlg.LinkSettings();
    settings.portName = portName;
    dlg.SetLinkSettings(settings);
}

void SetDestination(CLoaderDlg& dlg, std::int32_t destination) {
    CLinkSettings settings = dlg.LinkSettings();
    settings.destination = destination;
    dlg.SetLinkSettings(settings);
}

#ifdef Z417_SIM_PATH
QByteArray StartBoard(QProcess& sim, const QStringList& options) {
    sim.start(QStringLiteral(Z417_SIM_PATH), options);
    if (!sim.waitForStarted(5000)) {
        return {};
    }
    QElapsedTimer wait;
    wait.start();
    while (!sim.canReadLine() && wait.elapsed() < 5000) {
        sim.waitForReadyRead(100);
    }
    return sim.readLine().trimmed();
}
#endif
