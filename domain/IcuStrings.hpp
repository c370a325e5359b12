#pragma once
// Conversions between UTF-8 and ICU's strings, for the .cpp files of the domain that use ICU.
// Includes ICU: never include it from a public header.

#include <unicode/unistr.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zentrova::domain::icu_strings {

inline icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

inline std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace zentrova::domain::icu_strings
