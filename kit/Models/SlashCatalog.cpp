/*
 * Converts slash catalogs to and from JSON, strictly for one item and leniently for the list
 * around it. The catalog decoder hands each array element to the item decoder, whose exception
 * costs only that element, not the catalog.
 */
#include "kit/Models/SlashCatalog.hpp"

#include "kit/Models/RecordFields.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

void to_json(platform::Json& j, const SlashCatalog::Item& v) {
    j = platform::Json{{"id", v.id}};
    const std::pair<const char*, const std::optional<std::string>*> optionals[] = {
        {"desc", &v.desc}, {"args", &v.args}, {"hint", &v.hint}, {"when", &v.when}, {"pick", &v.pick}};
    // The table points at the optionals, so the first star tests presence and the second reads the
    // text: a present but empty text is still written, an absent one leaves no key.
    for (const auto& [key, value] : optionals)
        if (*value)
            j[key] = **value;
}

void from_json(const platform::Json& j, SlashCatalog::Item& v) {
    json::requireObject(j, "slash catalog item");
    v = SlashCatalog::Item{.id = json::requiredString(j, "id"),
                           .desc = json::optionalString(j, "desc"),
                           .args = json::optionalString(j, "args"),
                           .hint = json::optionalString(j, "hint"),
                           .when = json::optionalString(j, "when"),
                           .pick = json::optionalString(j, "pick")};
}

void to_json(platform::Json& j, const SlashCatalog& v) {
    j = platform::Json::object();
    if (v.v)
        j["v"] = *v.v;
    j["items"] = v.items;
    if (v.src)
        j["src"] = *v.src;
}

void from_json(const platform::Json& j, SlashCatalog& v) {
    json::requireObject(j, "slashCatalog");
    // Filled apart from the target, so an exception on the way leaves the caller's catalog as it
    // was.
    SlashCatalog out;
    out.v = records::tolerantInt(j, "v");
    out.src = json::tolerantString(j, "src");
    if (const platform::Json* items = json::tolerantArray(j, "items"))
        out.items = json::decodeTolerantList<SlashCatalog::Item>(
            *items, [](const platform::Json& e) { return e.get<SlashCatalog::Item>(); });
    v = std::move(out);
}

} // namespace zentrova::kit
