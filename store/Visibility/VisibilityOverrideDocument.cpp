/*
 * Builds, merges, trims and converts the document of override rows. Rows are matched by their id,
 * and the unknown members of a row live beside it in rowExtras under the same id, so each
 * operation here has to carry both along. Parsing sets unknown members aside and writing puts them
 * back, which lets a document pass through without losing what a newer device added.
 */
#include "store/Visibility/VisibilityOverrideDocument.hpp"

#include "platform/Json.hpp"

#include <algorithm>
#include <set>

namespace zentrova::store {

namespace {

// A member added to the row must be listed here too. Otherwise parsing would also file it as
// unknown, and toJson() would overwrite the row's value with that stored copy.
constexpr std::string_view rowKeys[] = {"entity_type", "entity_id",        "mode", "created_ms", "updated_ms",
                                        "deleted_ms",  "origin_device_id", "v",    "rev"};

bool isRowKey(std::string_view key) {
    return std::find(std::begin(rowKeys), std::end(rowKeys), key) != std::end(rowKeys);
}

// A missing member and one of the wrong kind both give nothing, so the caller's default covers
// both.
std::optional<std::int64_t> numberOf(const VisibilityJSONValue::Object& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? std::nullopt : found->second.int64();
}

std::optional<std::string> stringOf(const VisibilityJSONValue::Object& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? std::nullopt : found->second.string();
}

} // namespace

// Only overrides in force become rows; one that was taken back leaves no withdrawn row to tell
// other devices.
VisibilityOverrideDocument::VisibilityOverrideDocument(const VisibilityOverrides& overrides, std::int64_t at,
                                                       const std::string& originDeviceID) {
    rows = overrides.rows();
    for (auto& row : rows) {
        row.createdMs = at;
        row.updatedMs = at;
        row.originDeviceID = originDeviceID;
    }
}

std::vector<VisibilityOverrideRow> VisibilityOverrideDocument::activeRows() const {
    std::vector<VisibilityOverrideRow> out;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(out),
                 [](const auto& r) { return r.isActive(); });
    return out;
}

VisibilityOverrideDocument VisibilityOverrideDocument::merged(const VisibilityOverrideDocument& other) const {
    std::map<std::string, VisibilityOverrideRow> indexed;
    std::map<std::string, Members> extras;
    // Repeated ids on this side collapse to the last row without comparing clocks; supersedes() is
    // asked only for the other side's rows.
    for (const auto& row : rows)
        indexed.insert_or_assign(row.id(), row);
    // Members whose id has no row are left behind here.
    for (const auto& [id, row] : indexed)
        if (auto found = rowExtras.find(id); found != rowExtras.end())
            extras[id] = found->second;

    for (const auto& row : other.rows) {
        const std::string id = row.id();
        auto found = indexed.find(id);
        // At equal clocks of 100, device "b" replaces device "a"; if the devices match as well,
        // this side's row stays. A losing row's unknown members are skipped with it.
        if (found != indexed.end() && !row.supersedes(found->second))
            continue;
        indexed.insert_or_assign(id, row);
        // Starting from the members held so far lets those that only the replaced row had survive,
        // while the winner's values take over names both have. The lookup creates an empty entry
        // for a new id, hence the erase below.
        Members combined = extras[id];
        if (auto theirs = other.rowExtras.find(id); theirs != other.rowExtras.end())
            for (const auto& [key, value] : theirs->second)
                combined.insert_or_assign(key, value);
        if (combined.empty())
            extras.erase(id);
        else
            extras[id] = std::move(combined);
    }
    // Empty member sets can also come in with this side's rowExtras; they are removed because they
    // would make otherwise equal documents compare unequal.
    for (auto it = extras.begin(); it != extras.end();)
        it = it->second.empty() ? extras.erase(it) : std::next(it);

    VisibilityOverrideDocument out;
    out.v = std::max(v, other.v);
    out.extra = extra;
    for (const auto& [key, value] : other.extra)
        out.extra.insert_or_assign(key, value);
    out.rows.reserve(indexed.size());
    for (auto& [id, row] : indexed)
        out.rows.push_back(std::move(row)); // the map orders ids by code point already
    out.rowExtras = std::move(extras);
    return out;
}

// Dropping a withdrawn row also drops its clock, so a later merge with a device that still holds
// an older active row would bring the override back.
VisibilityOverrideDocument VisibilityOverrideDocument::compacted() const {
    std::set<std::string> active;
    for (const auto& row : rows)
        if (row.isActive())
            active.insert(row.id());
    VisibilityOverrideDocument out;
    out.v = v;
    out.extra = extra;
    for (const auto& row : rows)
        if (active.contains(row.id()))
            out.rows.push_back(row);
    for (const auto& [id, members] : rowExtras)
        if (active.contains(id))
            out.rowExtras.emplace(id, members);
    return out;
}

VisibilityOverrideDocument VisibilityOverrideDocument::fromJson(const platform::Json& json) {
    platform::json::requireObject(json, "visibility document");
    // The dereference relies on requireObject() having thrown for anything but an object.
    VisibilityJSONValue::Object top = *VisibilityJSONValue::fromJson(json).get<VisibilityJSONValue::Object>();
    VisibilityOverrideDocument out;
    out.v = numberOf(top, "v").value_or(1);
    if (auto found = top.find("rows");
        found != top.end() && found->second.kind() == VisibilityJSONValue::Kind::array) {
        for (const auto& element : *found->second.get<VisibilityJSONValue::Array>()) {
            const auto* object = element.get<VisibilityJSONValue::Object>();
            if (object == nullptr)
                continue;
            auto type = stringOf(*object, "entity_type");
            auto id = stringOf(*object, "entity_id");
            auto mode = stringOf(*object, "mode");
            // All three texts are required, but an empty one passes. A row dropped here takes its
            // unknown members with it.
            if (!type || !id || !mode)
                continue;
            VisibilityOverrideRow row;
            row.entityType = std::move(*type);
            row.entityID = std::move(*id);
            row.mode = std::move(*mode);
            // A missing clock becomes 0, so the row loses the merge to one with any positive time.
            row.createdMs = numberOf(*object, "created_ms").value_or(0);
            row.updatedMs = numberOf(*object, "updated_ms").value_or(0);
            // Stays empty when absent, null or not a number, and the row then counts as active.
            row.deletedMs = numberOf(*object, "deleted_ms");
            row.originDeviceID = stringOf(*object, "origin_device_id").value_or("");
            row.v = numberOf(*object, "v").value_or(1);
            row.rev = numberOf(*object, "rev").value_or(0);
            Members members;
            for (const auto& [key, value] : *object)
                if (!isRowKey(key))
                    members.emplace(key, value);
            // Has to come before the row is moved into the list, because its id is read here.
            if (!members.empty())
                out.rowExtras[row.id()] = std::move(members);
            out.rows.push_back(std::move(row));
        }
    }
    // What remains is the unknown part. A "rows" member that is not an array is discarded here as
    // well.
    top.erase("v");
    top.erase("rows");
    out.extra = std::move(top);
    return out;
}

platform::Json VisibilityOverrideDocument::toJson() const {
    platform::Json out = platform::Json::object();
    out["v"] = v;
    platform::Json list = platform::Json::array();
    for (const auto& row : rows) {
        VisibilityJSONValue::Object object;
        object["entity_type"] = row.entityType;
        object["entity_id"] = row.entityID;
        object["mode"] = row.mode;
        object["origin_device_id"] = row.originDeviceID;
        // The value type holds numbers as doubles, which are exact for whole numbers up to 2^53,
        // far beyond present millisecond times. The cast also selects the number constructor, as a
        // 64-bit integer would fit bool equally well.
        object["created_ms"] = static_cast<double>(row.createdMs);
        object["updated_ms"] = static_cast<double>(row.updatedMs);
        object["v"] = static_cast<double>(row.v);
        object["rev"] = static_cast<double>(row.rev);
        // Left out for an active row, which fromJson() reads back as not withdrawn.
        if (row.deletedMs)
            object["deleted_ms"] = static_cast<double>(*row.deletedMs);
        if (auto found = rowExtras.find(row.id()); found != rowExtras.end())
            for (const auto& [key, value] : found->second)
                object.insert_or_assign(key, value);
        list.push_back(VisibilityJSONValue(std::move(object)).toJson());
    }
    out["rows"] = std::move(list);
    // Parsed documents never hold "v" or "rows" in extra, but the member-wise constructor accepts
    // them; the test keeps them from replacing the values written above.
    for (const auto& [key, value] : extra)
        if (!key.empty() && key != "v" && key != "rows")
            out[key] = value.toJson();
    return out;
}

} // namespace zentrova::store
