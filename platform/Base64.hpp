#pragma once
// Base64 of RFC 4648 in the standard alphabet: writing with padding, strict reading of whole groups
// for values that must not be taken when damaged, and a lenient reading (white space, missing padding,
// optionally the URL-safe letters) for text people and other programs pass around.

#include "platform/crypto/Bytes.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::platform {

struct Base64 {
    /// Standard padded Base64 of `bytes`.
    static std::string encode(ByteView bytes);
    /// Standard padded Base64 of `bytes` appended to `out`. Appending pieces whose sizes before the
    /// last are multiples of 3 gives the text of their concatenation.
    static void append(ByteView bytes, std::string& out);

    /// True for standard Base64 as `encode` writes it: the alphabet only, on one line, whole groups of
    /// four, and at most two "=" at the very end.
    static bool isStrict(std::string_view text);
    /// The bytes of strict text (see isStrict) whose bits under the padding are zero, in one pass, so
    /// that one text stands for one byte string; nothing for any other text.
    static std::optional<Bytes> decodeStrict(std::string_view text);
    /// The bytes of `text` (UTF-8): Unicode white space anywhere is ignored and missing padding is
    /// supplied; `urlAlphabet` also accepts "-" and "_" for "+" and "/". Nothing for any other
    /// character, invalid UTF-8, a dangling character or a group of padding only.
    static std::optional<Bytes> decodeLenient(std::string_view text, bool urlAlphabet = false);
};

} // namespace zentrova::platform
