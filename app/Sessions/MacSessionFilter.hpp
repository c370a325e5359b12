#pragma once
// The filter of the sessions list: every row, the running ones or the ones waiting for the user.

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app {

enum class MacSessionFilter { all, running, waiting };

std::string_view rawValue(MacSessionFilter filter);
/// Exactly "all", "running" or "waiting"; nothing otherwise.
std::optional<MacSessionFilter> macSessionFilter(std::string_view raw);
/// The filter's label in the interface language.
std::string label(MacSessionFilter filter);

} // namespace zentrova::app
