/*
 * Ties pasted images to their marks in the prompt through a shared number. One function reads that
 * number from an attachment name, the other cuts the marks whose numbers are in a given set. Both
 * take the digits from a pattern's first group and convert them with the same helper.
 */
#include "kit/Messages/TranscriptImagePlaceholder.hpp"

#include "platform/text/Pattern.hpp"
#include "platform/text/Text.hpp"

#include <charconv>

namespace zentrova::kit {

namespace {

using platform::text::Pattern;

const Pattern& attachmentNamePattern() {
    static const Pattern pattern(R"(^claude-image-([0-9]{1,9})\.[a-z0-9]{2,5}$)");
    return pattern;
}

const Pattern& placeholderPattern() {
    // One following blank goes with the mark, so "a [Image #3] b" becomes "a b" without a double
    // space.
    static const Pattern pattern(R"(\[Image #([0-9]{1,9})\][ \t]?)");
    return pattern;
}

/// At most nine ASCII digits, so the number always fits.
std::optional<std::int64_t> decimal(const std::optional<std::string>& digits) {
    if (!digits)
        return std::nullopt;
    std::int64_t value = 0;
    // Leading zeros are accepted: "007" gives 7.
    auto [end, error] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
    if (error != std::errc() || end != digits->data() + digits->size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::int64_t> TranscriptImagePlaceholder::pasteID(std::string_view attachmentName) {
    auto match = attachmentNamePattern().firstMatch(attachmentName);
    // "$" also matches before a final line break, which no file name has.
    if (!match || match->end != attachmentName.size() || match->groups.empty())
        return std::nullopt;
    return decimal(match->groups[0]);
}

std::string TranscriptImagePlaceholder::removingShownPlaceholders(std::string_view text,
                                                                  const std::set<std::int64_t>& shownIDs) {
    if (shownIDs.empty())
        return std::string(text);
    const auto matches = placeholderPattern().allMatches(text);
    std::string out;
    std::size_t cursor = 0;
    bool removed = false;
    for (const auto& match : matches) {
        auto number = match.groups.empty() ? std::nullopt : decimal(match.groups[0]);
        // A mark that stays does not move the cursor, so its text is copied with the next piece or
        // the tail.
        if (!number || !shownIDs.contains(*number))
            continue;
        out.append(text.substr(cursor, match.start - cursor));
        cursor = match.end;
        removed = true;
    }
    // Returning the input here keeps its outer white space; only a prompt that lost a mark is
    // trimmed.
    if (!removed)
        return std::string(text);
    out.append(text.substr(cursor));
    return platform::text::trim(out, platform::text::isSpaceOrNewline);
}

} // namespace zentrova::kit
