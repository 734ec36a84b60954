#pragma once

#include <cstdint>
#include <vector>

#include "download/boot_block.h"
#include "download/protocol.h"

// What a host sends to load the single byte 0x12 at 0000 to SRAM, one entry a transmission: the
// sync byte, then blocks 1 to 3 (header, data block, final header). The board's own tests play
// it to the board byte for byte.
inline std::vector<std::vector<std::uint8_t>> SingleByteDownload() {
    CBootBlock block;
    std::vector<std::uint8_t> image(64, 0xFF);
    image[0] = 0x12;
    std::vector<std::vector<std::uint8_t>> blocks{{kSyncByte}};
    block.BuildHeader(0x0000, 65);
    blocks.emplace_back(block.m_buffer, block.m_buffer + 8);
    block.BuildData(64, image.data());
    blocks.emplace_back(block.m_buffer, block.m_buffer + 67);
    block.BuildFinal(2);
    blocks.emplace_back(block.m_buffer, block.m_buffer + 8);
    return blocks;
}
