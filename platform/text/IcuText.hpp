#pragma once
// Conversions between UTF-8 and ICU's strings for the .cpp files of platform/text. Includes ICU:
// nothing outside platform/text includes it.

#include <unicode/unistr.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zentrova::platform::text::icu_text {

/// Invalid UTF-8 becomes U+FFFD.
inline icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

inline std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace zentrova::platform::text::icu_text
