#pragma once
// Shared readers and writers for JSON wire values: strict field reads (exact kind, integral versus
// floating), tolerant reads (a bad value is dropped, the rest kept) and the compact sorted-key writer.
// Including this header brings in nlohmann::json; keep it out of widely included headers.

#include "platform/Error.hpp"
#include "platform/JsonFwd.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::platform {

/// A strict read failed: the field is missing, null where a value is required, or of another kind.
class JsonError : public Error {
public:
    enum class Code { missingKey, wrongType, invalidValue, malformed };
    JsonError(Code code, std::string key, const std::string& detail);
    Code code;
    std::string key;
};

namespace json {

/// The deepest nesting of arrays and objects accepted anywhere: text nested deeper is refused while it
/// is parsed, before anything copies or walks the value recursively. `[[1]]` has depth 2, a scalar 0.
inline constexpr std::size_t maxDepth = 512;

/// Parses `text` (any bytes); throws JsonError(malformed) on text that is not one JSON document, holds
/// a number no double can carry, or nests deeper than `maxDepth`. No other exception leaves it.
Json parse(std::string_view text);
/// As `parse`, but nothing on bad input.
std::optional<Json> tryParse(std::string_view text);

/// The nesting depth of `value` (0 for a scalar), counted without recursion. Stops counting at
/// `maxDepth` + 1, so any deeper value answers that.
std::size_t depth(const Json& value);
/// Throws JsonError(invalidValue) naming `what` when `value` nests deeper than `maxDepth`.
void requireDepthWithinLimit(const Json& value, std::string_view what);

/// Compact text with object keys sorted (nlohmann's default map order) and no spaces. Throws
/// JsonError(invalidValue) for a value nested deeper than `maxDepth`.
std::string writeCompact(const Json& value, SlashEscaping slashes = SlashEscaping::plain);
/// Compact text of an ordered document, keys in insertion order; the same depth limit.
std::string writeCompact(const OrderedJson& value, SlashEscaping slashes = SlashEscaping::plain);
/// Indented text for files a person may read; keys sorted; the same depth limit.
std::string writePretty(const Json& value);

// Strict reads. `required…` throw JsonError when the key is missing, null or of another kind;
// `optional…` answer nothing when the key is missing or null and throw when it has another kind.
// Integers must be JSON integers (a floating number such as 1.5 or 1.0 is rejected); doubles accept
// integers too.
const Json& requiredMember(const Json& object, std::string_view key);
std::string requiredString(const Json& object, std::string_view key);
std::int64_t requiredInt(const Json& object, std::string_view key);
double requiredDouble(const Json& object, std::string_view key);
bool requiredBool(const Json& object, std::string_view key);
std::optional<std::string> optionalString(const Json& object, std::string_view key);
std::optional<std::int64_t> optionalInt(const Json& object, std::string_view key);
std::optional<double> optionalDouble(const Json& object, std::string_view key);
std::optional<bool> optionalBool(const Json& object, std::string_view key);
/// Every element must be a string: the whole list throws JsonError(wrongType) otherwise.
std::vector<std::string> requiredStrings(const Json& object, std::string_view key);
std::optional<std::vector<std::string>> optionalStrings(const Json& object, std::string_view key);
/// A string element of a list; throws JsonError(wrongType) naming `what` for any other kind.
std::string stringElement(const Json& element, std::string_view what = {});
/// The object must be a JSON object; throws JsonError(wrongType) naming `what` otherwise.
void requireObject(const Json& value, std::string_view what);

// Number views that do not look at the stored kind: a JSON number written 3, 3.0 or 1e3 is the
// same whole number here.
/// The whole-number value of a JSON number within the signed 64-bit range, else nothing.
std::optional<std::int64_t> wholeNumber(const Json& value);
/// As wholeNumber, else a finite number within range truncated toward zero.
std::optional<std::int64_t> truncatedNumber(const Json& value);
/// A finite JSON number, else nothing.
std::optional<double> finiteNumber(const Json& value);

// Tolerant reads: nothing when the key is missing, null or of another kind; never throw.
std::optional<std::string> tolerantString(const Json& object, std::string_view key);
std::optional<std::int64_t> tolerantInt(const Json& object, std::string_view key);
std::optional<double> tolerantDouble(const Json& object, std::string_view key);
std::optional<bool> tolerantBool(const Json& object, std::string_view key);
const Json* tolerantObject(const Json& object, std::string_view key);
const Json* tolerantArray(const Json& object, std::string_view key);
/// The string elements of an array, others dropped; nothing unless the key holds an array.
std::optional<std::vector<std::string>> tolerantStrings(const Json& object, std::string_view key);
/// The elements of an array when every one of them is a string; empty otherwise (one bad element
/// spoils the list, for records whose lists are only meaningful whole).
std::vector<std::string> tolerantStringsOrEmpty(const Json& object, std::string_view key);

/// The elements of an array of objects, each decoded by `decode`; empty when the key holds no array
/// or any element is not an object.
template <typename T, typename Decode>
std::vector<T> tolerantObjectsOrEmpty(const Json& object, std::string_view key, Decode&& decode) {
    std::vector<T> out;
    const Json* array = tolerantArray(object, key);
    if (array == nullptr)
        return out;
    for (const auto& element : *array) {
        if (!element.is_object())
            return {};
        out.push_back(decode(element));
    }
    return out;
}

/// Decodes each element of an array with `decode`, skipping the elements it throws on (tolerant
/// list decoding). A non-array yields an empty list.
template <typename T, typename Decode>
std::vector<T> decodeTolerantList(const Json& array, Decode&& decode) {
    std::vector<T> out;
    if (!array.is_array())
        return out;
    for (const auto& element : array) {
        try {
            out.push_back(decode(element));
        } catch (const std::exception&) { // an element that does not decode is left out
        }
    }
    return out;
}

/// The JSON object stored in `file`; nothing when the file is missing, unreadable, malformed or holds
/// something other than an object. For state files that other programs write.
std::optional<Json> readObjectFile(const std::filesystem::path& file);

/// True when the number is stored as an integer (not a floating value).
bool isIntegral(const Json& value);

} // namespace json
} // namespace zentrova::platform
