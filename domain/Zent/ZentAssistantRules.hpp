#pragma once
// The rules around assistants on one computer: the limits, the identifier and name rules, the
// duplicate-name test and the language tag sent when an assistant is created.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::domain {

struct ZentAssistantSummary;

struct ZentAssistantRules {
    static constexpr std::size_t maxAssistants = 5;
    /// In Unicode scalars.
    static constexpr std::size_t maxNameLength = 20;
    static constexpr std::string_view defaultAvatar = "aries";

    /// 1 to 64 scalars of lower-case ASCII letters, digits, "-" and "_", starting with a letter or digit.
    static bool isValidID(std::string_view id);
    /// The name to store: trimmed of white space and line breaks, composed (NFC), 1 to 20 scalars, no
    /// control or format character and no line or paragraph separator inside; nothing otherwise.
    static std::optional<std::string> validatedName(std::string_view raw);
    /// True when a named summary other than `excluding` has the same name, compared composed and
    /// lower-cased (not trimmed).
    static bool isDuplicate(std::string_view name, const std::vector<ZentAssistantSummary>& among,
                            const std::optional<std::string>& excluding = std::nullopt);
    /// "zh-Hans" when the most preferred tag begins with "zh" in any case, else "en".
    static std::string lang(const std::vector<std::string>& preferredLanguages);
};

} // namespace zentrova::domain
