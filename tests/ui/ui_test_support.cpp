#include "ui_test_support.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPointer>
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
    dlg.SetBoxPresenter([this, &dlg](QWidget* owner, const std::string& text,
                                     const std::string& caption, MessageIcon icon,
                                     const std::string& details) {
        boxes.push_back({owner == &dlg, text, caption, icon, details});
        if (onBox) {
            onBox(boxes.back());
        }
    });
    dlg.SetQuestionPresenter(
        [this, &dlg](QWidget* owner, const std::string& text, const std::string& caption) {
            questions.push_back({owner == &dlg, text, caption, MessageIcon::kWarning, {}});
            return answer;
        });
}

void ResetGlobals() {
    g_pMainDlg = nullptr;
    g_hexDir.clear();
    g_downloadPath.clear();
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
