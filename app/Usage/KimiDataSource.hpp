#pragma once
// The two path checks of the Kimi Code home a user names: a root must lie below the home folder and
// must not name anything that looks like a credential, key or settings file.

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app {

struct KimiDataSource {
    KimiDataSource() = delete;

    /// The standardized root when `raw` is absolute, free of line breaks and NUL, strictly below the
    /// standardized `home` and free of forbidden components; nothing otherwise.
    static std::optional<std::string> sanitizedRoot(std::string_view raw, std::string_view home);
    /// Some "/"-separated piece, lower-cased, names a credential, token, secret, key or settings file.
    static bool hasForbiddenComponent(std::string_view relative);
};

} // namespace zentrova::app
