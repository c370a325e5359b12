/*
 * Parses and writes JSON with a limit on nesting in both directions, and reads typed values out of
 * it. Text goes through parseLimited, where DepthLimitedBuilder counts open containers while
 * nlohmann's builder makes the document; the writers measure the finished document with depthOf
 * before they dump it. The readers share their type converters and differ in what they forgive:
 * the required ones throw for an absent or null value, the optional ones return nothing for it but
 * throw for a wrong type, and the tolerant ones throw for neither.
 */
#include "platform/Json.hpp"

#include "platform/Files.hpp"
#include "platform/JsonFlat.hpp"

#include <cmath>
#include <limits>
#include <utility>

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

// The result still means the same, since \/ is a valid JSON escape: "a/b" becomes "a\/b".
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

// The pointer leads into object, so it holds only while object lives and is not changed. A key
// whose value is null gives a pointer to that null, not nullptr; callers that treat the two alike
// test for both.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    if (it == object.end())
        return nullptr;
    return &*it;
}

const Json& present(const Json& object, std::string_view key) {
    // member would give nullptr for a container of another type too; the check here reports that
    // as a wrong type instead of a missing key.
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
        // Compared as unsigned, before the cast: 9223372036854775807 passes and
        // 9223372036854775808 is refused, where a cast would turn it negative.
        if (u > static_cast<std::uint64_t>(INT64_MAX))
            throw JsonError(JsonError::Code::invalidValue, std::string(key), "integer out of range");
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    // A float lands here even when it is whole, so 3.0 is refused; wholeNumber is the reader that
    // takes it.
    wrongType(key, "integer", value);
}

double asDouble(std::string_view key, const Json& value) {
    if (!value.is_number())
        wrongType(key, "number", value);
    return value.get<double>();
}

std::vector<std::string> stringList(std::string_view key, const Json& value) {
    if (!value.is_array())
        wrongType(key, "array", value);
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        // One element of another type fails the whole list; the error carries the list's key, not
        // the element's position.
        if (!element.is_string())
            wrongType(key, "string element", element);
        out.push_back(element.get<std::string>());
    }
    return out;
}

bool asBool(std::string_view key, const Json& value) {
    if (!value.is_boolean())
        wrongType(key, "boolean", value);
    return value.get<bool>();
}

template <typename T, typename Read>
std::optional<T> optionalRead(const Json& object, std::string_view key, Read read) {
    // An absent key is fine here, a container that is not an object is not. A JsonError from read
    // passes through to the caller.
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
        // Only JsonError is caught, which covers a wrong type and an integer out of range; a
        // container that is not an object has already ended as nothing, through member.
        return read(key, *value);
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

// Builds the document as nlohmann's own parser does, but refuses nesting past json::maxDepth when it
// opens, and keeps the parser's complaint instead of letting it throw (a number past a double is an
// out_of_range, not a parse_error, in nlohmann's terms: both are plainly malformed text here).
template <typename Document>
class DepthLimitedBuilder {
public:
    using number_integer_t = typename Document::number_integer_t;
    using number_unsigned_t = typename Document::number_unsigned_t;
    using number_float_t = typename Document::number_float_t;
    using string_t = typename Document::string_t;
    using binary_t = typename Document::binary_t;

    // dom_ keeps a reference to result and fills it in as the events arrive, so result must
    // outlive the builder.
    explicit DepthLimitedBuilder(Document& result)
        : dom_(result, /*allow_exceptions=*/false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) { return dom_.number_float(value, text); }
    bool string(string_t& value) { return dom_.string(value); }
    bool binary(binary_t& value) { return dom_.binary(value); }
    bool key(string_t& value) { return dom_.key(value); }
    // enter runs first, so a container past the limit is not built; the false it returns makes
    // sax_parse stop.
    bool start_object(std::size_t elements) { return enter() && dom_.start_object(elements); }
    bool end_object() {
        // depth_ counts the containers open now, not all those seen: [[],[]] reaches 2, not 3.
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t elements) { return enter() && dom_.start_array(elements); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    template <typename Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        error_ = error.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    bool enter() {
        // The outermost container brings depth_ to 1, so exactly maxDepth levels pass and the next
        // one is refused.
        if (++depth_ <= json::maxDepth)
            return true;
        error_ = "nested deeper than " + std::to_string(json::maxDepth) + " levels";
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Document> dom_;
    std::size_t depth_ = 0;
    std::string error_;
};

// The document of `text`, or nothing with the reason in `error`.
std::optional<Json> parseLimited(std::string_view text, std::string& error) {
    Json result;
    DepthLimitedBuilder<Json> builder(result);
    bool ok = false;
    try {
        // sax_parse is strict by default: text left over after the document makes it fail, as
        // empty text does.
        ok = Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const Json::exception& e) {
        // The builder asks for no exceptions; this only guards against one the library adds later.
        error = e.what();
        return std::nullopt;
    }
    if (!ok) {
        error = builder.error().empty() ? std::string("not a JSON document") : builder.error();
        return std::nullopt;
    }
    return result;
}

// Counts levels of arrays and objects: a plain value has depth 0, [] has 1 and {"a":[1]} has 2.
// The order in which containers come off the stack does not matter, since each carries its own
// level.
template <typename Document>
std::size_t depthOf(const Document& value) {
    // An explicit stack of (container, its depth) keeps the walk off the call stack.
    std::vector<std::pair<const Document*, std::size_t>> pending;
    std::size_t deepest = 0;
    if (value.is_structured())
        pending.emplace_back(&value, 1);
    while (!pending.empty()) {
        auto [container, level] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, level);
        // Stops at the first container past the limit, so a hugely deep document is not walked to
        // the end. The result is exact up to maxDepth and otherwise maxDepth + 1.
        if (deepest > json::maxDepth)
            return deepest;
        for (const auto& element : *container)
            if (element.is_structured())
                pending.emplace_back(&element, level + 1);
    }
    return deepest;
}

// dump calls itself for each level of nesting, so an unbounded document could exhaust the call
// stack; this check must come before it.
template <typename Document>
void requireWritable(const Document& value) {
    if (depthOf(value) > json::maxDepth)
        throw JsonError(JsonError::Code::invalidValue, "",
                        "nested deeper than " + std::to_string(json::maxDepth) + " levels");
}

} // namespace

JsonError::JsonError(Code c, std::string k, const std::string& detail)
    : Error(describe(c) + (k.empty() ? std::string() : " \"" + k + "\"") + ": " + detail)
    , code(c)
    , key(std::move(k)) {}

namespace json {

Json parse(std::string_view text) {
    std::string error;
    auto value = parseLimited(text, error);
    if (!value)
        throw JsonError(JsonError::Code::malformed, "", error);
    return std::move(*value);
}

std::optional<Json> tryParse(std::string_view text) {
    std::string error;
    // The reason for a failure is dropped with the local string; parse is the call that reports
    // it.
    return parseLimited(text, error);
}

std::size_t depth(const Json& value) {
    return depthOf(value);
}

void requireDepthWithinLimit(const Json& value, std::string_view what) {
    // The caller's label takes the place of the key in the error, so the message tells which value
    // was too deep.
    if (depthOf(value) > maxDepth)
        throw JsonError(JsonError::Code::invalidValue, std::string(what),
                        "nested deeper than " + std::to_string(maxDepth) + " levels");
}

std::string writeCompact(const Json& value, SlashEscaping slashes) {
    requireWritable(value);
    std::string text = value.dump();
    // Escaping works on the finished text, so keys are covered as well as values.
    return slashes == SlashEscaping::escaped ? escapeSlashes(std::move(text)) : text;
}

std::string writeCompact(const OrderedJson& value, SlashEscaping slashes) {
    requireWritable(value);
    std::string text = value.dump();
    return slashes == SlashEscaping::escaped ? escapeSlashes(std::move(text)) : text;
}

std::string writePretty(const Json& value) {
    requireWritable(value);
    return value.dump(2);
}

// Returns a reference into object, not a copy, so object must outlive its use.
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

// The same reads over a flat record (platform/JsonFlat.hpp).
namespace {
const Json& presentFlat(const FlatObject& object, std::string_view key) {
    const Json* value = object.member(key);
    if (value == nullptr || value->is_null())
        throw JsonError(JsonError::Code::missingKey, std::string(key), "required");
    return *value;
}
template <typename T, typename Read>
std::optional<T> optionalFlat(const FlatObject& object, std::string_view key, Read read) {
    const Json* value = object.member(key);
    if (value == nullptr || value->is_null())
        return std::nullopt;
    return read(key, *value);
}
} // namespace

std::string requiredString(const FlatObject& object, std::string_view key) {
    return asString(key, presentFlat(object, key));
}
bool requiredBool(const FlatObject& object, std::string_view key) {
    return asBool(key, presentFlat(object, key));
}
std::optional<std::string> optionalString(const FlatObject& object, std::string_view key) {
    return optionalFlat<std::string>(object, key, asString);
}
std::optional<bool> optionalBool(const FlatObject& object, std::string_view key) {
    return optionalFlat<bool>(object, key, asBool);
}

std::string stringElement(const Json& element, std::string_view what) {
    return asString(what, element);
}

std::vector<std::string> requiredStrings(const Json& object, std::string_view key) {
    return stringList(key, present(object, key));
}

std::optional<std::vector<std::string>> optionalStrings(const Json& object, std::string_view key) {
    return optionalRead<std::vector<std::string>>(object, key, stringList);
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
    // A null value fails the type test like any other, so callers need only test the pointer,
    // which leads into object.
    return value != nullptr && value->is_object() ? value : nullptr;
}
const Json* tolerantArray(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_array() ? value : nullptr;
}

std::optional<std::vector<std::string>> tolerantStrings(const Json& object, std::string_view key) {
    const Json* array = tolerantArray(object, key);
    if (array == nullptr)
        return std::nullopt;
    std::vector<std::string> out;
    // Elements of another type are skipped: ["a",1,"b"] gives a and b, where requiredStrings
    // throws and tolerantStringsOrEmpty returns an empty list.
    for (const auto& element : *array)
        if (element.is_string())
            out.push_back(element.get<std::string>());
    return out;
}

std::vector<std::string> tolerantStringsOrEmpty(const Json& object, std::string_view key) {
    const Json* array = tolerantArray(object, key);
    std::vector<std::string> out;
    if (array == nullptr)
        return out;
    for (const auto& element : *array) {
        // One element of another type drops the strings gathered so far, so a caller does not get
        // part of a list.
        if (!element.is_string())
            return {};
        out.push_back(element.get<std::string>());
    }
    return out;
}

// A missing file, a failed read, malformed text and a document that is not an object all end as
// nothing, so the caller cannot tell them apart.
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
    // Goes by how the number is stored, so 3.0 is not integral here though wholeNumber takes it.
    return value.is_number_integer() || value.is_number_unsigned();
}

namespace {
// 2^63 is exact as a double, while the largest int64 is not and would round up to it. Hence the
// upper bound excludes this value and the lower one includes its negative, which does fit.
constexpr double twoTo63 = 9223372036854775808.0;
}

std::optional<std::int64_t> wholeNumber(const Json& value) {
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double d = value.get<double>();
        // The range is tested before the cast, because casting a double that does not fit is
        // undefined behaviour. 1e3 gives 1000; 3.5 gives nothing.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -twoTo63 || d >= twoTo63)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<std::int64_t> truncatedNumber(const Json& value) {
    // Integers are settled here; one above the int64 range is not a float either, so it falls
    // through to nothing.
    if (auto whole = wholeNumber(value))
        return whole;
    if (value.is_number_float()) {
        // Cuts towards zero: 3.9 gives 3 and -3.9 gives -3. Not-a-number and infinity stay as they
        // are and fail the test below.
        double d = std::trunc(value.get<double>());
        if (std::isfinite(d) && d >= -twoTo63 && d < twoTo63)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<double> finiteNumber(const Json& value) {
    if (!value.is_number())
        return std::nullopt;
    double d = value.get<double>();
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

} // namespace json
} // namespace zentrova::platform
