#pragma once
// Links the image placeholders in a terminal prompt ("[Image #3]") to the attachments pasted with it,
// so that a prompt shown together with its images does not show each of them twice.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct TranscriptImagePlaceholder {
    /// The paste number in an attachment name such as "claude-image-3.png"; nothing for any other name.
    static std::optional<std::int64_t> pasteID(std::string_view attachmentName);
    /// The prompt without the placeholders of the shown paste numbers (each with at most one space or
    /// tab after it), trimmed; unchanged when nothing was removed.
    static std::string removingShownPlaceholders(std::string_view text,
                                                 const std::set<std::int64_t>& shownIDs);
};

} // namespace zentrova::kit
