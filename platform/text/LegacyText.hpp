#pragma once
// Strict decoding of text in the encodings a computer's files may use besides UTF-8: UTF-16 and UTF-32
// of either byte order, and the legacy Chinese, Japanese and Western single- and multi-byte encodings.
// A byte sequence the encoding does not define fails the whole text; nothing is replaced.

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::platform::text {

enum class LegacyEncoding {
    utf16LittleEndian,
    utf16BigEndian,
    utf32LittleEndian,
    utf32BigEndian,
    gb18030,
    big5,
    shiftJIS,
    windows1252,
    iso8859_1,
};

/// The UTF-8 text of `bytes` read in `encoding` (no byte-order mark is expected or removed); nothing
/// when any sequence is invalid or unmapped, or a multi-byte character is cut at the end.
std::optional<std::string> decodeLegacy(std::string_view bytes, LegacyEncoding encoding);

} // namespace zentrova::platform::text
