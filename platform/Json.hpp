#pragma once
// Shared readers and writers for JSON wire values: strict field reads (exact kind, integral versus
// floating), tolerant reads (a bad value is dropped, the rest kept) and the compact sorted-key writer.
// Including this header brings in nlohmann::json; keep it out of widely included headers.

#include "platform/Error.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::platform {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

/// A strict read failed: the field is missing, null where a value is required, or of another kind.
class JsonError : public Error {
public:
    enum class Code { missingKey, wrongType, invalidValue, malformed };
    JsonError(Code code, std::string key, const std::string& detail);
    Code code;
    std::string key;
};

/// How a string field is written: "/" unescaped (the default) or as "\/" where a format asks for it.
enum class SlashEscaping { plain, escaped };

namespace json {

/// Parses `text`; throws JsonError(malformed) with the parser's message on bad input.
Json parse(std::string_view text);
/// Parses `text`; nothing on bad input.
std::optional<Json> tryParse(std::string_view text);

/// Compact text with object keys sorted (nlohmann's default map order) and no spaces.
std::string writeCompact(const Json& value, SlashEscaping slashes = SlashEscaping::plain);
/// Compact text of an ordered document, keys in insertion order.
std::string writeCompact(const OrderedJson& value, SlashEscaping slashes = SlashEscaping::plain);
/// Indented text for files a person may read; keys sorted.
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
/// The object must be a JSON object; throws JsonError(wrongType) naming `what` otherwise.
void requireObject(const Json& value, std::string_view what);

// Tolerant reads: nothing when the key is missing, null or of another kind; never throw.
std::optional<std::string> tolerantString(const Json& object, std::string_view key);
std::optional<std::int64_t> tolerantInt(const Json& object, std::string_view key);
std::optional<double> tolerantDouble(const Json& object, std::string_view key);
std::optional<bool> tolerantBool(const Json& object, std::string_view key);
const Json* tolerantObject(const Json& object, std::string_view key);
const Json* tolerantArray(const Json& object, std::string_view key);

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
        } catch (const std::exception&) {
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
