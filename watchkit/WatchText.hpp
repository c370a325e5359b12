#pragma once
// Text rules of the watch values that count what a person sees: user-perceived characters
// (grapheme clusters), so that an emoji or a letter with combining marks counts once.

#include <string>
#include <string_view>
#include <vector>

namespace zentrova::watch {

struct WatchText {
    /// The grapheme clusters of `text`, in order.
    static std::vector<std::string> characters(std::string_view text);
    /// The first `count` user-perceived characters.
    static std::string prefix(std::string_view text, std::size_t count);
    /// The upper-case form (full Unicode mapping, no locale).
    static std::string uppercased(std::string_view text);
    /// The lower-case form (full Unicode mapping, no locale).
    static std::string lowercased(std::string_view text);
};

} // namespace zentrova::watch
