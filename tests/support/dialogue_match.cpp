#include "support/dialogue_match.h"

#include <algorithm>
#include <numeric>

#include "download/protocol.h"

DialogueMatch::DialogueMatch(const Bytes& wire, const Bytes& dialogue) {
    if (Split(dialogue)) {
        Match(wire);
    }
}

bool DialogueMatch::Split(const Bytes& dialogue) {
    if (dialogue.empty() || dialogue[0] != kSyncByte) {
        m_problem = "the expected dialogue does not start with the sync byte";
        return false;
    }
    m_blocks.push_back({kSyncByte});
    std::size_t at = 1;
    std::size_t announced = 0;  // data block length the last header announced
    while (at < dialogue.size()) {
        std::size_t length = 0;
        if (dialogue[at] == kHeaderBlockType && at + kHeaderLength <= dialogue.size()) {
            length = kHeaderLength;
            const bool final =
                dialogue[at + kHeaderModeOffset] != 0 || dialogue[at + kHeaderLengthOffset] == 0;
            announced = final ? 0 : dialogue[at + kHeaderLengthOffset];
        } else if (dialogue[at] == kDataBlockType && announced > 0 &&
                   at + announced <= dialogue.size()) {
            length = announced;
            announced = 0;
        } else {
            m_problem = "the expected dialogue holds no block at byte " + std::to_string(at);
            return false;
        }
        m_blocks.emplace_back(dialogue.begin() + static_cast<std::ptrdiff_t>(at),
                              dialogue.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    return true;
}

void DialogueMatch::Match(const Bytes& wire) {
    const auto startsWith = [&wire](std::size_t at, const Bytes& block) {
        return wire.size() - at >= block.size() &&
               std::equal(block.begin(), block.end(),
                          wire.begin() + static_cast<std::ptrdiff_t>(at));
    };
    std::size_t at = 0;
    for (std::size_t block = 0; block < m_blocks.size(); ++block) {
        if (!startsWith(at, m_blocks[block])) {
            m_problem = "byte " + std::to_string(at) + " of " + std::to_string(wire.size()) +
                        ": expected " +
                        (block == 0 ? std::string("the sync byte")
                                    : "block " + std::to_string(block) + " of " +
                                          std::to_string(m_blocks.size() - 1));
            return;
        }
        at += m_blocks[block].size();
        if (block == 0) {
            continue;  // the sync byte is never sent again
        }
        unsigned count = 1;
        while (at < wire.size() && startsWith(at, m_blocks[block])) {
            at += m_blocks[block].size();
            ++count;
        }
        m_transmissions.push_back(count);
    }
    if (at != wire.size()) {
        m_problem = std::to_string(wire.size() - at) + " bytes after the last block";
    }
}

unsigned DialogueMatch::Resends() const {
    return std::accumulate(m_transmissions.begin(), m_transmissions.end(), 0u) -
           static_cast<unsigned>(m_transmissions.size());
}

unsigned DialogueMatch::AcceptedBlocks() const {
    if (m_transmissions.empty()) {
        return 0;
    }
    return std::accumulate(m_transmissions.begin(), m_transmissions.end() - 1, 0u) + 1;
}

std::string DialogueMatch::SummaryProblem(const std::string& line, unsigned leastBlocks,
                                          const std::string& rest, bool exact) {
    static const std::string kStart = "dialogue complete: ";
    static const std::string kBlocks = " blocks accepted, ";
    const auto blocksAt = line.find(kBlocks);
    unsigned blocks = 0;
    bool number =
        line.rfind(kStart, 0) == 0 && blocksAt != std::string::npos && blocksAt > kStart.size();
    for (std::size_t i = kStart.size(); number && i < blocksAt; ++i) {
        number = line[i] >= '0' && line[i] <= '9';
        blocks = blocks * 10 + static_cast<unsigned>(line[i] - '0');
    }
    if (!number) {
        return "not a summary line: '" + line + "'";
    }
    if (line.substr(blocksAt + kBlocks.size()) != rest ||
        (exact ? blocks != leastBlocks : blocks < leastBlocks)) {
        return "'" + line + "' is not '" + kStart + (exact ? "" : "at least ") +
               std::to_string(leastBlocks) + kBlocks + rest + "'";
    }
    return {};
}
