#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a board received (its capture) matched against what one download sends: the sync byte,
// then each block once. The host sends a block again when its reply comes later than the reply
// wait, which a busy machine can cause at any block; so the match lets each block after the sync
// byte come several times in a row. Anything else is a problem: a block missing, out of order or
// changed, the sync byte twice, a byte that belongs to no block. End-to-end tests compare this
// rather than the exact stream, except where the test itself controls the timing (a board that
// stays silent, a fault that leaves a block unanswered).
class DialogueMatch {
public:
    using Bytes = std::vector<std::uint8_t>;

    // dialogue: the sync byte, then the blocks each once, as a download sends them when no
    // reply is late.
    DialogueMatch(const Bytes& wire, const Bytes& dialogue);

    // Empty when the wire is the dialogue with blocks sent again; otherwise the first
    // difference.
    const std::string& Problem() const { return m_problem; }
    // How often each block after the sync byte came, in order.
    const std::vector<unsigned>& Transmissions() const { return m_transmissions; }
    unsigned Resends() const;
    // What a board that answers every well-formed block counts as accepted: every transmission
    // except the final header's repeats, which come after its dialogue has ended.
    unsigned AcceptedBlocks() const;

    // Checks a board's summary line, "dialogue complete: N blocks accepted, REST": empty when
    // it says rest after at least leastBlocks blocks (exactly, with exact), else what differs.
    static std::string SummaryProblem(const std::string& line, unsigned leastBlocks,
                                      const std::string& rest, bool exact = false);

private:
    // The dialogue cut into its sync byte and blocks; false when it is no dialogue.
    bool Split(const Bytes& dialogue);
    void Match(const Bytes& wire);

    std::vector<Bytes> m_blocks;  // the sync byte first
    std::vector<unsigned> m_transmissions;
    std::string m_problem;
};
