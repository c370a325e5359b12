#include "platform/Json.hpp"

#include "platform/Files.hpp"

namespace zentrova::platform {

namespace {

std::string describe(JsonError::Code code) {
    switch (code) {
    case JsonError::Code::missingKey:
        return "missing key";
    case JsonError::Code::wrongType:
        return "wrong type";
    case JsonError::Code::invalidValue:
        return "invalid value";
    case JsonError::Code::malformed:
        return "malformed JSON";
    }
    return "JSON error";
}

std::string escapeSlashes(std::string text) {
    // A "/" can only occur inside a string in JSON text, so every one of them is escaped.
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '/')
            out += "\\/";
        else
            out += c;
    }
    return out;
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    if (it == object.end())
        return nullptr;
    return &*it;
}

const Json& present(const Json& object, std::string_view key) {
    if (!object.is_object())
        throw JsonError(JsonError::Code::wrongType, std::string(key), "container is not an object");
    const Json* value = member(object, key);
    if (value == nullptr || value->is_null())
        throw JsonError(JsonError::Code::missingKey, std::string(key), "required");
    return *value;
}

[[noreturn]] void wrongType(std::string_view key, const char* expected, const Json& value) {
    throw JsonError(JsonError::Code::wrongType, std::string(key),
                    std::string("expected ") + expected + ", found " + value.type_name());
}

std::string asString(std::string_view key, const Json& value) {
    if (!value.is_string())
        wrongType(key, "string", value);
    return value.get<std::string>();
}

std::int64_t asInt(std::string_view key, const Json& value) {
    // nlohmann counts unsigned numbers as integers too, so the unsigned case must come first.
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX))
            throw JsonError(JsonError::Code::invalidValue, std::string(key), "integer out of range");
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    wrongType(key, "integer", value);
}

double asDouble(std::string_view key, const Json& value) {
    if (!value.is_number())
        wrongType(key, "number", value);
    return value.get<double>();
}

bool asBool(std::string_view key, const Json& value) {
    if (!value.is_boolean())
        wrongType(key, "boolean", value);
    return value.get<bool>();
}

template <typename T, typename Read>
std::optional<T> optionalRead(const Json& object, std::string_view key, Read read) {
    if (!object.is_object())
        throw JsonError(JsonError::Code::wrongType, std::string(key), "container is not an object");
    const Json* value = member(object, key);
    if (value == nullptr || value->is_null())
        return std::nullopt;
    return read(key, *value);
}

template <typename T, typename Read>
std::optional<T> tolerantRead(const Json& object, std::string_view key, Read read) {
    const Json* value = member(object, key);
    if (value == nullptr || value->is_null())
        return std::nullopt;
    try {
        return read(key, *value);
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

} // namespace

JsonError::JsonError(Code c, std::string k, const std::string& detail)
    : Error(describe(c) + (k.empty() ? std::string() : " \"" + k + "\"") + ": " + detail)
    , code(c)
    , key(std::move(k)) {}

namespace json {

Json parse(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
        throw JsonError(JsonError::Code::malformed, "", e.what());
    }
}

std::optional<Json> tryParse(std::string_view text) {
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::string writeCompact(const Json& value, SlashEscaping slashes) {
    std::string text = value.dump();
    return slashes == SlashEscaping::escaped ? escapeSlashes(std::move(text)) : text;
}

std::string writeCompact(const OrderedJson& value, SlashEscaping slashes) {
    std::string text = value.dump();
    return slashes == SlashEscaping::escaped ? escapeSlashes(std::move(text)) : text;
}

std::string writePretty(const Json& value) {
    return value.dump(2);
}

const Json& requiredMember(const Json& object, std::string_view key) {
    return present(object, key);
}
std::string requiredString(const Json& object, std::string_view key) {
    return asString(key, present(object, key));
}
std::int64_t requiredInt(const Json& object, std::string_view key) {
    return asInt(key, present(object, key));
}
double requiredDouble(const Json& object, std::string_view key) {
    return asDouble(key, present(object, key));
}
bool requiredBool(const Json& object, std::string_view key) {
    return asBool(key, present(object, key));
}

std::optional<std::string> optionalString(const Json& object, std::string_view key) {
    return optionalRead<std::string>(object, key, asString);
}
std::optional<std::int64_t> optionalInt(const Json& object, std::string_view key) {
    return optionalRead<std::int64_t>(object, key, asInt);
}
std::optional<double> optionalDouble(const Json& object, std::string_view key) {
    return optionalRead<double>(object, key, asDouble);
}
std::optional<bool> optionalBool(const Json& object, std::string_view key) {
    return optionalRead<bool>(object, key, asBool);
}

void requireObject(const Json& value, std::string_view what) {
    if (!value.is_object())
        throw JsonError(JsonError::Code::wrongType, std::string(what),
                        std::string("expected object, found ") + value.type_name());
}

std::optional<std::string> tolerantString(const Json& object, std::string_view key) {
    return tolerantRead<std::string>(object, key, asString);
}
std::optional<std::int64_t> tolerantInt(const Json& object, std::string_view key) {
    return tolerantRead<std::int64_t>(object, key, asInt);
}
std::optional<double> tolerantDouble(const Json& object, std::string_view key) {
    return tolerantRead<double>(object, key, asDouble);
}
std::optional<bool> tolerantBool(const Json& object, std::string_view key) {
    return tolerantRead<bool>(object, key, asBool);
}
const Json* tolerantObject(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_object() ? value : nullptr;
}
const Json* tolerantArray(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_array() ? value : nullptr;
}

std::optional<Json> readObjectFile(const std::filesystem::path& file) {
    std::optional<std::string> text;
    try {
        text = Files::read(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!text)
        return std::nullopt;
    auto value = tryParse(*text);
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

bool isIntegral(const Json& value) {
    return value.is_number_integer() || value.is_number_unsigned();
}

} // namespace json
} // namespace zentrova::platform
