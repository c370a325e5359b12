#include "kit/Models/AgentStateValue.hpp"

#include "kit/Models/AgentStateDecodeError.hpp"
#include "kit/Models/AgentStateDecoding.hpp"
#include "platform/Json.hpp"

#include <bit>
#include <functional>

namespace zentrova::kit {

namespace {

// Feeds words into one 64-bit state (boost-style mixing); only agreement with == matters.
struct Hasher {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    void word(std::uint64_t w) { state ^= w + 0x9E3779B97F4A7C15ull + (state << 6) + (state >> 2); }
    void byte(std::uint8_t b) { word(b); }
};

void feed(Hasher& hasher, const AgentStateValue& value) {
    switch (value.kind()) {
    case AgentStateValue::Kind::boolean:
        hasher.byte(*value.boolValue() ? 1 : 0);
        break;
    case AgentStateValue::Kind::integer:
        hasher.word(static_cast<std::uint64_t>(*value.intValue()));
        break;
    case AgentStateValue::Kind::floating: {
        double d = *value.doubleValue();
        hasher.word(d == 0.0 ? 0 : std::bit_cast<std::uint64_t>(d));
        break;
    }
    case AgentStateValue::Kind::string:
        hasher.word(std::hash<std::string>{}(*value.stringValue()));
        break;
    case AgentStateValue::Kind::array:
        for (const auto& element : *value.arrayValue())
            feed(hasher, element);
        break;
    case AgentStateValue::Kind::object:
        // The map keeps its names sorted, so the order of the source members never shows.
        for (const auto& [name, member] : *value.objectValue()) {
            hasher.word(std::hash<std::string>{}(name));
            hasher.byte(1);
            feed(hasher, member);
        }
        break;
    case AgentStateValue::Kind::null:
        hasher.word(0);
        break;
    }
}

} // namespace

AgentStateValue::AgentStateValue()
    : storage_(std::monostate{}) {}
AgentStateValue::AgentStateValue(bool value)
    : storage_(value) {}
AgentStateValue::AgentStateValue(std::int64_t value)
    : storage_(value) {}
AgentStateValue::AgentStateValue(double value)
    : storage_(value) {}
AgentStateValue::AgentStateValue(std::string value)
    : storage_(std::move(value)) {}
AgentStateValue::AgentStateValue(Array value)
    : storage_(std::make_shared<const Array>(std::move(value))) {}
AgentStateValue::AgentStateValue(Object value)
    : storage_(std::make_shared<const Object>(std::move(value))) {}

AgentStateValue::Kind AgentStateValue::kind() const {
    return static_cast<Kind>(storage_.index());
}

const bool* AgentStateValue::boolValue() const {
    return std::get_if<bool>(&storage_);
}
const std::int64_t* AgentStateValue::intValue() const {
    return std::get_if<std::int64_t>(&storage_);
}
const double* AgentStateValue::doubleValue() const {
    return std::get_if<double>(&storage_);
}
const std::string* AgentStateValue::stringValue() const {
    return std::get_if<std::string>(&storage_);
}

const AgentStateValue::Array* AgentStateValue::arrayValue() const {
    auto* p = std::get_if<std::shared_ptr<const Array>>(&storage_);
    return p ? p->get() : nullptr;
}

const AgentStateValue::Object* AgentStateValue::objectValue() const {
    auto* p = std::get_if<std::shared_ptr<const Object>>(&storage_);
    return p ? p->get() : nullptr;
}

AgentStateValue AgentStateValue::decode(const platform::Json& json) {
    using Json = platform::Json;
    switch (json.type()) {
    case Json::value_t::null:
        return AgentStateValue();
    case Json::value_t::boolean:
        return AgentStateValue(json.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        if (auto integral = AgentStateDecoding::integralValue(json))
            return AgentStateValue(*integral);
        return AgentStateValue(json.get<double>());
    case Json::value_t::string:
        return AgentStateValue(json.get<std::string>());
    case Json::value_t::array: {
        Array elements;
        elements.reserve(json.size());
        for (const auto& element : json)
            elements.push_back(decode(element));
        return AgentStateValue(std::move(elements));
    }
    case Json::value_t::object: {
        Object members;
        for (auto it = json.begin(); it != json.end(); ++it)
            members.emplace(it.key(), decode(it.value()));
        return AgentStateValue(std::move(members));
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    throw AgentStateDecodeError(AgentStateDecodeError::Code::dataCorrupted, "", "Unsupported JSON value");
}

std::optional<AgentStateValue> AgentStateValue::fromJsonText(std::string_view text) {
    auto json = platform::json::tryParse(text);
    if (!json)
        return std::nullopt;
    try {
        return decode(*json);
    } catch (const AgentStateDecodeError&) {
        return std::nullopt;
    }
}

platform::Json AgentStateValue::encode() const {
    using Json = platform::Json;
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

std::size_t AgentStateValue::hash() const {
    Hasher hasher;
    feed(hasher, *this);
    return static_cast<std::size_t>(hasher.state);
}

bool operator==(const AgentStateValue& a, const AgentStateValue& b) {
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case AgentStateValue::Kind::boolean:
        return *a.boolValue() == *b.boolValue();
    case AgentStateValue::Kind::integer:
        return *a.intValue() == *b.intValue();
    case AgentStateValue::Kind::floating:
        return *a.doubleValue() == *b.doubleValue();
    case AgentStateValue::Kind::string:
        return *a.stringValue() == *b.stringValue();
    case AgentStateValue::Kind::array:
        return *a.arrayValue() == *b.arrayValue();
    case AgentStateValue::Kind::object:
        return *a.objectValue() == *b.objectValue();
    case AgentStateValue::Kind::null:
        return true;
    }
    return false;
}

} // namespace zentrova::kit
