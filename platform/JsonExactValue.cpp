/*
 * Converts JSON trees into values that keep integers and floating numbers as separate kinds, and
 * back again. Text goes through json::tryParse to decodeAt, which builds children before their
 * container; encodeAs rebuilds a Json or OrderedJson, and writeCompact makes text from the former.
 * Arrays and objects sit behind shared pointers to const data. A container works out its depth
 * when it is constructed and refuses to exceed json::maxDepth, which also bounds the recursive
 * walks.
 */
#include "platform/JsonExactValue.hpp"

#include "platform/Json.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zentrova::platform {

namespace {

[[noreturn]] void tooDeep() {
    throw JsonError(JsonError::Code::invalidValue, "",
                    "nested deeper than " + std::to_string(json::maxDepth) + " levels");
}

// An empty container has depth 1, and otherwise one more than its deepest member: for [[1]] the
// inner array gives 1, the outer 2. Only direct members are asked for their depth, so nothing
// recurses. A member of depth 512 would make 513, which throws.
template <typename Members>
std::size_t containerDepth(const Members& members) {
    std::size_t deepest = 0;
    for (const auto& member : members) {
        // Object entries are pairs with the value in second; array elements are the values
        // themselves.
        if constexpr (requires { member.second; })
            deepest = std::max(deepest, member.second.depth());
        else
            deepest = std::max(deepest, member.depth());
    }
    if (deepest + 1 > json::maxDepth)
        tooDeep();
    return deepest + 1;
}

// Needs no depth check of its own, because the constructors have already refused deeper
// containers. Each pointer is dereferenced only under the case for its kind.
template <typename J>
J encodeAs(const JsonExactValue& value) {
    using Kind = JsonExactValue::Kind;
    switch (value.kind()) {
    case Kind::boolean:
        return J(*value.boolValue());
    case Kind::integer:
        return J(*value.intValue());
    case Kind::floating:
        return J(*value.doubleValue());
    case Kind::string:
        return J(*value.stringValue());
    case Kind::array: {
        J out = J::array();
        for (const auto& element : *value.arrayValue())
            out.push_back(encodeAs<J>(element));
        return out;
    }
    case Kind::object: {
        J out = J::object();
        for (const auto& [name, member] : *value.objectValue())
            out[name] = encodeAs<J>(member);
        return out;
    }
    case Kind::null:
        break;
    }
    return J(nullptr);
}

} // namespace

JsonExactValue::JsonExactValue()
    : storage_(std::monostate{}) {}
JsonExactValue::JsonExactValue(bool value)
    : storage_(value) {}
JsonExactValue::JsonExactValue(std::int64_t value)
    : storage_(value) {}
JsonExactValue::JsonExactValue(double value)
    : storage_(value) {}
JsonExactValue::JsonExactValue(std::string value)
    : storage_(std::move(value)) {}
// The depth is read while value is still full. The move waits for the body, so the declaration
// order of the fields cannot make it run first.
JsonExactValue::JsonExactValue(Array value)
    : depth_(containerDepth(value)) {
    storage_ = std::make_shared<const Array>(std::move(value));
}
JsonExactValue::JsonExactValue(Object value)
    : depth_(containerDepth(value)) {
    storage_ = std::make_shared<const Object>(std::move(value));
}

// The typed getters answer null when another kind is stored, so callers test the pointer or switch
// on kind() first.
const bool* JsonExactValue::boolValue() const {
    return std::get_if<bool>(&storage_);
}
const std::int64_t* JsonExactValue::intValue() const {
    return std::get_if<std::int64_t>(&storage_);
}
const double* JsonExactValue::doubleValue() const {
    return std::get_if<double>(&storage_);
}
const std::string* JsonExactValue::stringValue() const {
    return std::get_if<std::string>(&storage_);
}
const JsonExactValue::Array* JsonExactValue::arrayValue() const {
    const auto* p = std::get_if<std::shared_ptr<const Array>>(&storage_);
    return p ? p->get() : nullptr;
}
const JsonExactValue::Object* JsonExactValue::objectValue() const {
    const auto* p = std::get_if<std::shared_ptr<const Object>>(&storage_);
    return p ? p->get() : nullptr;
}

std::optional<std::int64_t> JsonExactValue::wholeNumber() const {
    if (const auto* i = intValue())
        return *i;
    if (const auto* d = doubleValue()) {
        // 2^63 is exactly representable; anything at or beyond it (or below -2^63) does not fit.
        constexpr double limit = 9223372036854775808.0;
        // These tests must precede the cast, which is undefined for a number that does not fit.
        // 3.0 gives 3, 2.5 differs from its truncation 2 and gives nothing, and -2^63 itself still
        // passes.
        if (!std::isfinite(*d) || *d != std::trunc(*d) || *d >= limit || *d < -limit)
            return std::nullopt;
        return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

// Null means either that this is no object or that the key is missing; a member holding JSON null
// gives a non-null pointer.
const JsonExactValue* JsonExactValue::operator[](std::string_view key) const {
    const auto* object = objectValue();
    if (object == nullptr)
        return nullptr;
    auto found = object->find(key);
    return found == object->end() ? nullptr : &found->second;
}

JsonExactValue JsonExactValue::decode(const Json& json) {
    return decodeAt(json, 0);
}

// level counts the containers around json, 0 at the root. An array at level 511 is the 512th and
// passes; one at level 512 throws, though a scalar there is fine. The constructors check depth
// only once the children exist, too late to bound this recursion.
JsonExactValue JsonExactValue::decodeAt(const Json& json, std::size_t level) {
    switch (json.type()) {
    case Json::value_t::null:
        return JsonExactValue();
    case Json::value_t::boolean:
        return JsonExactValue(json.get<bool>());
    case Json::value_t::number_integer:
        return JsonExactValue(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        const auto value = json.get<std::uint64_t>();
        // nlohmann's parser stores non-negative integers as unsigned, so a plain 5 arrives here
        // and becomes a signed integer.
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return JsonExactValue(static_cast<std::int64_t>(value));
        // Past the 64-bit range only a double can carry the number.
        return JsonExactValue(static_cast<double>(value));
    }
    case Json::value_t::number_float:
        return JsonExactValue(json.get<double>());
    case Json::value_t::string:
        return JsonExactValue(json.get<std::string>());
    case Json::value_t::array: {
        // A document built in code may be deeper than any parsed one; stop before recursing further.
        if (level + 1 > json::maxDepth)
            tooDeep();
        Array elements;
        elements.reserve(json.size());
        for (const auto& element : json)
            elements.push_back(decodeAt(element, level + 1));
        return JsonExactValue(std::move(elements));
    }
    case Json::value_t::object: {
        if (level + 1 > json::maxDepth)
            tooDeep();
        Object members;
        for (auto it = json.begin(); it != json.end(); ++it)
            members.emplace(it.key(), decodeAt(it.value(), level + 1));
        return JsonExactValue(std::move(members));
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    throw JsonError(JsonError::Code::invalidValue, "", "Unsupported JSON value");
}

// Only JsonError becomes an empty result; other exceptions, such as a failed allocation, pass
// through.
std::optional<JsonExactValue> JsonExactValue::tryDecode(const Json& json) {
    try {
        return decode(json);
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

std::optional<JsonExactValue> JsonExactValue::tryParse(std::string_view text) {
    auto json = json::tryParse(text);
    if (!json)
        return std::nullopt;
    return tryDecode(*json);
}

Json JsonExactValue::encode() const {
    return encodeAs<Json>(*this);
}

OrderedJson JsonExactValue::encodeOrdered() const {
    return encodeAs<OrderedJson>(*this);
}

std::string JsonExactValue::serialized() const {
    return serialized(SlashEscaping::plain);
}

// A value the writer refuses, such as a string that is not valid UTF-8, gives the text null
// instead of an exception.
std::string JsonExactValue::serialized(SlashEscaping slashes) const {
    try {
        return json::writeCompact(encode(), slashes);
    } catch (const std::exception&) {
        return "null";
    }
}

// Kinds are compared first, so integer 1 and floating 1.0 are unequal. Containers compare by
// content, even when they share no storage, and a NaN is unequal to itself.
bool operator==(const JsonExactValue& a, const JsonExactValue& b) {
    using Kind = JsonExactValue::Kind;
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case Kind::boolean:
        return *a.boolValue() == *b.boolValue();
    case Kind::integer:
        return *a.intValue() == *b.intValue();
    case Kind::floating:
        return *a.doubleValue() == *b.doubleValue();
    case Kind::string:
        return *a.stringValue() == *b.stringValue();
    case Kind::array:
        return *a.arrayValue() == *b.arrayValue();
    case Kind::object:
        return *a.objectValue() == *b.objectValue();
    case Kind::null:
        return true;
    }
    return false;
}

} // namespace zentrova::platform
