#pragma once
// The filter of the sessions list: every row, the running ones or the ones waiting for the user.

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app {

enum class SessionFilter { all, running, waiting };

std::string_view rawValue(SessionFilter filter);
/// Exactly "all", "running" or "waiting"; nothing otherwise.
std::optional<SessionFilter> macSessionFilter(std::string_view raw);
/// The filter's label in the interface language.
std::string label(SessionFilter filter);

} // namespace zentrova::app
