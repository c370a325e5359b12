#pragma once
// The user-interface language of the process: Simplified Chinese or English, resolved once from the
// user's language preferences and the localisations the program carries.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::domain {

class ZVLanguage {
public:
    enum Value : std::uint8_t { zhHans, en };

    constexpr ZVLanguage(Value value)
        : value_(value) {}
    constexpr operator Value() const { return value_; }
    constexpr Value value() const { return value_; }

    /// "zh-Hans" or "en".
    std::string_view rawValue() const;
    /// The name of the language's folder in a resource bundle ("zh-Hans", "en").
    std::string_view lprojName() const;
    /// The formatting locale: "zh_CN" or "en_US".
    std::string_view localeIdentifier() const;

    /// Only the two exact raw values give a language.
    static std::optional<ZVLanguage> fromRawValue(std::string_view raw);
    static constexpr std::array<Value, 2> allCases() { return {zhHans, en}; }

    /// The first non-empty entry decides: lower-cased, "zh…" gives `zhHans`, anything else `en`; no
    /// such entry gives `en`.
    static ZVLanguage resolve(const std::vector<std::string>& preferred);
    /// The language of this process, resolved on first read and fixed for the run.
    static ZVLanguage resolved();

    /// The carried localisations ("zh-Hans", "en") that match the user's languages, in the user's
    /// order: what `resolved` decides from.
    static std::vector<std::string> preferredLocalizations(const std::vector<std::string>& userLanguages);
    /// The user's languages as tags ("zh-CN", "en-US"): the LANGUAGE list, then LC_ALL, LC_MESSAGES
    /// or LANG; the C and POSIX locales name no language.
    static std::vector<std::string> userLanguages();

private:
    Value value_;
};

std::ostream& operator<<(std::ostream& out, ZVLanguage language);

} // namespace zentrova::domain

template <>
struct std::hash<zentrova::domain::ZVLanguage> {
    std::size_t operator()(zentrova::domain::ZVLanguage v) const noexcept {
        return static_cast<std::size_t>(v.value());
    }
};
