#pragma once
// Turns any failure of a relay request, a pairing-code or QR login, a server connectivity test or of
// URL loading into one of four kinds, and each kind into the one short sentence the user sees. The
// sentences are the kit's localised texts, keyed by their Simplified Chinese wording.

#include "domain/Localization/ZVLanguage.hpp"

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
    using Language = domain::ZVLanguage;

    static Kind kindForURLCode(int code);
    /// The first rule that matches: a URL-loading error, the relay API's, the pairing code's and the
    /// connectivity check's network failures by their URL code; the relay API's HTTP statuses (426
    /// asks for an update), then the pairing code's and the connectivity check's (no update there),
    /// 500 and above being an unreachable server; anything else is generic.
    static Kind kind(const std::exception_ptr& error);
    /// The sentence of the error's kind; for a generic one the error's own description when it is
    /// written for users (or holds a CJK ideograph), the cancellation sentence for a cancelled task,
    /// else the generic sentence.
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

    /// The language of the kit's texts: `ZVLanguage::resolved()`.
    static Language currentLanguage();
};

} // namespace zentrova::kit
