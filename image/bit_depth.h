#pragma once
// The 8-to-16 and 16-to-8 bit-depth tables.  They are built at compile time, so they are
// ready before start-up and in every test; init_bit_depth_tables stays for the start-up
// sequence and always succeeds.

#include <array>
#include <cstddef>
#include <cstdint>

namespace bit_depth_detail
{
constexpr std::array<uint16_t, 256> make_8_to_16()
{
    std::array<uint16_t, 256> t{};
    for (uint32_t v = 0; v < 256; v++)
        t[v] = uint16_t((v * 65535u + 127u) / 255u);
    return t;
}
constexpr std::array<uint8_t, 65536> make_16_to_8()
{
    std::array<uint8_t, 65536> t{};
    for (uint32_t v = 0; v < 65536; v++)
        t[v] = uint8_t((v * 255u + 32767u) / 65535u);
    return t;
}
} // namespace bit_depth_detail

alignas(64) inline constexpr std::array<uint16_t, 256> bit_depth_8_to_16 = bit_depth_detail::make_8_to_16();
alignas(64) inline constexpr std::array<uint8_t, 65536> bit_depth_16_to_8 = bit_depth_detail::make_16_to_8();

inline bool init_bit_depth_tables()
{
    return false;
}

// The same mappings as arithmetic, for vectorised loops.
inline uint16_t widen_8_to_16(uint32_t v)
{
    return uint16_t(v * 257u);
}
inline uint8_t narrow_16_to_8(uint32_t v)
{
    // x / 65535 for x = v * 255 + 32767 < 2^24, without a division.
    uint32_t x = v * 255u + 32767u;
    return uint8_t((x + (x >> 16) + 1u) >> 16);
}
