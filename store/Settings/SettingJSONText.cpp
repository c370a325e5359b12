#include "store/Settings/SettingJSONText.hpp"

#include "platform/text/Text.hpp"
#include "store/Settings/SettingJSONValue.hpp"

#include <cmath>

namespace zentrova::store {

namespace detail {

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

} // namespace detail

namespace {

/// The writer's model with reals as the setting table writes them; nothing when a real cannot be
/// written.
std::optional<platform::Json> writable(const SettingJSONValue& value) {
    using Kind = SettingJSONValue::Kind;
    using platform::Json;
    switch (value.kind()) {
    case Kind::boolean:
        return Json(*value.boolValue());
    case Kind::integer:
        return Json(*value.intValue());
    case Kind::floating:
        return detail::writableReal(*value.doubleValue());
    case Kind::string:
        return Json(*value.stringValue());
    case Kind::array: {
        Json out = Json::array();
        for (const auto& element : *value.arrayValue()) {
            auto written = writable(element);
            if (!written)
                return std::nullopt;
            out.push_back(std::move(*written));
        }
        return out;
    }
    case Kind::object: {
        Json out = Json::object();
        for (const auto& [name, element] : *value.objectValue()) {
            auto written = writable(element);
            if (!written)
                return std::nullopt;
            out[name] = std::move(*written);
        }
        return out;
    }
    case Kind::null:
        break;
    }
    return Json(nullptr);
}

} // namespace

std::string settingJSONString(const SettingJSONValue& value, bool escapeSlashes) {
    auto model = writable(value);
    if (!model)
        return "null";
    return detail::writeJSON(*model, escapeSlashes).value_or("null");
}

bool sameSettingJSON(const SettingJSONValue& a, const SettingJSONValue& b) {
    using Kind = SettingJSONValue::Kind;
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case Kind::string:
        return detail::sameText(*a.stringValue(), *b.stringValue());
    case Kind::array: {
        const auto& x = *a.arrayValue();
        const auto& y = *b.arrayValue();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!sameSettingJSON(x[i], y[i]))
                return false;
        return true;
    }
    case Kind::object: {
        const auto& x = *a.objectValue();
        const auto& y = *b.objectValue();
        if (x.size() != y.size())
            return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !sameSettingJSON(i->second, j->second))
                return false;
        return true;
    }
    default:
        // Booleans, integers and reals by value, null equal to null.
        return a == b;
    }
}

} // namespace zentrova::store
