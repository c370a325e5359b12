#include "store/Settings/SettingJSONText.hpp"

#include "platform/text/Text.hpp"

#include <cmath>

namespace zentrova::store::detail {

std::optional<platform::Json> writableReal(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    constexpr double limit = 9007199254740992.0; // 2^53
    if (std::trunc(value) == value && std::fabs(value) < limit)
        return platform::Json(static_cast<std::int64_t>(value));
    return platform::Json(value);
}

std::optional<std::string> writeJSON(const platform::Json& value, bool escapeSlashes) {
    try {
        return platform::json::writeCompact(value, escapeSlashes ? platform::SlashEscaping::escaped
                                                                 : platform::SlashEscaping::plain);
    } catch (...) {
        return std::nullopt;
    }
}

bool sameText(const std::string& a, const std::string& b) {
    return a == b || platform::text::nfc(a) == platform::text::nfc(b);
}

} // namespace zentrova::store::detail
