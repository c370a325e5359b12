#pragma once
// Turns any failure of a relay request or of URL loading into one of four kinds, and each kind into
// the one short sentence the user sees (Simplified Chinese, or English).

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

/// An error whose description may be shown to users.
class LocalizedError {
public:
    virtual ~LocalizedError() = default;
    virtual std::optional<std::string> errorDescription() const = 0;
};

/// Marks an error type whose description is already written for users, in any script.
class LocalizedUserFacingError : public LocalizedError {};

struct UserFacingError {
    enum class Kind { noInternet, serverUnreachable, updateRequired, generic };
    enum class Language { zhHans, en };

    static Kind kindForURLCode(int code);
    static Kind kind(const std::exception_ptr& error);
    static std::string text(const std::exception_ptr& error);
    static std::string text(const std::exception_ptr& error, Language language);
    /// True when `text` is the no-internet sentence of the current language (the view then offers to
    /// open the system settings).
    static bool suggestsOpeningSettings(std::string_view text);

    static std::string noInternetText(Language language = currentLanguage());
    static std::string serverUnreachableText(Language language = currentLanguage());
    static std::string updateRequiredText(Language language = currentLanguage());
    static std::string genericText(Language language = currentLanguage());
    static std::string cancelledText(Language language = currentLanguage());

    /// The process's language, resolved once from the locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG):
    /// Chinese when the first preference begins with "zh", English otherwise.
    static Language currentLanguage();
};

} // namespace zentrova::kit
