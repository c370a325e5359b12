#include "store/Settings/SettingJSONValue.hpp"

#include "platform/Json.hpp"
#include "store/Settings/SettingJSONText.hpp"

#include <limits>

namespace zentrova::store {

using platform::Json;

SettingJSONValue::SettingJSONValue()
    : storage_(std::monostate{}) {}
SettingJSONValue::SettingJSONValue(bool value)
    : storage_(value) {}
SettingJSONValue::SettingJSONValue(std::int64_t value)
    : storage_(value) {}
SettingJSONValue::SettingJSONValue(double value)
    : storage_(value) {}
SettingJSONValue::SettingJSONValue(std::string value)
    : storage_(std::move(value)) {}
SettingJSONValue::SettingJSONValue(Array value)
    : storage_(std::make_shared<const Array>(std::move(value))) {}
SettingJSONValue::SettingJSONValue(Object value)
    : storage_(std::make_shared<const Object>(std::move(value))) {}

const bool* SettingJSONValue::boolValue() const {
    return std::get_if<bool>(&storage_);
}
const std::int64_t* SettingJSONValue::intValue() const {
    return std::get_if<std::int64_t>(&storage_);
}
const double* SettingJSONValue::realValue() const {
    return std::get_if<double>(&storage_);
}
const std::string* SettingJSONValue::stringValue() const {
    return std::get_if<std::string>(&storage_);
}
const SettingJSONValue::Array* SettingJSONValue::arrayValue() const {
    const auto* p = std::get_if<std::shared_ptr<const Array>>(&storage_);
    return p ? p->get() : nullptr;
}
const SettingJSONValue::Object* SettingJSONValue::objectValue() const {
    const auto* p = std::get_if<std::shared_ptr<const Object>>(&storage_);
    return p ? p->get() : nullptr;
}

namespace {

std::optional<SettingJSONValue> convert(const Json& any, std::size_t level) {
    if (level > platform::json::maxDepth)
        return std::nullopt;
    switch (any.type()) {
    case Json::value_t::null:
        return SettingJSONValue();
    case Json::value_t::boolean:
        return SettingJSONValue(any.get<bool>());
    case Json::value_t::number_integer:
        return SettingJSONValue(any.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        auto value = any.get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return SettingJSONValue(static_cast<std::int64_t>(value));
        // Past the 64-bit range only a double can carry the number.
        return SettingJSONValue(static_cast<double>(value));
    }
    case Json::value_t::number_float:
        return SettingJSONValue(any.get<double>());
    case Json::value_t::string:
        return SettingJSONValue(any.get<std::string>());
    case Json::value_t::array: {
        SettingJSONValue::Array out;
        out.reserve(any.size());
        for (const auto& element : any) {
            auto value = convert(element, level + 1);
            if (!value)
                return std::nullopt;
            out.push_back(std::move(*value));
        }
        return SettingJSONValue(std::move(out));
    }
    case Json::value_t::object: {
        SettingJSONValue::Object out;
        for (const auto& [name, element] : any.items()) {
            auto value = convert(element, level + 1);
            if (!value)
                return std::nullopt;
            out.emplace(name, std::move(*value));
        }
        return SettingJSONValue(std::move(out));
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    return std::nullopt;
}

/// The writer's model with reals as the setting table writes them; nothing when a real cannot be
/// written.
std::optional<Json> writable(const SettingJSONValue& value) {
    using Kind = SettingJSONValue::Kind;
    switch (value.kind()) {
    case Kind::boolean:
        return Json(*value.boolValue());
    case Kind::integer:
        return Json(*value.intValue());
    case Kind::real:
        return detail::writableReal(*value.realValue());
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

std::optional<SettingJSONValue> SettingJSONValue::fromAny(const Json& any) {
    return convert(any, 0);
}

std::optional<SettingJSONValue> SettingJSONValue::parse(std::string_view text) {
    auto parsed = platform::json::tryParse(text);
    if (!parsed)
        return std::nullopt;
    return fromAny(*parsed);
}

std::string SettingJSONValue::jsonString(bool escapeSlashes) const {
    auto model = writable(*this);
    if (!model)
        return "null";
    return detail::writeJSON(*model, escapeSlashes).value_or("null");
}

Json SettingJSONValue::anyValue() const {
    switch (kind()) {
    case Kind::boolean:
        return Json(*boolValue());
    case Kind::integer:
        return Json(*intValue());
    case Kind::real:
        return Json(*realValue());
    case Kind::string:
        return Json(*stringValue());
    case Kind::array: {
        Json out = Json::array();
        for (const auto& element : *arrayValue())
            out.push_back(element.anyValue());
        return out;
    }
    case Kind::object: {
        Json out = Json::object();
        for (const auto& [name, element] : *objectValue())
            out[name] = element.anyValue();
        return out;
    }
    case Kind::null:
        break;
    }
    return Json(nullptr);
}

bool operator==(const SettingJSONValue& a, const SettingJSONValue& b) {
    using Kind = SettingJSONValue::Kind;
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case Kind::boolean:
        return *a.boolValue() == *b.boolValue();
    case Kind::integer:
        return *a.intValue() == *b.intValue();
    case Kind::real:
        return *a.realValue() == *b.realValue();
    case Kind::string:
        return detail::sameText(*a.stringValue(), *b.stringValue());
    case Kind::array:
        return *a.arrayValue() == *b.arrayValue();
    case Kind::object: {
        const auto& x = *a.objectValue();
        const auto& y = *b.objectValue();
        if (x.size() != y.size())
            return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !(i->second == j->second))
                return false;
        return true;
    }
    case Kind::null:
        return true;
    }
    return false;
}

} // namespace zentrova::store
