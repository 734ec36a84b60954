#include "sim/boot_target.h"

#include <algorithm>

#include "download/boot_block.h"
#include "download/eeprom_routine.h"

namespace {

constexpr std::size_t kMinDataBlockLength = kDataBlockOverhead;  // type, count, checksum
// The routine copies its 8-byte marker from its own code at FFD8 into the EEPROM's first bytes.

}  // namespace

CBootTarget::CBootTarget() : CBootTarget(Options()) {}

CBootTarget::CBootTarget(Options options) : m_options(std::move(options)) {
    m_ram.fill(kRamFill);
}

bool CBootTarget::PauseBefore(Nanoseconds arrival) const {
    if (!m_hasArrival) {
        return false;
    }
    // Arrival times are free input (the fuzzer picks them): compare without signed overflow.
    const std::int64_t now = arrival.count();
    if (now < m_lastArrival) {
        return false;
    }
    const std::uint64_t gap =
        static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(m_lastArrival);
    // The arrival time is when a byte's last bit is in; the line was idle before its first bit.
    const std::uint64_t limit = static_cast<std::uint64_t>(m_options.byteTime.count()) +
                                static_cast<std::uint64_t>(m_options.framingPause.count());
    return gap > limit;
}

CBootTarget::Reaction CBootTarget::Receive(std::uint8_t byte, Nanoseconds arrival) {
    Reaction reaction;
    if (m_state == EState::kClosed) {
        return reaction;
    }
    ++m_bytesReceived;
    const bool pause = PauseBefore(arrival);
    m_hasArrival = true;
    m_lastArrival = arrival.count();

    if (m_options.hangUpAfterBytes && m_bytesReceived >= *m_options.hangUpAfterBytes) {
        m_state = EState::kClosed;
        reaction.event = EEvent::kHangUp;
        reaction.hangUp = true;
        return reaction;
    }
    if (pause && (m_state == EState::kInBlock || m_state == EState::kSkipping)) {
        reaction.discarded = m_block.size();
        m_block.clear();
        m_state = EState::kBlockStart;
    }

    switch (m_state) {
        case EState::kWaitSync:
            if (byte == kSyncByte) {
                reaction = StartDialogue();
            }
            break;
        case EState::kBlockStart:
            if (byte == kSyncByte) {
                const std::size_t discarded = reaction.discarded;
                reaction = StartDialogue();
                reaction.discarded = discarded;
            } else if (byte == kHeaderBlockType) {
                m_expected = kHeaderLength;
                m_block.assign(1, byte);
                m_state = EState::kInBlock;
            } else if (byte == kDataBlockType && m_haveHeader) {
                m_expected = m_dataLength;
                m_block.assign(1, byte);
                m_state = EState::kInBlock;
            } else {
                m_state = EState::kSkipping;
                reaction.event = EEvent::kUnexpectedByte;
            }
            break;
        case EState::kInBlock:
            m_block.push_back(byte);
            if (m_block.size() == m_expected) {
                const std::size_t discarded = reaction.discarded;
                reaction = CompleteBlock();
                reaction.discarded = discarded;
                m_block.clear();
            }
            break;
        case EState::kSkipping:
        case EState::kClosed:
            break;
    }
    return reaction;
}

void CBootTarget::Reset() {
    if (m_state == EState::kClosed) {
        return;
    }
    m_state = EState::kWaitSync;
    m_block.clear();
    m_haveHeader = false;
    m_headerAccepted = false;
}

CBootTarget::Reaction CBootTarget::StartDialogue() {
    m_state = EState::kBlockStart;
    m_ram.fill(kRamFill);
    m_written.reset();
    m_block.clear();
    m_haveHeader = false;
    m_headerAccepted = false;
    m_accepted = 0;
    m_ignoredSoFar.clear();
    m_blockNumber = 0;
    m_copy = 0;
    m_lastBlock.clear();
    m_mode = 0;
    Reaction reaction;
    reaction.event = EEvent::kSync;
    if (!m_options.silent) {
        reaction.reply = m_options.syncReply;
        reaction.delay = m_options.lateSync;
    }
    return reaction;
}

void CBootTarget::NumberBlock() {
    if (m_blockNumber == 0 || m_block != m_lastBlock) {
        ++m_blockNumber;
        m_copy = 0;
        m_lastBlock = m_block;
    }
    ++m_copy;
}

CBootTarget::Nanoseconds CBootTarget::ReplyDelay() const {
    Nanoseconds delay = m_options.lateReplies;
    if (m_copy == 1) {
        delay = std::max(delay, m_options.lateFirstCopies);
        if (const auto late = m_options.lateFirstCopy.find(m_blockNumber);
            late != m_options.lateFirstCopy.end()) {
            delay = std::max(delay, late->second);
        }
    }
    return delay;
}

CBootTarget::Reaction CBootTarget::Refuse(bool header, bool final) {
    Reaction reaction;
    reaction.event = EEvent::kRefusedByFault;
    if (header && !final) {
        // The data block that follows still needs its length to be framed, and is refused too.
        m_dataLength = m_block[kHeaderLengthOffset];
        m_haveHeader = true;
        m_headerAccepted = false;
    }
    return reaction;
}

CBootTarget::Reaction CBootTarget::CompleteBlock() {
    m_state = EState::kBlockStart;
    Reaction reaction;
    std::uint8_t checksum = 0;
    for (std::size_t i = 0; i + 1 < m_block.size(); ++i) {
        checksum ^= m_block[i];
    }
    if (checksum != m_block.back()) {
        reaction.event = EEvent::kBadChecksum;
        return reaction;
    }

    const bool header = m_block[0] == kHeaderBlockType;
    bool final = false;
    if (header) {
        final = m_block[kHeaderModeOffset] != 0 || m_block[kHeaderLengthOffset] == 0;
        if (!final && m_block[kHeaderLengthOffset] < kMinDataBlockLength) {
            reaction.event = EEvent::kBadHeaderLength;
            return reaction;
        }
    }
    NumberBlock();
    reaction.block = m_blockNumber;
    reaction.copy = m_copy;

    const unsigned number = m_accepted + 1;
    const auto rule = m_options.ignoredBlocks.find(number);
    if (m_options.silent || (m_options.stopAfter && m_accepted >= *m_options.stopAfter)) {
        reaction.event = EEvent::kIgnoredByFault;
        return reaction;
    }
    if ((final && m_options.refuseFinal) || m_options.refusedBlocks.count(m_blockNumber) > 0) {
        Reaction refusal = Refuse(header, final);
        refusal.block = reaction.block;
        refusal.copy = reaction.copy;
        return refusal;
    }
    if (!header && !m_headerAccepted) {
        reaction.event = EEvent::kDataWithoutHeader;
        return reaction;
    }
    if (rule != m_options.ignoredBlocks.end() && m_ignoredSoFar[number] < rule->second) {
        ++m_ignoredSoFar[number];
        reaction.event = EEvent::kIgnoredByFault;
        return reaction;
    }

    ++m_accepted;
    if (final) {
        m_mode = m_block[kHeaderModeOffset];
        m_haveHeader = false;
        m_headerAccepted = false;
        m_state = EState::kWaitSync;
        reaction.event = EEvent::kFinalAccepted;
    } else if (header) {
        m_address = static_cast<std::uint16_t>(HeaderAddress(m_block.data()));
        m_dataLength = m_block[kHeaderLengthOffset];
        m_haveHeader = true;
        m_headerAccepted = true;
        reaction.event = EEvent::kHeaderAccepted;
    } else {
        // The payload lies between the count byte and the checksum; the count byte itself only
        // says how much of it the host took from its image.
        const std::size_t payload = m_block.size() - kMinDataBlockLength;
        for (std::size_t i = 0; i < payload; ++i) {
            const std::size_t address = (m_address + i) % kRamSize;
            m_ram[address] = m_block[kDataPayloadOffset + i];
            m_written.set(address);
        }
        reaction.event = EEvent::kDataAccepted;
    }
    reaction.reply = kAcknowledgeByte;
    reaction.delay = ReplyDelay();
    if (m_options.hangUpAfter && m_accepted >= *m_options.hangUpAfter) {
        m_state = EState::kClosed;
        reaction.hangUp = true;
    }
    return reaction;
}

std::vector<std::pair<std::uint16_t, std::uint16_t>> CBootTarget::WrittenRanges() const {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges;
    std::size_t address = 0;
    while (address < kRamSize) {
        if (!m_written.test(address)) {
            ++address;
            continue;
        }
        const std::size_t first = address;
        while (address < kRamSize && m_written.test(address)) {
            ++address;
        }
        ranges.emplace_back(static_cast<std::uint16_t>(first),
                            static_cast<std::uint16_t>(address - 1));
    }
    return ranges;
}

bool CBootTarget::RoutinePresent() const {
    return std::equal(kEepromRoutine.begin(), kEepromRoutine.end(),
                      m_ram.begin() + kEepromRoutineAddress);
}

std::optional<std::vector<std::uint8_t>> CBootTarget::EepromContents() const {
    if (!RoutinePresent()) {
        return std::nullopt;
    }
    const auto marker = m_ram.begin() + kEepromRoutineAddress + kEepromMarkerOffset;
    std::vector<std::uint8_t> eeprom(marker, marker + kEepromMarkerLength);
    eeprom.insert(eeprom.end(), m_ram.begin(), m_ram.begin() + (kEepromSize - kEepromMarkerLength));
    return eeprom;
}
