// What the serial port's own care costs a download, in wall time: the look for other programs
// holding the device (on a quiet machine and with 40,000 descriptors open in other processes),
// and closing a line whose settings echo against a raw one (the found settings go back with the
// unread input dropped, and nothing is waited for). Each download sends one program byte over a
// pseudo-terminal to a board in this process that answers at once, through the real serial port and
// the download's own transfer. The port runs the holder look beside the line's set-up and the
// stray-byte read, so the download rows show what of the look a download still waits for; the
// "holder look alone" rows show the look itself (every holder, as the diagnosis of a refused port
// looks).
//
//   z417-bench-line [--downloads N] [--descriptors N]
//
// Prints one row per case: the median, lowest and highest wall time of N downloads, then what
// the descriptors cost a download and the look. Not a test.

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/pseudo_terminal.h"
#include "download/download_plan.h"
#include "download/hex_image.h"
#include "download/protocol.h"
#include "download/transfer.h"
#include "serial/device_holders.h"
#include "serial/serial_port.h"
#include "sim/boot_target.h"

namespace {

using Clock = std::chrono::steady_clock;

class NoProgress : public ITransferObserver {
public:
    void ShowProgress() override {}
    void MoveProgress(int, bool) override {}
    void HideProgress() override {}
};

// A board on the master end of a pseudo-terminal, answering every byte at once on its own thread.
class Board {
public:
    explicit Board(bool raw) {
        if (!m_pty.Open(raw)) {
            std::fprintf(stderr, "no pseudo-terminal: %s\n", m_pty.Error().c_str());
            std::exit(1);
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ~Board() {
        m_stop = true;
        m_thread.join();
    }
    const std::string& Device() const { return m_pty.SlavePath(); }

private:
    void Serve() {
        std::uint8_t buffer[512];
        while (!m_stop) {
            pollfd watched{m_pty.Master(), POLLIN, 0};
            if (poll(&watched, 1, 20) <= 0) {
                continue;
            }
            const ssize_t n = read(m_pty.Master(), buffer, sizeof buffer);
            for (ssize_t i = 0; i < n; ++i) {
                const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    Clock::now().time_since_epoch());
                const CBootTarget::Reaction reaction = m_target.Receive(buffer[i], now);
                if (reaction.reply && write(m_pty.Master(), &*reaction.reply, 1) != 1) {
                    std::fprintf(stderr, "board: reply lost\n");
                }
            }
        }
    }

    CPseudoTerminal m_pty;
    CBootTarget m_target;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Processes that hold descriptors open, as a desktop's browser and editor do; they end with this
// object (or with the bench, should it die first).
class DescriptorHolders {
public:
    explicit DescriptorHolders(int descriptors) {
        constexpr int kPerProcess = 1000;
        for (int left = descriptors; left > 0; left -= kPerProcess) {
            const int count = std::min(left, kPerProcess);
            int ready[2];
            if (pipe(ready) != 0) {
                std::perror("pipe");
                std::exit(1);
            }
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                close(ready[0]);
                // Pipes and sockets, as most of a browser's descriptors are.
                for (int i = 0; i < count; i += 4) {
                    int ends[2];
                    int pair[2];
                    if (pipe(ends) != 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
                        _exit(1);
                    }
                }
                const char done = 1;
                if (write(ready[1], &done, 1) != 1) {
                    _exit(1);
                }
                for (;;) {
                    pause();
                }
            }
            close(ready[1]);
            char done = 0;
            if (pid < 0 || read(ready[0], &done, 1) != 1) {
                std::fprintf(stderr, "a process could not open its descriptors\n");
                std::exit(1);
            }
            close(ready[0]);
            m_children.push_back(pid);
        }
    }
    ~DescriptorHolders() {
        for (const pid_t pid : m_children) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

private:
    std::vector<pid_t> m_children;
};

struct Row {
    double median = 0;
    double lowest = 0;
    double highest = 0;
};

Row Summarise(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms.back()};
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

Row TimeDownloads(const std::string& device, int downloads, const CDownloadPlan& plan) {
    std::vector<double> times;
    CSerialPort port;
    NoProgress progress;
    for (int i = 0; i < downloads; ++i) {
        CTransfer transfer(port, progress);
        const auto start = Clock::now();
        const TransferOutcome outcome =
            transfer.Run(device, 115200, [&] { return std::optional(plan); });
        times.push_back(Ms(Clock::now() - start));
        if (!outcome.Succeeded()) {
            std::fprintf(stderr, "download %d failed\n", i + 1);
            std::exit(1);
        }
    }
    return Summarise(times);
}

Row TimeHolderLook(const std::string& device, int looks) {
    std::vector<double> times;
    for (int i = 0; i < looks; ++i) {
        const auto start = Clock::now();
        const auto holders = CDeviceHolders::Find(device);
        times.push_back(Ms(Clock::now() - start));
        if (!holders.empty()) {
            std::fprintf(stderr, "the device is held by %s\n", holders.front().name.c_str());
            std::exit(1);
        }
    }
    return Summarise(times);
}

void Print(const char* what, const Row& row) {
    std::printf("%-58s %8.2f %8.2f %8.2f\n", what, row.median, row.lowest, row.highest);
}

}  // namespace

int main(int argc, char** argv) {
    int downloads = 15;
    int descriptors = 40'000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--downloads") == 0) {
            downloads = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--descriptors") == 0) {
            descriptors = std::max(0, std::atoi(argv[i + 1]));
        }
    }
    CHexImage image;
    image.m_memory[0] = 0x12;
    const CDownloadPlan plan = CDownloadPlan::Make(image, kSramDestination, kBlockSize);

    std::printf("%d downloads of one program byte each at 115200 baud, board answering at once\n",
                downloads);
    std::printf("%-58s %8s %8s %8s\n", "case (wall time in ms)", "median", "lowest", "highest");
    Row quietDownload;
    Row quietLook;
    {
        Board raw(true);
        quietDownload = TimeDownloads(raw.Device(), downloads, plan);
        Print("download, raw line, quiet machine", quietDownload);
        Board echoing(false);
        Print("download, echoing line (settings that echo put back)",
              TimeDownloads(echoing.Device(), downloads, plan));
        quietLook = TimeHolderLook(raw.Device(), downloads);
        Print("holder look alone, quiet machine", quietLook);
    }
    Row busyDownload;
    Row busyLook;
    {
        DescriptorHolders holders(descriptors);
        Board raw(true);
        const std::string busy = std::to_string(descriptors) + " descriptors open elsewhere";
        busyDownload = TimeDownloads(raw.Device(), downloads, plan);
        Print(("download, raw line, " + busy).c_str(), busyDownload);
        busyLook = TimeHolderLook(raw.Device(), downloads);
        Print(("holder look alone, " + busy).c_str(), busyLook);
    }
    std::printf("%d descriptors add %.2f ms to a download's median (%.2f ms to the look's)\n",
                descriptors, busyDownload.median - quietDownload.median,
                busyLook.median - quietLook.median);
    return 0;
}
