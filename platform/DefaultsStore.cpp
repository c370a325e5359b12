/*
 * Converts typed default values to and from JSON and serves them from a map guarded by a mutex.
 * The typed reads of the base class go through the virtual value(), which hands them a copy, and
 * then convert the kind they find. The file-backed store loads its map once in the constructor,
 * answers reads from memory and rewrites the whole file after a change. Encoding and decoding
 * recurse through nested arrays and dictionaries, and a decoding error anywhere in the text
 * rejects all of it.
 */
#include "platform/DefaultsStore.hpp"

#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/Log.hpp"
#include "platform/SecureRandom.hpp"

#include <sodium.h>

#include <chrono>
#include <cstring>

namespace zentrova::platform {

namespace {

constexpr const char* dataTag = "$data";

const Logger& log() {
    static const Logger logger(logSubsystem, "defaults");
    return logger;
}

// The encoded length macro counts a terminating NUL, so 3 bytes get a buffer of 5; cutting at
// strlen leaves the 4 characters of text.
std::string toBase64(const DefaultsValue::Data& data) {
    SecureRandom::ensureSodium();
    std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data.data(), data.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

DefaultsValue::Data fromBase64(const std::string& text) {
    SecureRandom::ensureSodium();
    // Decoded bytes never outnumber the characters, so the text's size is a sufficient buffer
    // until the real length is known.
    DefaultsValue::Data out(text.size());
    size_t length = 0;
    // With no ignore set and no end pointer, libsodium fails on any character it cannot consume,
    // white space included, instead of stopping there.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        throw JsonError(JsonError::Code::invalidValue, dataTag, "bad base64");
    out.resize(length);
    return out;
}

Json encodeValue(const DefaultsValue& v) {
    return std::visit(
        [](const auto& x) -> Json {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, DefaultsValue::Data>) {
                return Json{{dataTag, toBase64(x)}};
            } else if constexpr (std::is_same_v<T, DefaultsValue::Array>) {
                // An explicit array keeps an empty one as [] in the file; a default Json would be
                // null, which decodeValue refuses.
                Json array = Json::array();
                for (const auto& e : x)
                    array.push_back(encodeValue(e));
                return array;
            } else if constexpr (std::is_same_v<T, DefaultsValue::Dictionary>) {
                Json object = Json::object();
                for (const auto& [k, e] : x)
                    object[k] = encodeValue(e);
                return object;
            } else {
                // The kinds left here are bool, integer, double and string, which JSON represents
                // directly.
                return Json(x);
            }
        },
        v.value);
}

DefaultsValue decodeValue(const Json& j) {
    if (j.is_boolean())
        return DefaultsValue(j.get<bool>());
    if (json::isIntegral(j))
        return DefaultsValue(j.get<std::int64_t>());
    if (j.is_number_float())
        return DefaultsValue(j.get<double>());
    if (j.is_string())
        return DefaultsValue(j.get<std::string>());
    if (j.is_array()) {
        DefaultsValue::Array array;
        for (const auto& e : j)
            array.push_back(decodeValue(e));
        return DefaultsValue(std::move(array));
    }
    if (j.is_object()) {
        // Only an object whose single member is the tag with a string counts as bytes: {"$data":
        // "AQI="} gives 1 and 2. With a second member it is read as a dictionary.
        if (j.size() == 1 && j.contains(dataTag) && j[dataTag].is_string())
            return DefaultsValue(fromBase64(j[dataTag].get<std::string>()));
        DefaultsValue::Dictionary dict;
        for (const auto& [k, e] : j.items())
            dict.emplace(k, decodeValue(e));
        return DefaultsValue(std::move(dict));
    }
    throw JsonError(JsonError::Code::wrongType, "", "null is not a defaults value");
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

// A number is true unless zero, so 5 and 0.5 both are. Strings must match one of the four
// spellings exactly; "True" is false.
bool DefaultsStore::boolValue(std::string_view key) const {
    auto v = value(key);
    if (!v)
        return false;
    if (auto b = v->asBool())
        return *b;
    if (auto i = v->asInt())
        return *i != 0;
    if (auto d = v->asDouble())
        return *d != 0;
    if (auto s = v->asString())
        return *s == "YES" || *s == "yes" || *s == "true" || *s == "1";
    return false;
}

std::int64_t DefaultsStore::integerValue(std::string_view key) const {
    auto v = value(key);
    if (!v)
        return 0;
    if (auto i = v->asInt())
        return *i;
    // The cast drops the fraction, so 2.9 gives 2 and -2.9 gives -2.
    if (auto d = v->asDouble())
        return static_cast<std::int64_t>(*d);
    if (auto b = v->asBool())
        return *b ? 1 : 0;
    if (auto s = v->asString()) {
        try {
            // stoll takes the leading number, so "12px" gives 12; it throws for text without one
            // or beyond 64 bits, which becomes 0.
            return std::stoll(*s);
        } catch (const std::exception&) {
            return 0;
        }
    }
    return 0;
}

// Unlike integerValue, this does not parse strings; "1.5" gives 0.
double DefaultsStore::doubleValue(std::string_view key) const {
    auto v = value(key);
    if (!v)
        return 0;
    if (auto d = v->asDouble())
        return *d;
    if (auto i = v->asInt())
        return static_cast<double>(*i);
    if (auto b = v->asBool())
        return *b ? 1 : 0;
    return 0;
}

std::optional<std::string> DefaultsStore::stringValue(std::string_view key) const {
    auto v = value(key);
    if (!v)
        return std::nullopt;
    if (auto s = v->asString())
        return *s;
    // The integer 42 reads as "42", while bools and doubles give nothing.
    if (auto i = v->asInt())
        return std::to_string(*i);
    return std::nullopt;
}

std::optional<DefaultsValue::Data> DefaultsStore::dataValue(std::string_view key) const {
    auto v = value(key);
    if (!v)
        return std::nullopt;
    if (auto d = v->asData())
        return *d;
    // A string gives its own characters as bytes, without Base64 decoding: "AQI=" is four bytes.
    if (auto s = v->asString())
        return DefaultsValue::Data(s->begin(), s->end());
    return std::nullopt;
}

std::optional<DefaultsValue> InMemoryDefaultsStore::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    // The map's transparent comparison finds a string_view without building a std::string; only
    // insertion needs one.
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

void InMemoryDefaultsStore::set(std::string_view key, DefaultsValue value) {
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), std::move(value));
}

void InMemoryDefaultsStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end())
        values_.erase(it);
}

std::vector<std::string> InMemoryDefaultsStore::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [k, v] : values_)
        out.push_back(k);
    return out;
}

SystemDefaultsStore::SystemDefaultsStore(std::filesystem::path directory, std::string domain)
    : path_(std::move(directory) / (domain + ".json")) {
    // Leftover temporaries are cleared before the first load. Neither step locks, since no other
    // thread can hold the object yet.
    Files::removeStaleTemporaries(path_.parent_path());
    load();
}

// Failures are logged, not thrown, so construction continues with an empty map. A file that cannot
// be read stays in place; one that reads but does not decode is moved aside.
void SystemDefaultsStore::load() {
    std::optional<std::string> text;
    try {
        text = Files::read(path_);
    } catch (const FileError& e) {
        log().error(std::string("cannot read defaults: ") + e.what());
        return;
    }
    if (!text)
        return;
    try {
        // The assignment happens only after the whole text has decoded, so a bad entry never
        // leaves a partly filled map.
        values_ = decode(*text);
    } catch (const std::exception& e) {
        log().error(std::string("defaults file is unreadable, moving it aside: ") + e.what());
        try {
            Files::moveAsideUnreadable(path_, nowMs());
        } catch (const FileError& moveError) {
            log().error(std::string("cannot move unreadable defaults aside: ") + moveError.what());
        }
    }
}

std::string SystemDefaultsStore::encode(const std::map<std::string, DefaultsValue, std::less<>>& values) {
    Json object = Json::object();
    for (const auto& [k, v] : values)
        object[k] = encodeValue(v);
    return json::writePretty(object) + "\n";
}

std::map<std::string, DefaultsValue, std::less<>> SystemDefaultsStore::decode(std::string_view text) {
    Json object = json::parse(text);
    json::requireObject(object, "defaults");
    std::map<std::string, DefaultsValue, std::less<>> out;
    for (const auto& [k, v] : object.items())
        out.emplace(k, decodeValue(v));
    return out;
}

// The caller must hold mutex_, because the whole map is encoded here. As each write carries every
// value, the next successful one also stores changes that an earlier failure left out.
void SystemDefaultsStore::persistLocked() {
    try {
        Files::writeAtomically(path_, encode(values_));
    } catch (const std::exception& e) {
        log().error(std::string("cannot write defaults: ") + e.what());
    }
}

std::optional<DefaultsValue> SystemDefaultsStore::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

void SystemDefaultsStore::set(std::string_view key, DefaultsValue value) {
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), std::move(value));
    // Writing under the lock keeps the file's successive contents in the same order as the
    // changes.
    persistLocked();
}

void SystemDefaultsStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // An absent key returns before persisting, so the file is not rewritten for nothing.
    if (it == values_.end())
        return;
    values_.erase(it);
    persistLocked();
}

std::vector<std::string> SystemDefaultsStore::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [k, v] : values_)
        out.push_back(k);
    return out;
}

} // namespace zentrova::platform
