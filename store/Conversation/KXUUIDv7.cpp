/*
 * Builds a version 7 UUID text by filling sixteen bytes with time and random draws, then
 * overwriting the version and variant bits before the hex digits are written.
 */
#include "store/Conversation/KXUUIDv7.hpp"

#include <array>
#include <random>

namespace zentrova::store {

std::uint64_t KXUUIDv7::systemDraw() {
    thread_local std::mt19937_64 engine{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    return engine();
}

std::string KXUUIDv7::string(std::int64_t milliseconds, const Random& random) {
    std::array<std::uint8_t, 16> bytes{};
    const auto time = static_cast<std::uint64_t>(milliseconds);
    // The highest time byte comes first, which makes text order follow time order: 0x0123456789AB
    // fills the bytes 01 23 45 67 89 AB.
    for (int i = 0; i < 6; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(time >> (8 * (5 - i)));
    for (std::size_t i = 6; i < 16; ++i)
        bytes[i] = static_cast<std::uint8_t>(random() & 0xFF);
    bytes[6] = static_cast<std::uint8_t>(0x70 | (bytes[6] & 0x0F));
    // Six random bits stay below the fixed top bits 10: a draw of 0xFF becomes 0xBF.
    bytes[8] = static_cast<std::uint8_t>(0x80 | (bytes[8] & 0x3F));
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace zentrova::store
