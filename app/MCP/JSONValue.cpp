#include "app/MCP/JSONValue.hpp"

#include "platform/Json.hpp"

#include <cmath>
#include <limits>

namespace zentrova::app::mcp {

JSONValue::JSONValue()
    : storage_(std::monostate{}) {}
JSONValue::JSONValue(bool value)
    : storage_(value) {}
JSONValue::JSONValue(std::int64_t value)
    : storage_(value) {}
JSONValue::JSONValue(double value)
    : storage_(value) {}
JSONValue::JSONValue(std::string value)
    : storage_(std::move(value)) {}
JSONValue::JSONValue(Array value)
    : storage_(std::make_shared<const Array>(std::move(value))) {}
JSONValue::JSONValue(Object value)
    : storage_(std::make_shared<const Object>(std::move(value))) {}

const bool* JSONValue::boolValue() const {
    return std::get_if<bool>(&storage_);
}
const std::int64_t* JSONValue::intPayload() const {
    return std::get_if<std::int64_t>(&storage_);
}
const double* JSONValue::numberValue() const {
    return std::get_if<double>(&storage_);
}
const std::string* JSONValue::stringValue() const {
    return std::get_if<std::string>(&storage_);
}
const JSONValue::Array* JSONValue::arrayValue() const {
    auto p = std::get_if<std::shared_ptr<const Array>>(&storage_);
    return p ? p->get() : nullptr;
}
const JSONValue::Object* JSONValue::objectValue() const {
    auto p = std::get_if<std::shared_ptr<const Object>>(&storage_);
    return p ? p->get() : nullptr;
}

std::optional<std::int64_t> JSONValue::intValue() const {
    if (auto i = intPayload())
        return *i;
    if (auto d = numberValue()) {
        // 2^63 is exactly representable; anything at or beyond it (or below -2^63) does not fit.
        constexpr double limit = 9223372036854775808.0;
        if (!std::isfinite(*d) || *d != std::round(*d) || *d >= limit || *d < -limit)
            return std::nullopt;
        return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

const JSONValue* JSONValue::operator[](std::string_view key) const {
    auto object = objectValue();
    if (object == nullptr)
        return nullptr;
    auto found = object->find(key);
    return found == object->end() ? nullptr : &found->second;
}

std::optional<JSONValue> JSONValue::fromJson(const platform::Json& json) {
    using T = platform::Json::value_t;
    switch (json.type()) {
    case T::null:
        return JSONValue();
    case T::boolean:
        return JSONValue(json.get<bool>());
    case T::number_integer:
        return JSONValue(json.get<std::int64_t>());
    case T::number_unsigned: {
        auto value = json.get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return JSONValue(static_cast<std::int64_t>(value));
        return JSONValue(static_cast<double>(value));
    }
    case T::number_float:
        return JSONValue(json.get<double>());
    case T::string:
        return JSONValue(json.get<std::string>());
    case T::array: {
        Array out;
        out.reserve(json.size());
        for (const auto& element : json) {
            auto converted = fromJson(element);
            if (!converted)
                return std::nullopt;
            out.push_back(std::move(*converted));
        }
        return JSONValue(std::move(out));
    }
    case T::object: {
        Object out;
        for (auto it = json.begin(); it != json.end(); ++it) {
            auto converted = fromJson(it.value());
            if (!converted)
                return std::nullopt;
            out.emplace(it.key(), std::move(*converted));
        }
        return JSONValue(std::move(out));
    }
    default:
        return std::nullopt;
    }
}

std::optional<JSONValue> JSONValue::parse(std::string_view bytes) {
    auto json = platform::json::tryParse(bytes);
    if (!json)
        return std::nullopt;
    return fromJson(*json);
}

platform::Json JSONValue::json() const {
    switch (kind()) {
    case Kind::boolean:
        return *boolValue();
    case Kind::integer:
        return *intPayload();
    case Kind::number:
        return *numberValue();
    case Kind::string:
        return *stringValue();
    case Kind::array: {
        auto out = platform::Json::array();
        for (const auto& element : *arrayValue())
            out.push_back(element.json());
        return out;
    }
    case Kind::object: {
        auto out = platform::Json::object();
        for (const auto& [key, value] : *objectValue())
            out[key] = value.json();
        return out;
    }
    case Kind::null:
        break;
    }
    return nullptr;
}

std::string JSONValue::serialized(bool) const {
    try {
        return platform::json::writeCompact(json());
    } catch (const std::exception&) {
        return "null";
    }
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case JSONValue::Kind::boolean:
        return *a.boolValue() == *b.boolValue();
    case JSONValue::Kind::integer:
        return *a.intPayload() == *b.intPayload();
    case JSONValue::Kind::number:
        return *a.numberValue() == *b.numberValue();
    case JSONValue::Kind::string:
        return *a.stringValue() == *b.stringValue();
    case JSONValue::Kind::array:
        return *a.arrayValue() == *b.arrayValue();
    case JSONValue::Kind::object:
        return *a.objectValue() == *b.objectValue();
    case JSONValue::Kind::null:
        return true;
    }
    return false;
}

} // namespace zentrova::app::mcp
