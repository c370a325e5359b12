#pragma once
// Turns a previewed file's bytes into display text without knowing its encoding: a byte-order mark
// decides first, then UTF-8 (also with a character cut at the end), then the legacy encodings in a
// fixed order. Bytes that look binary give no text.

#include "platform/crypto/Bytes.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct PreviewTextDecoder {
    struct Decoded {
        std::string text;
        /// Read as UTF-8 (with or without a mark, and for empty data).
        bool isUTF8 = true;
        friend bool operator==(const Decoded&, const Decoded&) = default;
    };

    /// How many leading bytes the not-text tests look at.
    static constexpr std::size_t headBytes = 8192;

    /// The text of `data`, or nothing when it is not text or cannot be decoded.
    static std::optional<Decoded> decode(platform::ByteView data);
};

} // namespace zentrova::kit
