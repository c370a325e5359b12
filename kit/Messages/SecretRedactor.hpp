#pragma once
// Masks the secrets that turn up in agent transcripts before they leave the device: provider keys,
// code-hosting tokens, cloud access key ids, JSON web tokens, bearer credentials and assignments to
// names such as "password". Pure; the patterns are compiled once for the process.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::platform::text {
class Pattern;
}

namespace zentrova::kit {

struct SecretRedactor {
    /// The mask that replaces a secret.
    static constexpr std::string_view mask = "\u2022\u2022\u2022\u2022";

    /// The six (pattern, replacement) rules in the order they are applied.
    static const std::vector<std::pair<platform::text::Pattern, std::string>>& regexes();
    /// `text` with every recognised secret masked, rule after rule.
    static std::string redact(std::string_view text);
};

} // namespace zentrova::kit
