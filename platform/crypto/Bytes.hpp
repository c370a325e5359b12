#pragma once
// Byte strings as the crypto layer passes them: owned `Bytes`, borrowed `ByteView`, and the views and
// hex forms that callers and tests need to move between text and bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::platform {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

/// The bytes of `text`, without a copy.
inline ByteView bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

/// The bytes as text (for JSON plaintexts), a copy.
inline std::string textOf(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct Hex {
    /// Lower-case hexadecimal, two digits per byte, no separator.
    static std::string encode(ByteView bytes);
    /// Decodes hexadecimal of either case; nothing for an odd length or a non-hex character.
    static std::optional<Bytes> decode(std::string_view text);
};

} // namespace zentrova::platform
