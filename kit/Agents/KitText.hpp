#pragma once
// Small text rules the agent and watch values share: trimming white space and line breaks (Unicode
// spaces included) and ASCII lower-casing of ids.

#include <string>
#include <string_view>

namespace zentrova::kit {

struct KitText {
    /// `text` without white space and line breaks at both ends (ASCII and the Unicode space
    /// characters, such as U+00A0, U+2028 and U+3000).
    static std::string trimmed(std::string_view text);
    /// `text` without spaces and tabs (and other non-line-break white space) at both ends.
    static std::string trimmedSpaces(std::string_view text);
    /// Letters A-Z lowered; everything else unchanged.
    static std::string lowercasedASCII(std::string_view text);
    /// True when the text has nothing but white space and line breaks.
    static bool isBlank(std::string_view text) { return trimmed(text).empty(); }
};

} // namespace zentrova::kit
