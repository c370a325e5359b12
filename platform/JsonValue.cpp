#include "platform/JsonValue.hpp"

#include "platform/Json.hpp"

#include <algorithm>
#include <bit>
#include <functional>

namespace zentrova::platform {

namespace {

// Feeds words into one 64-bit state; only agreement with == matters, the values are never stored.
struct Hasher {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    void word(std::uint64_t w) { state ^= w + 0x9E3779B97F4A7C15ull + (state << 6) + (state >> 2); }
};

void feed(Hasher& hasher, const JsonValue& value) {
    hasher.word(static_cast<std::uint64_t>(value.kind()));
    switch (value.kind()) {
    case JsonValue::Kind::boolean:
        hasher.word(*value.boolValue() ? 1 : 0);
        break;
    case JsonValue::Kind::integer:
        hasher.word(static_cast<std::uint64_t>(*value.intValue()));
        break;
    case JsonValue::Kind::floating: {
        double d = *value.doubleValue();
        // 0.0 and -0.0 compare equal, so they hash alike.
        hasher.word(d == 0.0 ? 0 : std::bit_cast<std::uint64_t>(d));
        break;
    }
    case JsonValue::Kind::string:
        hasher.word(std::hash<std::string>{}(*value.stringValue()));
        break;
    case JsonValue::Kind::array:
        hasher.word(value.arrayValue()->size());
        for (const auto& element : *value.arrayValue())
            feed(hasher, element);
        break;
    case JsonValue::Kind::object:
        // The map keeps its names sorted, so the order of the source members never shows.
        hasher.word(value.objectValue()->size());
        for (const auto& [name, member] : *value.objectValue()) {
            hasher.word(std::hash<std::string>{}(name));
            feed(hasher, member);
        }
        break;
    case JsonValue::Kind::null:
        break;
    }
}

[[noreturn]] void tooDeep() {
    throw JsonError(JsonError::Code::invalidValue, "",
                    "nested deeper than " + std::to_string(json::maxDepth) + " levels");
}

template <typename Members>
std::size_t containerDepth(const Members& members) {
    std::size_t deepest = 0;
    for (const auto& member : members) {
        if constexpr (requires { member.second; })
            deepest = std::max(deepest, member.second.depth());
        else
            deepest = std::max(deepest, member.depth());
    }
    if (deepest + 1 > json::maxDepth)
        tooDeep();
    return deepest + 1;
}

} // namespace

JsonValue::JsonValue()
    : storage_(std::monostate{}) {}
JsonValue::JsonValue(bool value)
    : storage_(value) {}
JsonValue::JsonValue(std::int64_t value)
    : storage_(value) {}
JsonValue::JsonValue(double value)
    : storage_(value) {}
JsonValue::JsonValue(std::string value)
    : storage_(std::move(value)) {}
JsonValue::JsonValue(Array value)
    : depth_(containerDepth(value)) {
    storage_ = std::make_shared<const Array>(std::move(value));
}
JsonValue::JsonValue(Object value)
    : depth_(containerDepth(value)) {
    storage_ = std::make_shared<const Object>(std::move(value));
}

const bool* JsonValue::boolValue() const {
    return std::get_if<bool>(&storage_);
}
const std::int64_t* JsonValue::intValue() const {
    return std::get_if<std::int64_t>(&storage_);
}
const double* JsonValue::doubleValue() const {
    return std::get_if<double>(&storage_);
}
const std::string* JsonValue::stringValue() const {
    return std::get_if<std::string>(&storage_);
}

const JsonValue::Array* JsonValue::arrayValue() const {
    auto* p = std::get_if<std::shared_ptr<const Array>>(&storage_);
    return p ? p->get() : nullptr;
}

const JsonValue::Object* JsonValue::objectValue() const {
    auto* p = std::get_if<std::shared_ptr<const Object>>(&storage_);
    return p ? p->get() : nullptr;
}

JsonValue JsonValue::decode(const Json& json) {
    return decodeAt(json, 0);
}

JsonValue JsonValue::decodeAt(const Json& json, std::size_t level) {
    switch (json.type()) {
    case Json::value_t::null:
        return JsonValue();
    case Json::value_t::boolean:
        return JsonValue(json.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        if (auto whole = json::wholeNumber(json))
            return JsonValue(*whole);
        return JsonValue(json.get<double>());
    case Json::value_t::string:
        return JsonValue(json.get<std::string>());
    case Json::value_t::array: {
        // A document built in code may be deeper than any parsed one; stop before recursing further.
        if (level + 1 > json::maxDepth)
            tooDeep();
        Array elements;
        elements.reserve(json.size());
        for (const auto& element : json)
            elements.push_back(decodeAt(element, level + 1));
        return JsonValue(std::move(elements));
    }
    case Json::value_t::object: {
        if (level + 1 > json::maxDepth)
            tooDeep();
        Object members;
        for (auto it = json.begin(); it != json.end(); ++it)
            members.emplace(it.key(), decodeAt(it.value(), level + 1));
        return JsonValue(std::move(members));
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    throw JsonError(JsonError::Code::invalidValue, "", "Unsupported JSON value");
}

JsonValue JsonValue::parse(std::string_view text) {
    return decode(json::parse(text));
}

std::optional<JsonValue> JsonValue::tryParse(std::string_view text) {
    auto json = json::tryParse(text);
    if (!json)
        return std::nullopt;
    try {
        return decode(*json);
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

Json JsonValue::encode() const {
    switch (kind()) {
    case Kind::boolean:
        return Json(*boolValue());
    case Kind::integer:
        return Json(*intValue());
    case Kind::floating:
        return Json(*doubleValue());
    case Kind::string:
        return Json(*stringValue());
    case Kind::array: {
        Json out = Json::array();
        for (const auto& element : *arrayValue())
            out.push_back(element.encode());
        return out;
    }
    case Kind::object: {
        Json out = Json::object();
        for (const auto& [name, member] : *objectValue())
            out[name] = member.encode();
        return out;
    }
    case Kind::null:
        break;
    }
    return Json(nullptr);
}

std::size_t JsonValue::hash() const {
    Hasher hasher;
    feed(hasher, *this);
    return static_cast<std::size_t>(hasher.state);
}

bool operator==(const JsonValue& a, const JsonValue& b) {
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case JsonValue::Kind::boolean:
        return *a.boolValue() == *b.boolValue();
    case JsonValue::Kind::integer:
        return *a.intValue() == *b.intValue();
    case JsonValue::Kind::floating:
        return *a.doubleValue() == *b.doubleValue();
    case JsonValue::Kind::string:
        return *a.stringValue() == *b.stringValue();
    case JsonValue::Kind::array:
        return *a.arrayValue() == *b.arrayValue();
    case JsonValue::Kind::object:
        return *a.objectValue() == *b.objectValue();
    case JsonValue::Kind::null:
        return true;
    }
    return false;
}

} // namespace zentrova::platform
