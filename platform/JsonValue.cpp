/*
 * Turns nlohmann documents into immutable value trees and back, and compares and hashes those
 * trees. Decoding walks the document from the top, sends numbers through the policy chosen by the
 * template argument, and builds containers from the inside out, so a container's constructor can
 * take its depth from its finished members. Arrays and objects sit behind shared pointers to
 * const, so copies of a value share them. Encoding, hashing and comparison recurse over the same
 * tree and rely on the depth limit that the constructors enforce.
 */
#include "platform/JsonValue.hpp"

#include "platform/Json.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>

namespace zentrova::platform {

namespace {

// Feeds words into one 64-bit state; only agreement with == matters, the values are never stored.
struct Hasher {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    // The old state goes into each step, so the order of the words counts: [1,2] and [2,1] feed
    // the same words in a different order.
    void word(std::uint64_t w) { state ^= w + 0x9E3779B97F4A7C15ull + (state << 6) + (state >> 2); }
};

// Must stay in step with equals(): whatever compares equal has to feed the same words. The kind
// goes first because integer 1 and floating 1.0 are unequal. Sizes go ahead of the contents, so
// [[1],2] and [[1,2]] feed different sequences even though their scalars match.
template <typename Value>
void feed(Hasher& hasher, const Value& value) {
    hasher.word(static_cast<std::uint64_t>(value.kind()));
    switch (value.kind()) {
    case Value::Kind::boolean:
        hasher.word(*value.boolValue() ? 1 : 0);
        break;
    case Value::Kind::integer:
        hasher.word(static_cast<std::uint64_t>(*value.intValue()));
        break;
    case Value::Kind::floating: {
        double d = *value.doubleValue();
        // 0.0 and -0.0 compare equal, so they hash alike.
        hasher.word(d == 0.0 ? 0 : std::bit_cast<std::uint64_t>(d));
        break;
    }
    case Value::Kind::string:
        hasher.word(std::hash<std::string>{}(*value.stringValue()));
        break;
    case Value::Kind::array:
        hasher.word(value.arrayValue()->size());
        for (const auto& element : *value.arrayValue())
            feed(hasher, element);
        break;
    case Value::Kind::object:
        // The map keeps its names sorted, so the order of the source members never shows.
        hasher.word(value.objectValue()->size());
        for (const auto& [name, member] : *value.objectValue()) {
            hasher.word(std::hash<std::string>{}(name));
            feed(hasher, member);
        }
        break;
    case Value::Kind::null:
        break;
    }
}

// Shared by the constructors' check and the decoder's, so both report the limit with the same code
// and message.
[[noreturn]] void tooDeep() {
    throw JsonError(JsonError::Code::invalidValue, "",
                    "nested deeper than " + std::to_string(json::maxDepth) + " levels");
}

// Reads only the stored depth of the direct members, so wrapping a large tree does not walk it
// again. An empty container gives 0 + 1 = 1; an array holding a number and an array of numbers
// gives max(0, 1) + 1 = 2.
template <typename Members>
std::size_t containerDepth(const Members& members) {
    std::size_t deepest = 0;
    for (const auto& member : members) {
        // Map entries are pairs and carry the value in `second`; vector elements are the values
        // themselves. The choice is made at compile time.
        if constexpr (requires { member.second; })
            deepest = std::max(deepest, member.second.depth());
        else
            deepest = std::max(deepest, member.depth());
    }
    if (deepest + 1 > json::maxDepth)
        tooDeep();
    return deepest + 1;
}

// J is Json or OrderedJson. Dereferencing the accessors is sound because each case has already
// fixed the kind.
template <typename J, typename Value>
J encodeAs(const Value& value) {
    using Kind = typename Value::Kind;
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
        // Starting from an explicit array keeps an empty one as [] instead of null; the object
        // case below does the same for {}.
        J out = J::array();
        for (const auto& element : *value.arrayValue())
            out.push_back(encodeAs<J, Value>(element));
        return out;
    }
    case Kind::object: {
        J out = J::object();
        // The source map yields names in sorted order. OrderedJson keeps the order of insertion,
        // so this loop is what puts its members in name order.
        for (const auto& [name, member] : *value.objectValue())
            out[name] = encodeAs<J, Value>(member);
        return out;
    }
    case Kind::null:
        break;
    }
    return J(nullptr);
}

/// A number of the document under the value's policy.
template <JsonNumbers N>
BasicJsonValue<N> number(const Json& json) {
    // A number for which json::wholeNumber gives a result becomes an integer; any other is read as
    // a double.
    if constexpr (N == JsonNumbers::wholeAsInteger) {
        if (auto whole = json::wholeNumber(json))
            return BasicJsonValue<N>(*whole);
        return BasicJsonValue<N>(json.get<double>());
    } else {
        // The document's own number type tells how the text was written. The parser stores 1 as
        // unsigned, -1 as signed and 1.0 as a float, so the last reaches the default case and
        // stays floating.
        switch (json.type()) {
        case Json::value_t::number_integer:
            return BasicJsonValue<N>(json.get<std::int64_t>());
        case Json::value_t::number_unsigned: {
            const auto value = json.get<std::uint64_t>();
            // 9223372036854775807 still becomes an integer; 9223372036854775808 is one too many
            // and goes on to the double below.
            if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return BasicJsonValue<N>(static_cast<std::int64_t>(value));
            // Past the 64-bit range only a double can carry the number.
            return BasicJsonValue<N>(static_cast<double>(value));
        }
        default:
            return BasicJsonValue<N>(json.get<double>());
        }
    }
}

} // namespace

// The monostate must be named: a default-constructed variant would hold its first alternative, the
// bool. It is the last alternative just as null is the last Kind, which kind() needs because it
// casts the variant's index.
template <JsonNumbers N>
BasicJsonValue<N>::BasicJsonValue()
    : storage_(std::monostate{}) {}
template <JsonNumbers N>
BasicJsonValue<N>::BasicJsonValue(bool value)
    : storage_(value) {}
template <JsonNumbers N>
BasicJsonValue<N>::BasicJsonValue(std::int64_t value)
    : storage_(value) {}
template <JsonNumbers N>
BasicJsonValue<N>::BasicJsonValue(double value)
    : storage_(value) {}
template <JsonNumbers N>
BasicJsonValue<N>::BasicJsonValue(std::string value)
    : storage_(std::move(value)) {}
// The depth is taken in the initializer list and the move waits for the body. storage_ is declared
// before depth_, so moving the container in the list would leave containerDepth an emptied one to
// measure. A container that is too deep throws here, so no such value comes into being.
template <JsonNumbers N>
BasicJsonValue<N>::BasicJsonValue(Array value)
    : depth_(containerDepth(value)) {
    storage_ = std::make_shared<const Array>(std::move(value));
}
// Measures before moving, for the same reason as the array constructor.
template <JsonNumbers N>
BasicJsonValue<N>::BasicJsonValue(Object value)
    : depth_(containerDepth(value)) {
    storage_ = std::make_shared<const Object>(std::move(value));
}

template <JsonNumbers N>
const bool* BasicJsonValue<N>::boolValue() const {
    return std::get_if<bool>(&storage_);
}
template <JsonNumbers N>
const std::int64_t* BasicJsonValue<N>::intValue() const {
    return std::get_if<std::int64_t>(&storage_);
}
template <JsonNumbers N>
const double* BasicJsonValue<N>::doubleValue() const {
    return std::get_if<double>(&storage_);
}
template <JsonNumbers N>
const std::string* BasicJsonValue<N>::stringValue() const {
    return std::get_if<std::string>(&storage_);
}

// The pointer leads into the shared container, so it stays valid only while this value or a copy
// of it still holds that container.
template <JsonNumbers N>
const typename BasicJsonValue<N>::Array* BasicJsonValue<N>::arrayValue() const {
    auto* p = std::get_if<std::shared_ptr<const Array>>(&storage_);
    return p ? p->get() : nullptr;
}

template <JsonNumbers N>
const typename BasicJsonValue<N>::Object* BasicJsonValue<N>::objectValue() const {
    auto* p = std::get_if<std::shared_ptr<const Object>>(&storage_);
    return p ? p->get() : nullptr;
}

template <JsonNumbers N>
BasicJsonValue<N> BasicJsonValue<N>::decode(const Json& json) {
    return decodeAt(json, 0);
}

// `level` counts the containers around this value. With a limit of 2, [[1]] passes, since its
// inner array is at level 1 and 1 + 1 is not above 2, while the third array of [[[1]]] is at level
// 2 and throws. Scalars are not checked, as they add no depth.
template <JsonNumbers N>
BasicJsonValue<N> BasicJsonValue<N>::decodeAt(const Json& json, std::size_t level) {
    switch (json.type()) {
    case Json::value_t::null:
        return BasicJsonValue();
    case Json::value_t::boolean:
        return BasicJsonValue(json.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return number<N>(json);
    case Json::value_t::string:
        return BasicJsonValue(json.get<std::string>());
    case Json::value_t::array: {
        // A document built in code may be deeper than any parsed one; stop before recursing further.
        if (level + 1 > json::maxDepth)
            tooDeep();
        Array elements;
        elements.reserve(json.size());
        for (const auto& element : json)
            elements.push_back(decodeAt(element, level + 1));
        return BasicJsonValue(std::move(elements));
    }
    case Json::value_t::object: {
        if (level + 1 > json::maxDepth)
            tooDeep();
        Object members;
        for (auto it = json.begin(); it != json.end(); ++it)
            members.emplace(it.key(), decodeAt(it.value(), level + 1));
        return BasicJsonValue(std::move(members));
    }
    // These two leave the switch for the throw below; the other kinds have returned or thrown by
    // then.
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    throw JsonError(JsonError::Code::invalidValue, "", "Unsupported JSON value");
}

template <JsonNumbers N>
BasicJsonValue<N> BasicJsonValue<N>::parse(std::string_view text) {
    return decode(json::parse(text));
}

// Nothing comes back for either failure: text that does not parse, or a parsed document that
// decode refuses.
template <JsonNumbers N>
std::optional<BasicJsonValue<N>> BasicJsonValue<N>::tryParse(std::string_view text) {
    auto json = json::tryParse(text);
    if (!json)
        return std::nullopt;
    return tryDecode(*json);
}

template <JsonNumbers N>
Json BasicJsonValue<N>::encode() const {
    return encodeAs<Json>(*this);
}

template <JsonNumbers N>
OrderedJson BasicJsonValue<N>::encodeOrdered() const {
    return encodeAs<OrderedJson>(*this);
}

template <JsonNumbers N>
std::string BasicJsonValue<N>::serialized() const {
    return serialized(SlashEscaping::plain);
}

// Encoding is inside the try as well, so a failure there also ends as "null". That text is the
// same as the one a real null value gives, so the caller cannot tell the two apart.
template <JsonNumbers N>
std::string BasicJsonValue<N>::serialized(SlashEscaping slashes) const {
    try {
        return json::writeCompact(encode(), slashes);
    } catch (const std::exception&) {
        return "null";
    }
}

template <JsonNumbers N>
std::optional<std::int64_t> BasicJsonValue<N>::wholeNumber() const {
    if (const auto* i = intValue())
        return *i;
    if (const auto* d = doubleValue()) {
        // 2^63 is exactly representable; anything at or beyond it (or below -2^63) does not fit.
        constexpr double limit = 9223372036854775808.0;
        // The range must be settled before the cast, because converting a double that does not fit
        // is undefined. The bounds differ on purpose: -2^63 itself fits and passes, 2^63 does not.
        // 2.5 fails because its truncation is 2.
        if (!std::isfinite(*d) || *d != std::trunc(*d) || *d >= limit || *d < -limit)
            return std::nullopt;
        return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

// The map's transparent comparison lets find take the string_view without building a string. The
// result points into the shared map and lives no longer than it.
template <JsonNumbers N>
const BasicJsonValue<N>* BasicJsonValue<N>::operator[](std::string_view key) const {
    const auto* object = objectValue();
    if (object == nullptr)
        return nullptr;
    auto found = object->find(key);
    return found == object->end() ? nullptr : &found->second;
}

// Only JsonError becomes nothing; other exceptions, such as running out of memory, pass through.
template <JsonNumbers N>
std::optional<BasicJsonValue<N>> BasicJsonValue<N>::tryDecode(const Json& json) {
    try {
        return decode(json);
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

template <JsonNumbers N>
std::size_t BasicJsonValue<N>::hash() const {
    Hasher hasher;
    feed(hasher, *this);
    return static_cast<std::size_t>(hasher.state);
}

// The kinds are matched first, which makes the dereferences below valid. Container comparison
// checks the sizes and then calls == on the members, which comes back here. Shared containers are
// still compared by content, so an array holding a NaN is unequal even to itself.
template <JsonNumbers N>
bool BasicJsonValue<N>::equals(const BasicJsonValue& b) const {
    const BasicJsonValue& a = *this;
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

// The header declares both instantiations extern, so other sources link against the members
// compiled here. A further policy needs its line in both places.
template class BasicJsonValue<JsonNumbers::wholeAsInteger>;
template class BasicJsonValue<JsonNumbers::asWritten>;

} // namespace zentrova::platform
