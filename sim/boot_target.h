#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// The board's side of the bootstrap dialogue as a pure state machine: fed each byte from the host
// with the time it arrived, it says what to answer and keeps the board's 64 KiB RAM. It reads no
// clock and does no I/O, so tests and the fuzzer drive it byte by byte.
//
// The board waits for the sync byte (other bytes are ignored) and answers it; then it takes
// blocks: a header (type 0x00, 8 bytes) announcing an address and the length of the data block
// that follows, the data block (type 0x02, count, payload, checksum) of that length, or the final
// header (mode byte nonzero or length 0), after which it waits for the next sync byte. Every
// well-formed block is answered with the acknowledge byte; anything else gets silence. A pause on
// the line discards a partial block, so the board finds the next block after garbage or a lost
// byte. A sync byte where a block would start begins a new dialogue, as after a reset.
//
// Blocks are numbered as the host's plan orders them, headers and data blocks alike, the final
// header included (1 = first block after the sync). A well-formed block equal to the one before it
// is another copy of that block, which is how a host's resend arrives; any other is the next one.
class CBootTarget {
public:
    using Nanoseconds = std::chrono::nanoseconds;
    static constexpr std::size_t kRamSize = 65536;
    static constexpr std::uint8_t kRamFill = 0xFF;  // what RAM holds before a dialogue writes it

    // Faults for tests and for users who want to see how the host copes with a bad target.
    // Each dialogue (from its sync byte on) meets them afresh.
    struct Options {
        bool silent = false;                            // never answer anything
        std::uint8_t syncReply = 0x55;                  // answer to the sync byte
        std::map<unsigned, unsigned> ignoredBlocks;     // block number (1 = first after the sync)
                                                        // -> transmissions left unanswered
        std::optional<unsigned> stopAfter;              // answer nothing after this many blocks
        std::optional<unsigned> hangUpAfter;            // close the line after this many blocks
        std::optional<std::uint64_t> hangUpAfterBytes;  // close the line when this many bytes
                                                        // have arrived in all
        // Late answers, each the longest of those that apply to a reply; the board takes the
        // block at once and only its answer waits.
        std::map<unsigned, Nanoseconds> lateFirstCopy;  // block number -> delay of the answer
                                                        // to its first copy
        Nanoseconds lateFirstCopies{0};                 // the answer to every block's first copy
        Nanoseconds lateReplies{0};                     // every answer to a block
        Nanoseconds lateSync{0};                        // the answer to the sync byte
        // Refusals, as a board that cannot take a block: every copy left unanswered. A data
        // block after a refused header is not taken either, since its address is unknown.
        std::set<unsigned> refusedBlocks;  // block numbers
        bool refuseFinal = false;          // the final header
        Nanoseconds byteTime{0};           // line time of one byte (0: unpaced)
        Nanoseconds framingPause = std::chrono::milliseconds(20);  // idle line that ends a block
    };

    enum class EEvent {
        kNone,  // byte taken in, nothing decided yet (or ignored before the sync)
        kSync,  // sync byte: a new dialogue starts
        kHeaderAccepted,
        kDataAccepted,
        kFinalAccepted,      // the dialogue is complete
        kIgnoredByFault,     // a well-formed block left unanswered on purpose
        kRefusedByFault,     // a well-formed block that the board never takes (refusal option)
        kDataWithoutHeader,  // a data block whose header was refused: nowhere to put it
        kBadChecksum,
        kBadHeaderLength,  // a header announcing a data block too short to exist
        kUnexpectedByte,   // a byte that starts no block: the rest is skipped until a pause
        kHangUp,           // the line is to be closed now
    };

    struct Reaction {
        std::optional<std::uint8_t> reply;
        EEvent event = EEvent::kNone;
        bool hangUp = false;        // close the line once the reply has gone out
        std::size_t discarded = 0;  // bytes of a partial block dropped at a pause before this one
        // How long after the byte's arrival the reply is due, beyond the line's own time. The
        // board process honours it; the in-process link has no clock and answers at once.
        Nanoseconds delay{0};
        unsigned block = 0;  // the block's number in this dialogue, 0 for none (the sync byte)
        unsigned copy = 0;   // which copy of that block this is, from 1
    };

    CBootTarget();
    explicit CBootTarget(Options options);

    Reaction Receive(std::uint8_t byte, Nanoseconds arrival);
    // The reset button: the bootstrap loader starts again and waits for the sync byte, dropping
    // a block half received and the header of this dialogue. A line that was closed stays closed.
    void Reset();

    bool InDialogue() const { return m_state != EState::kWaitSync; }
    // Blocks answered with the acknowledge byte in the current (or last completed) dialogue; a
    // block resent by the host counts each time it is accepted.
    unsigned AcceptedBlocks() const { return m_accepted; }
    // Mode byte of the last final header.
    std::uint8_t Mode() const { return m_mode; }
    const std::array<std::uint8_t, kRamSize>& Ram() const { return m_ram; }
    // Address ranges written by data blocks in this dialogue, merged, inclusive, ascending.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> WrittenRanges() const;
    // True when RAM FF00-FFFF holds the EEPROM programming routine byte for byte.
    bool RoutinePresent() const;
    // The EEPROM after the routine has run: its marker, then RAM 0000-1FF7. Empty when RAM does
    // not hold the routine, since then nothing would program the EEPROM.
    std::optional<std::vector<std::uint8_t>> EepromContents() const;

private:
    enum class EState { kWaitSync, kBlockStart, kInBlock, kSkipping, kClosed };

    bool PauseBefore(Nanoseconds arrival) const;
    Reaction StartDialogue();
    Reaction CompleteBlock();
    // Counts the well-formed block just received as a copy of the last one or as the next one.
    void NumberBlock();
    Reaction Refuse(bool header, bool final);
    Nanoseconds ReplyDelay() const;

    Options m_options;
    EState m_state = EState::kWaitSync;
    std::array<std::uint8_t, kRamSize> m_ram;
    std::bitset<kRamSize> m_written;
    std::vector<std::uint8_t> m_block;  // bytes of the block being received
    std::size_t m_expected = 0;         // length of that block
    bool m_haveHeader = false;          // a header in this dialogue announced a data block
    bool m_headerAccepted = false;      // and the board took it (not refused)
    std::uint16_t m_address = 0;        // target address from that header
    std::size_t m_dataLength = 0;       // data block length from that header
    unsigned m_accepted = 0;
    std::map<unsigned, unsigned> m_ignoredSoFar;
    unsigned m_blockNumber = 0;             // of the last well-formed block in this dialogue
    unsigned m_copy = 0;                    // copies of it received so far
    std::vector<std::uint8_t> m_lastBlock;  // its bytes, to tell a resend from the next block
    std::uint8_t m_mode = 0;
    std::uint64_t m_bytesReceived = 0;
    bool m_hasArrival = false;
    std::int64_t m_lastArrival = 0;  // nanoseconds
};
