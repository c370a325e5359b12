#pragma once
// The one sanitiser of free texts bound for the home-screen widgets and the watch: credentials an
// agent's text may carry are hidden, the text folded to one line and cut to the caller's length.

#include <cstddef>
#include <optional>
#include <string>

namespace zentrova::widgets::WidgetSnapshotPrivacy {

/// The label limit of scheduled items.
inline constexpr std::size_t maxLabelLength = 60;

/// Nothing for an absent or blank text. Longer than `limit` user-perceived characters: the first
/// limit - 3 (at least none) followed by "...".
std::optional<std::string> sanitizedLabel(const std::optional<std::string>& text, std::size_t limit);

} // namespace zentrova::widgets::WidgetSnapshotPrivacy
