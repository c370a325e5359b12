#pragma once
// The few Unicode text rules the domain shares with the phone, on ICU so that both sides agree:
// trimming, lower-casing and splitting at white space.

#include <string>
#include <string_view>
#include <vector>

namespace zentrova::domain {

struct UnicodeText {
    /// `text` without the space separators (general category Zs) and tabs at both ends; line
    /// breaks are kept. Invalid UTF-8 is replaced by U+FFFD.
    static std::string trimmingSpaces(std::string_view text);
    /// The full Unicode lower-case mapping, independent of any locale.
    static std::string lowercased(std::string_view text);
    /// The pieces of `text` between runs of White_Space characters (line breaks included); no
    /// empty pieces.
    static std::vector<std::string> splitAtWhiteSpace(std::string_view text);
};

} // namespace zentrova::domain
