#pragma once
// Key material and sealed documents as text: standard Base64 with padding, and URL-safe Base64
// without (the pairing QR text carries a key that way). Decoding ignores white space and missing
// padding and refuses every character outside the alphabet. The kit's face over platform/Base64,
// adding the URL-safe variant's writing and the kit's error.

#include "platform/Error.hpp"
#include "platform/WireEnum.hpp"
#include "platform/crypto/Bytes.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

enum class Base64Variant { base64, base64url };

inline constexpr auto base64VariantNames = platform::makeWireTable<Base64Variant>(
    std::pair{Base64Variant::base64, "base64"}, std::pair{Base64Variant::base64url, "base64url"});

/// The variant whose raw value is exactly `text`.
inline std::optional<Base64Variant> base64VariantFromRawValue(std::string_view text) {
    return base64VariantNames.parse(text);
}

class Base64CodingError : public Error {
public:
    enum class Code { invalidInput };
    explicit Base64CodingError(Code c = Code::invalidInput)
        : Error("invalid Base64 input")
        , code(c) {}
    bool operator==(const Base64CodingError& other) const { return code == other.code; }
    Code code;
};

struct Base64Coding {
    /// The text of `bytes` in the variant's alphabet: padded for `base64`, unpadded for `base64url`.
    static std::string encode(platform::ByteView bytes, Base64Variant variant = Base64Variant::base64);
    /// Standard padded Base64 of `bytes` appended to `out`. Appending pieces whose sizes before the
    /// last are multiples of 3 gives the text of their concatenation.
    static void append(platform::ByteView bytes, std::string& out);

    /// The bytes of `text` (UTF-8). Unicode white space anywhere is ignored and missing padding is
    /// supplied; `base64url` also accepts the standard alphabet. Throws Base64CodingError for any other
    /// character, invalid UTF-8, a dangling character or a group of padding only.
    static platform::Bytes decode(std::string_view text, Base64Variant variant = Base64Variant::base64);
    /// True for standard base64 as `encode` writes it: the alphabet only, on one line, whole groups of
    /// four, and at most two "=" at the very end. For values that must not be taken when damaged.
    static bool isStrict(std::string_view text);
};

} // namespace zentrova::kit
