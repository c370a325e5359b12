/*
 * Reads, writes and removes settings in the platform's user defaults, where the earlier storage
 * keeps them. A key takes one of two paths: a nested key names a member of a single JSON object
 * stored as data, and any other key has an entry of its own under the name storageKey gives. Reads
 * convert what is stored to the type the caller asks for, while writes follow the kind of the
 * value. Changes to the shared object read it, alter one member and store it whole again, under a
 * lock.
 */
#include "store/Settings/UserDefaultsSettingsLegacyCarrier.hpp"

#include "platform/Json.hpp"
#include "platform/text/Text.hpp"
#include "store/Settings/SettingJSONText.hpp"

#include <cmath>

namespace zentrova::store {

using platform::DefaultsValue;
using platform::Json;

namespace {

constexpr std::string_view nestedPrefix = "notificationSettings.";

/// A user-defaults object in the JSON model, for SettingValue::fromAny; data and dates have no JSON
/// form and give nothing.
std::optional<Json> toJSON(const DefaultsValue& stored) {
    if (const auto* b = stored.asBool())
        return Json(*b);
    if (const auto* i = stored.asInt())
        return Json(*i);
    if (const auto* d = stored.asDouble())
        return Json(*d);
    if (const auto* s = stored.asString())
        return Json(*s);
    // Containers convert completely or not at all: one data or date element, at whatever depth,
    // makes the whole array or dictionary give nothing.
    if (const auto* array = stored.asArray()) {
        Json out = Json::array();
        for (const auto& element : *array) {
            auto json = toJSON(element);
            if (!json)
                return std::nullopt;
            out.push_back(std::move(*json));
        }
        return out;
    }
    if (const auto* dictionary = stored.asDictionary()) {
        Json out = Json::object();
        for (const auto& [name, element] : *dictionary) {
            auto json = toJSON(element);
            if (!json)
                return std::nullopt;
            out[name] = std::move(*json);
        }
        return out;
    }
    return std::nullopt;
}

std::string bytesText(const DefaultsValue::Data& data) {
    return std::string(data.begin(), data.end());
}

} // namespace

UserDefaultsSettingsLegacyCarrier::UserDefaultsSettingsLegacyCarrier(platform::DefaultsStore& defaults)
    : defaults_(defaults) {}

// Reading, writing and removing must all go through this name or they would miss each other's
// entries. The mac and cli surfaces use the key as it is; elsewhere "theme" becomes
// "zentrova.theme", and a key that already has the prefix is not given a second one.
std::string UserDefaultsSettingsLegacyCarrier::storageKey(db::SettingSurface surface,
                                                          std::string_view legacyKey) {
    if (surface == db::SettingSurface::mac || surface == db::SettingSurface::cli)
        return std::string(legacyKey);
    if (legacyKey.starts_with("zentrova."))
        return std::string(legacyKey);
    return "zentrova." + std::string(legacyKey);
}

// "notificationSettings.sound" gives "sound". The bare prefix, or a member containing '{', gives
// nothing, and callers then treat the key as an ordinary entry.
std::optional<std::string> UserDefaultsSettingsLegacyCarrier::nestedProperty(std::string_view legacyKey) {
    if (!legacyKey.starts_with(nestedPrefix))
        return std::nullopt;
    std::string_view member = legacyKey.substr(nestedPrefix.size());
    if (member.empty() || member.find('{') != std::string_view::npos)
        return std::nullopt;
    return std::string(member);
}

std::optional<SettingValue> UserDefaultsSettingsLegacyCarrier::convert(const DefaultsValue& stored,
                                                                       db::SettingDefValueType type) {
    using Type = db::SettingDefValueType;
    // The platform's numbers answer every numeric reading; a boolean is a number there too.
    const bool isNumber = stored.asBool() || stored.asInt() || stored.asDouble();
    // A stored number is true unless it is zero, so 2 and 0.5 both read as true.
    if (isNumber && type == Type::boolean) {
        if (const auto* b = stored.asBool())
            return SettingValue(*b);
        if (const auto* i = stored.asInt())
            return SettingValue(*i != 0);
        return SettingValue(*stored.asDouble() != 0.0);
    }
    // A boolean reads as 1 or 0. A real is cut toward zero before the coercion, so 2.9 gives 2 and
    // -2.9 gives -2.
    if (isNumber && type == Type::integer) {
        if (const auto* b = stored.asBool())
            return SettingValue(std::int64_t{*b ? 1 : 0});
        if (const auto* i = stored.asInt())
            return SettingValue(*i);
        // Truncated like the platform's integer reading; a real past the range gives nothing.
        return SettingValue(static_cast<double>(std::trunc(*stored.asDouble()))).coerced(Type::integer);
    }
    if (isNumber && type == Type::real) {
        if (const auto* b = stored.asBool())
            return SettingValue(*b ? 1.0 : 0.0);
        if (const auto* i = stored.asInt())
            return SettingValue(static_cast<double>(*i));
        return SettingValue(*stored.asDouble());
    }
    // Stored data is taken as UTF-8 text and then coerced to the requested type; bytes that are
    // not valid UTF-8 give nothing.
    if (const auto* data = stored.asData()) {
        std::string text = bytesText(*data);
        if (!platform::text::isValidUTF8(text))
            return std::nullopt;
        return SettingValue(std::move(text)).coerced(type);
    }
    // Reached by strings, arrays, dictionaries and dates, and by numbers when the requested type
    // is not numeric or boolean. A value without a JSON form is coerced from an empty
    // SettingValue.
    auto json = toJSON(stored);
    SettingValue value = json ? SettingValue::fromAny(*json) : SettingValue();
    return value.coerced(type);
}

std::optional<SettingValue> UserDefaultsSettingsLegacyCarrier::read(db::SettingSurface surface,
                                                                    std::string_view key,
                                                                    db::SettingDefValueType type) {
    // The surface plays no part on this path: nested keys of every surface share the one object.
    // Missing data, text that does not parse, a parsed value that is not an object and an absent
    // member all read as no value.
    if (auto member = nestedProperty(key)) {
        auto bytes = defaults_.dataValue(notificationSettingsKey);
        if (!bytes)
            return std::nullopt;
        auto parsed = platform::json::tryParse(bytesText(*bytes));
        if (!parsed || !parsed->is_object())
            return std::nullopt;
        auto found = parsed->find(*member);
        if (found == parsed->end())
            return std::nullopt;
        return SettingValue::fromAny(*found).coerced(type);
    }
    auto stored = defaults_.value(storageKey(surface, key));
    if (!stored)
        return std::nullopt;
    return convert(*stored, type);
}

void UserDefaultsSettingsLegacyCarrier::write(const SettingValue& value, db::SettingSurface surface,
                                              std::string_view key, db::SettingDefValueType) {
    if (auto member = nestedProperty(key)) {
        // Held from the read to the set; otherwise two writers could start from the same object
        // and the later one would drop the other's member.
        std::lock_guard guard(notificationLock_);
        // Stays empty when nothing is stored or the stored data is not a JSON object; the write
        // then replaces that data with an object holding just this member.
        Json object = Json::object();
        if (auto bytes = defaults_.dataValue(notificationSettingsKey)) {
            auto parsed = platform::json::tryParse(bytesText(*bytes));
            if (parsed && parsed->is_object())
                object = std::move(*parsed);
        }
        object[*member] = value.anyValue();
        // If the object cannot be written as JSON, the stored data is left as it was.
        auto text = detail::writeJSON(object, false);
        if (!text)
            return;
        defaults_.set(notificationSettingsKey, DefaultsValue::Data(text->begin(), text->end()));
        return;
    }
    std::string storage = storageKey(surface, key);
    // The value's own kind picks the stored form; the definition's type, passed as the last
    // parameter, is not consulted.
    switch (value.kind()) {
    case SettingValue::Kind::boolean:
        defaults_.set(storage, *value.boolValue());
        return;
    case SettingValue::Kind::integer:
        defaults_.set(storage, *value.intValue());
        return;
    case SettingValue::Kind::real:
        defaults_.set(storage, *value.realValue());
        return;
    case SettingValue::Kind::string:
        defaults_.set(storage, *value.stringValue());
        return;
    // JSON goes in as its text, so it is stored as a string and not as a platform array or
    // dictionary.
    case SettingValue::Kind::json:
        defaults_.set(storage, settingJSONString(*value.jsonValue()));
        return;
    // Writing null deletes the entry, so a later read finds no value.
    case SettingValue::Kind::null:
        defaults_.remove(storage);
        return;
    }
}

void UserDefaultsSettingsLegacyCarrier::remove(db::SettingSurface surface, std::string_view key) {
    // Only the named member goes; the rest of the object is stored again under the same lock that
    // write takes. Absent data or data that is not an object is left alone, since there is no
    // member to remove.
    if (auto member = nestedProperty(key)) {
        std::lock_guard guard(notificationLock_);
        auto bytes = defaults_.dataValue(notificationSettingsKey);
        if (!bytes)
            return;
        auto parsed = platform::json::tryParse(bytesText(*bytes));
        if (!parsed || !parsed->is_object())
            return;
        parsed->erase(*member);
        auto text = detail::writeJSON(*parsed, false);
        if (!text)
            return;
        defaults_.set(notificationSettingsKey, DefaultsValue::Data(text->begin(), text->end()));
        return;
    }
    defaults_.remove(storageKey(surface, key));
}

} // namespace zentrova::store
