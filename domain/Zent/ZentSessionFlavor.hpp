#pragma once
// The flavour that the assistant's host gives its sessions, and the one test whether a session is the
// assistant's.

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::domain {

struct ZentSessionFlavor {
    static constexpr std::string_view hermesZent = "hermes-zent";

    /// True when the flavour, fully lower-cased (not trimmed), is "hermes-zent".
    static bool isZent(const std::optional<std::string>& flavor);
};

} // namespace zentrova::domain
