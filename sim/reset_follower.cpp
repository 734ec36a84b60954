#include "sim/reset_follower.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// "dtr 1" and the like are 5 characters; room for spaces and a carriage return around them.
constexpr std::size_t kLongestLine = 32;
constexpr std::size_t kReadChunk = 512;

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

CResetFollower::~CResetFollower() {
    m_fifo.Close();
    if (!m_createdPath.empty()) {
        ::unlink(m_createdPath.c_str());
    }
}

bool CResetFollower::Open(const std::string& path) {
    if (::mkfifo(path.c_str(), 0600) == 0) {
        m_createdPath = path;
    } else if (errno != EEXIST) {
        m_error = "cannot create the FIFO " + path + ": " + std::strerror(errno);
        return false;
    }
    // Read and write: the board's own writer end keeps the FIFO from reading end-of-file each
    // time the follower closes it, and the open does not wait for a writer.
    m_fifo = CUniqueFd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!m_fifo.Valid() || fstat(m_fifo.Get(), &info) != 0) {
        m_error = "cannot open the FIFO " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISFIFO(info.st_mode)) {
        m_fifo.Close();
        m_error = path + " is not a FIFO";
        return false;
    }
    return true;
}

std::vector<CResetFollower::Event> CResetFollower::Take() {
    std::vector<Event> events;
    char buffer[kReadChunk];
    for (;;) {
        const ssize_t count = ::read(m_fifo.Get(), buffer, sizeof buffer);
        if (count <= 0) {
            return events;
        }
        std::vector<Event> more = Feed(buffer, static_cast<std::size_t>(count));
        events.insert(events.end(), more.begin(), more.end());
    }
}

std::vector<CResetFollower::Event> CResetFollower::Feed(const char* bytes, std::size_t count) {
    std::vector<Event> events;
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\n') {
            if (!m_overlong) {
                Line(Trimmed(m_partial), events);
            }
            m_partial.clear();
            m_overlong = false;
        } else if (m_partial.size() < kLongestLine) {
            m_partial += bytes[i];
        } else {
            m_overlong = true;
        }
    }
    return events;
}

void CResetFollower::Line(const std::string& text, std::vector<Event>& events) {
    if (text.empty()) {
        return;
    }
    const bool dtr = text == "dtr 1" || text == "dtr 0";
    const bool rts = text == "rts 1" || text == "rts 0";
    if (!dtr && !rts) {
        events.push_back({Event::EKind::kNotALineChange, text});
        return;
    }
    const ELine line = dtr ? ELine::kDtr : ELine::kRts;
    const bool high = text.back() == '1';
    if (line != m_wiring.line) {
        events.push_back({Event::EKind::kOtherLine, text});
        return;
    }
    const bool reset = high == m_wiring.resetHigh;
    if (reset != m_inReset) {
        m_inReset = reset;
        events.push_back({reset ? Event::EKind::kEnterReset : Event::EKind::kLeaveReset, text});
    }
}
