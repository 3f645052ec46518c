/*
 * Reads and writes little-endian fields in a byte vector; offsets are not checked, so offset plus
 * the field width must not pass the vector's size.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Little-endian field access for tests that check or tamper with byte layouts in place.
namespace heron::test {

using Bytes = std::vector<std::uint8_t>;

inline double DoubleAt(const Bytes& b, std::size_t offset) {
    std::uint64_t bits = 0;
    // Byte i fills bits 8i and up, so the bytes 00 00 00 00 00 00 F0 3F read as 1.0.
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(b[offset + i]) << (8 * i);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

inline void PutDouble(Bytes& b, std::size_t offset, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) b[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

inline std::int32_t Int32At(const Bytes& b, std::size_t offset) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(b[offset + i]) << (8 * i);
    // The unsigned value is converted to signed, so the bytes FF FF FF FF give -1.
    return static_cast<std::int32_t>(u);
}

}  // namespace heron::test
