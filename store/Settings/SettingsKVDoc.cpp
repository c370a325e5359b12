/*
 * Turns the account settings document into compact JSON text and back, and merges two copies of
 * it. Reading sorts the text into entries and extra members and drops what it cannot use; a merge
 * then picks a winner key by key; encoding writes the result and refuses text over the limit.
 * Between these steps an entry's value stays JSON text, so both directions pass it through the
 * setting value model.
 */
#include "store/Settings/SettingsKVDoc.hpp"

#include "platform/Json.hpp"
#include "store/Settings/SettingJSONText.hpp"
#include "store/Settings/SettingsKVDocError.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zentrova::store {

using platform::Json;

namespace {

/// The writer's model of an entry's value with reals as the setting table writes them; nothing when a
/// real cannot be written.
std::optional<Json> writable(const SettingJSONValue& value) {
    // The text "null" for a value that is not null is the sign that a real in it could not be
    // written.
    auto text = settingJSONString(value);
    if (text == "null" && !value.isNull())
        return std::nullopt;
    return platform::json::tryParse(text);
}

/// "updated_ms": a number truncated to 64 bits; 0 when missing, not a number or out of range.
std::int64_t updatedMsOf(const Json& entry) {
    auto found = entry.find("updated_ms");
    if (found == entry.end() || !found->is_number())
        return 0;
    if (found->is_number_integer() || found->is_number_unsigned()) {
        // Read as signed, a number above 2^63 - 1 would turn negative, so 9223372036854775808
        // gives 0.
        if (found->is_number_unsigned() &&
            found->get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return 0;
        return found->get<std::int64_t>();
    }
    double value = std::trunc(found->get<double>());
    // The upper end is exclusive because 2^63 - 1 has no exact double, while -2^63 has one and
    // passes. Casting a double outside this range is undefined, so the check must come first.
    // 1700.9 gives 1700.
    constexpr double bound = 9223372036854775808.0; // 2^63
    if (!std::isfinite(value) || value < -bound || value >= bound)
        return 0;
    return static_cast<std::int64_t>(value);
}

std::optional<SettingsKVDoc::Entry> readEntry(const Json& member) {
    if (!member.is_object())
        return std::nullopt;
    auto value = member.find("value");
    if (value == member.end())
        return std::nullopt;
    SettingsKVDoc::Entry entry;
    // A string that the value model refuses is still kept as its JSON text, while other refused
    // values drop the entry.
    if (auto represented = SettingJSONValue::tryDecode(*value))
        entry.valueJSON = settingJSONString(*represented, true);
    else if (value->is_string())
        entry.valueJSON = detail::writeJSON(*value, true).value_or("null");
    else
        return std::nullopt;
    entry.updatedMs = updatedMsOf(member);
    // An origin that is not a string is left absent, which remoteWins treats as the empty string.
    if (auto origin = member.find("origin_device_id"); origin != member.end() && origin->is_string())
        entry.originDeviceID = origin->get<std::string>();
    return entry;
}

void readEntries(const Json& object, SettingsKVDoc& doc) {
    for (const auto& [key, member] : object.items())
        if (auto entry = readEntry(member))
            doc.settings[key] = std::move(*entry);
}

} // namespace

std::string SettingsKVDoc::encoded(std::int64_t limit) const {
    Json top = Json::object();
    top["v"] = schemaVersion;
    Json entries = Json::object();
    for (const auto& [key, entry] : settings) {
        Json object = Json::object();
        std::optional<Json> value;
        // Text that does not parse, or that holds a real that cannot be written, goes out as a
        // JSON string with that text in it, so the entry is not lost.
        if (auto parsed = SettingJSONValue::tryParse(entry.valueJSON))
            value = writable(*parsed);
        object["value"] = value ? std::move(*value) : Json(entry.valueJSON);
        object["updated_ms"] = entry.updatedMs;
        if (entry.originDeviceID)
            object["origin_device_id"] = *entry.originDeviceID;
        entries[key] = std::move(object);
    }
    top["settings"] = std::move(entries);
    for (const auto& [name, value] : extraTopLevel) {
        // Skipped so that an extra member cannot overwrite the version and the entries set above.
        if (name == "settings" || name == "v")
            continue;
        // As it was read: a member from another device is not the setting table's, so 1.0 stays 1.0
        // and reads back as the same value.
        top[name] = value.encode();
    }
    std::string text = platform::json::writeCompact(top, platform::SlashEscaping::escaped);
    // The limit counts bytes of the finished text, escapes included, so each "/" costs two.
    if (static_cast<std::int64_t>(text.size()) > limit)
        throw SettingsKVDocError::tooLarge(static_cast<std::int64_t>(text.size()), limit);
    return text;
}

SettingsKVDoc SettingsKVDoc::decode(const std::optional<std::string_view>& bytes) {
    SettingsKVDoc doc;
    if (!bytes || bytes->empty())
        return doc;
    auto parsed = platform::json::tryParse(*bytes);
    if (!parsed || !parsed->is_object())
        return doc;
    auto wrapped = parsed->find("settings");
    // If "settings" is there but not an object, the older form below applies; readEntry then skips
    // that member, and a numeric "v" too, since neither is an object.
    if (wrapped != parsed->end() && wrapped->is_object()) {
        for (const auto& [name, member] : parsed->items()) {
            if (name == "settings" || name == "v")
                continue;
            if (auto value = SettingJSONValue::tryDecode(member))
                doc.extraTopLevel.emplace(name, std::move(*value));
        }
        readEntries(*wrapped, doc);
        return doc;
    }
    // An older document without the wrapper: its object members are the entries.
    readEntries(*parsed, doc);
    return doc;
}

bool SettingsKVDoc::remoteWins(const Entry& remote, const Entry& local) {
    if (remote.updatedMs != local.updatedMs)
        return remote.updatedMs > local.updatedMs;
    // On equal times the larger origin wins, so two devices that merge each other's entry choose
    // the same one: "b" replaces "a", and "a" does not replace "b". A missing origin loses to a
    // named one, and equal origins keep the local entry.
    const std::string remoteOrigin = remote.originDeviceID.value_or("");
    const std::string localOrigin = local.originDeviceID.value_or("");
    // UTF-8 byte order is code-point order.
    return localOrigin < remoteOrigin;
}

bool operator==(const SettingsKVDoc& a, const SettingsKVDoc& b) {
    return a.settings == b.settings &&
           std::equal(a.extraTopLevel.begin(), a.extraTopLevel.end(), b.extraTopLevel.begin(),
                      b.extraTopLevel.end(), [](const auto& x, const auto& y) {
                          return x.first == y.first && sameSettingJSON(x.second, y.second);
                      });
}

std::vector<std::string> SettingsKVDoc::merge(const SettingsKVDoc& remote) {
    std::vector<std::string> taken;
    for (const auto& [key, entry] : remote.settings) {
        auto local = settings.find(key);
        // A key this document lacks is taken whatever its time. Merging the same remote document
        // again takes nothing, since equal entries do not win.
        if (local == settings.end() || remoteWins(entry, local->second)) {
            settings[key] = entry;
            taken.push_back(key);
        }
    }
    // Emplace leaves a local member of the same name as it is, and the added names are not
    // reported among the taken keys.
    for (const auto& [name, value] : remote.extraTopLevel)
        extraTopLevel.emplace(name, value);
    // The map already iterates in sorted order.
    return taken;
}

} // namespace zentrova::store
