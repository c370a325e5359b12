#include "widgets/WidgetSnapshotPrivacy.hpp"

#include "platform/text/Pattern.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <array>

namespace zentrova::widgets::WidgetSnapshotPrivacy {

namespace text = platform::text;

namespace {

// A bearer header, a key name with "=" or ":", and a bare token with a known credential prefix.
// Compiled once, shared by every thread.
const std::array<text::Pattern, 3>& widgetSecretPatterns() {
    static const std::array<text::Pattern, 3> patterns{
        text::Pattern(R"((?i)(authorization\s*:\s*bearer\s+)\S+)"),
        text::Pattern(R"((?i)((?:api[_-]?key|token|secret|password)\s*[=:]\s*)\S+)"),
        text::Pattern(R"(\b(?:sk|ghp|github_pat)_[A-Za-z0-9_-]{12,}\b)"),
    };
    return patterns;
}

} // namespace

std::optional<std::string> sanitizedLabel(const std::optional<std::string>& input, std::size_t limit) {
    if (!input)
        return std::nullopt;
    std::string label = *input;
    std::replace(label.begin(), label.end(), '\n', ' ');
    // The token pattern keeps no group: its whole match becomes the marker. A text the matcher gives
    // up on is not shown at all, since it could not be searched whole.
    const auto& patterns = widgetSecretPatterns();
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        auto replaced =
            patterns[i].replaceAllChecked(label, i + 1 < patterns.size() ? "$1[REDACTED]" : "[REDACTED]");
        if (!replaced)
            return std::nullopt;
        label = std::move(*replaced);
    }
    label = text::collapse(label, text::isWhiteSpace);
    if (label.empty())
        return std::nullopt;
    if (text::characterCount(label) <= limit)
        return label;
    return text::prefixCharacters(label, limit > 3 ? limit - 3 : 0) + "...";
}

} // namespace zentrova::widgets::WidgetSnapshotPrivacy
