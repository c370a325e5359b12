#pragma once
// The cleaners of free text in usage documents, shared by normalisation, the usage store, the price
// writer and the CSV export: error codes, project names, model names and hashed references.

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct UsageText {
    /// Nothing for nothing or empty; a code of at most 32 bytes of "a"-"z", "0"-"9" and "-" as it is;
    /// any other text "unknown".
    static std::optional<std::string> errorCode(const std::optional<std::string>& code);
    /// The last "/"- or "\"-separated piece, trimmed, without line breaks, at most 64 characters;
    /// nothing when nothing is left.
    static std::optional<std::string> projectName(const std::optional<std::string>& name);
    /// Trimmed; every character outside letters, digits and "._:+@()[] -" becomes "-"; at most 64
    /// characters; nothing when nothing is left.
    static std::optional<std::string> modelName(std::string_view name);
    /// Twelve lower-case hexadecimal digits.
    static bool isHashRef(std::string_view text);
};

} // namespace zentrova::kit
