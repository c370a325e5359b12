/*
 * Converts between the parser's JSON tree and JSONValue, recursing through arrays and objects in
 * both directions. Reading chooses by the parser's type tag and writing by the value's kind, and
 * one template writes both output tree types.
 */
#include "store/Sync/JSONValue.hpp"

#include "platform/Json.hpp"

namespace zentrova::store {

JSONValue JSONValue::fromJson(const platform::Json& json) {
    switch (json.type()) {
    case platform::Json::value_t::null:
        return {};
    case platform::Json::value_t::boolean:
        return JSONValue(json.get<bool>());
    case platform::Json::value_t::number_integer:
        return JSONValue(json.get<std::int64_t>());
    // An unsigned number up to 9223372036854775807 becomes an integer. 9223372036854775808 no
    // longer fits int64 and becomes a double, which can round the low digits of large values.
    case platform::Json::value_t::number_unsigned: {
        const auto value = json.get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return JSONValue(static_cast<std::int64_t>(value));
        return JSONValue(static_cast<double>(value));
    }
    case platform::Json::value_t::number_float:
        return JSONValue(json.get<double>());
    case platform::Json::value_t::string:
        return JSONValue(json.get<std::string>());
    case platform::Json::value_t::array: {
        Array out;
        out.reserve(json.size());
        for (const auto& element : json)
            out.push_back(fromJson(element));
        return JSONValue(std::move(out));
    }
    case platform::Json::value_t::object: {
        Object out;
        for (const auto& [key, value] : json.items())
            out.emplace(key, fromJson(value));
        return JSONValue(std::move(out));
    }
    // Any other type tag throws instead of being kept as null. At whatever depth this happens, it
    // ends the whole conversion.
    default:
        throw platform::JsonError(platform::JsonError::Code::invalidValue, "", "unsupported JSON value");
    }
}

namespace {

// J is the tree type to build, and nested elements are built as the same J. The get calls are
// dereferenced unchecked, which relies on kind() naming the type actually held.
template <typename J>
J encode(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::boolean:
        return J(*value.get<bool>());
    case JSONValue::Kind::integer:
        return J(*value.get<std::int64_t>());
    case JSONValue::Kind::floating:
        return J(*value.get<double>());
    case JSONValue::Kind::string:
        return J(*value.get<std::string>());
    case JSONValue::Kind::array: {
        J out = J::array();
        for (const auto& element : *value.get<JSONValue::Array>())
            out.push_back(encode<J>(element));
        return out;
    }
    case JSONValue::Kind::object: {
        J out = J::object();
        for (const auto& [key, member] : *value.get<JSONValue::Object>())
            out[key] = encode<J>(member);
        return out;
    }
    // Null leaves the switch and reaches the final return, which writes an explicit null so that
    // the member or array position is not lost.
    case JSONValue::Kind::null:
        break;
    }
    return J(nullptr);
}

} // namespace

platform::Json JSONValue::toJson() const {
    return encode<platform::Json>(*this);
}
platform::OrderedJson JSONValue::toOrderedJson() const {
    return encode<platform::OrderedJson>(*this);
}

} // namespace zentrova::store
