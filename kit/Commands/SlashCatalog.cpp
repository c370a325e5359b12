/*
 * Converts the catalog of slash commands to and from JSON with two levels of strictness.
 * Item::decode throws on a malformed item, LenientItem turns that exception into an absent value,
 * and the catalog's decode skips what is absent, so one bad entry does not cost the rest. Encoding
 * writes the decoded fields back, without anything that was skipped.
 */
#include "kit/Commands/SlashCatalog.hpp"

#include "platform/HashMix.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

SlashCatalog::Item SlashCatalog::Item::decode(const platform::Json& j) {
    json::requireObject(j, "slash catalog item");
    return Item{.id = json::requiredString(j, "id"),
                .desc = json::optionalString(j, "desc"),
                .args = json::optionalString(j, "args"),
                .hint = json::optionalString(j, "hint"),
                .when = json::optionalString(j, "when"),
                .pick = json::optionalString(j, "pick")};
}

platform::Json SlashCatalog::Item::encode() const {
    platform::Json j{{"id", id}};
    // Pointers avoid copying the strings; below, the first dereference reaches the optional and
    // the second its text. A new optional field needs an entry here as well as in decode and hash.
    const std::pair<const char*, const std::optional<std::string>*> optionals[] = {
        {"desc", &desc}, {"args", &args}, {"hint", &hint}, {"when", &when}, {"pick", &pick}};
    for (const auto& [key, value] : optionals)
        if (*value)
            j[key] = **value;
    return j;
}

std::size_t SlashCatalog::Item::hash() const {
    // Covers the same fields as the defaulted equality, which keeps equal items on equal hashes.
    return platform::hashFields(id, desc, args, hint, when, pick);
}

SlashCatalog::LenientItem SlashCatalog::LenientItem::decode(const platform::Json& j) {
    try {
        return LenientItem{Item::decode(j)};
    } catch (const std::exception&) {
        return LenientItem{};
    }
}

SlashCatalog SlashCatalog::decode(const platform::Json& j) {
    json::requireObject(j, "slashCatalog");
    SlashCatalog out;
    out.v = json::tolerantInt(j, "v");
    out.src = json::tolerantString(j, "src");
    // With no usable array the catalog simply has no items. Kept items stay in their published
    // order and duplicate ids are not merged.
    if (const platform::Json* list = json::tolerantArray(j, "items"))
        for (const auto& element : *list)
            if (auto lenient = LenientItem::decode(element); lenient.item)
                out.items.push_back(std::move(*lenient.item));
    return out;
}

platform::Json SlashCatalog::encode() const {
    platform::Json j = platform::Json::object();
    if (v)
        j["v"] = *v;
    platform::Json list = platform::Json::array();
    for (const auto& item : items)
        list.push_back(item.encode());
    // Written even when empty, unlike the version and source.
    j["items"] = std::move(list);
    if (src)
        j["src"] = *src;
    return j;
}

std::size_t SlashCatalog::hash() const {
    return platform::hashFields(v, items, src);
}

// These free functions sit in the types' own namespace so that argument-dependent lookup finds
// them when JSON values are converted.
void to_json(platform::Json& j, const SlashCatalog::Item& v) {
    j = v.encode();
}

void from_json(const platform::Json& j, SlashCatalog::Item& v) {
    v = SlashCatalog::Item::decode(j);
}

void to_json(platform::Json& j, const SlashCatalog& v) {
    j = v.encode();
}

void from_json(const platform::Json& j, SlashCatalog& v) {
    v = SlashCatalog::decode(j);
}

} // namespace zentrova::kit
