/*
 * Reads the skill answers of a computer into records and words them for display. The SkillRPC
 * functions parse the text once, throw when the part they depend on is absent, and otherwise skip
 * single bad list elements so that one broken entry does not hide the rest. Optional fields fall
 * back to defaults, and the display methods work from the finished records alone.
 */
#include "kit/Capabilities/SkillSummary.hpp"

#include "kit/Capabilities/CapabilityJSON.hpp"
#include "kit/Capabilities/CapabilityRPCError.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"

#include <algorithm>

namespace zentrova::kit {

// Strict, unlike parse: an unknown name gives nothing here, while parse takes it as a single file.
std::optional<SkillSummary::Kind> SkillSummary::kindFromRawValue(std::string_view raw) {
    if (raw == "bundle")
        return Kind::bundle;
    if (raw == "single-file")
        return Kind::singleFile;
    return std::nullopt;
}

std::string_view SkillSummary::rawValue(Kind kind) {
    return kind == Kind::bundle ? "bundle" : "single-file";
}

std::optional<SkillSummary> SkillSummary::parse(const platform::Json& object) {
    // The lookup gives a null pointer for an absent key, so direct uses of its result check for
    // null first.
    const auto at = [&](std::string_view key) { return CapabilityJSON::member(object, key); };
    auto id = CapabilityJSON::string(at("id"));
    auto name = CapabilityJSON::string(at("name"));
    if (!id || !name)
        return std::nullopt;
    // Only agents whose value is the boolean true are kept: {"b": true, "a": true, "c": false,
    // "d": 1} gives "a", "b".
    std::vector<std::string> enabled;
    if (const platform::Json* map = at("enabled"); map != nullptr && map->is_object())
        for (const auto& [agent, value] : map->items())
            if (value.is_boolean() && value.get<bool>())
                enabled.push_back(agent);
    // Equality compares the lists element by element, so sorting keeps it independent of the order
    // in which the agents were read.
    std::sort(enabled.begin(), enabled.end());
    const platform::Json* kind = at("kind");
    // Anything but the string "bundle", including an absent kind, becomes a single file, which
    // fits the default count of one file.
    return SkillSummary{.id = std::move(*id),
                        .name = std::move(*name),
                        .kind = kind != nullptr && kind->is_string() && kind->get<std::string>() == "bundle"
                                    ? Kind::bundle
                                    : Kind::singleFile,
                        .description = CapabilityJSON::string(at("description")),
                        .version = CapabilityJSON::string(at("version")),
                        .fileCount = CapabilityJSON::int64(at("fileCount")).value_or(1),
                        .totalBytes = CapabilityJSON::int64(at("totalBytes")).value_or(0),
                        .enabledAgents = std::move(enabled),
                        .updatedAt = CapabilityJSON::int64(at("updatedAt")).value_or(0)};
}

std::string SkillSummary::badge() const {
    return KitResources::tr(kind == Kind::bundle ? "完整包" : "仅说明");
}

// A bundle with version "1.2" and 3 files reads "v1.2 · 3 个文件" before translation; a single file
// without a version reads "单个文件", and its fileCount is not consulted.
std::string SkillSummary::detailLine() const {
    std::vector<std::string> parts;
    // An existing "v" is kept, so "v2" does not become "vv2".
    if (version && !version->empty())
        parts.push_back(version->starts_with('v') ? *version : "v" + *version);
    parts.push_back(kind == Kind::singleFile ? KitResources::tr("单个文件")
                                             : KitResources::tr("%lld 个文件", {TextArgument(fileCount)}));
    std::string line;
    for (std::size_t i = 0; i < parts.size(); ++i)
        line += (i > 0 ? " · " : "") + parts[i];
    return line;
}

// The order matters: an agent with both abilities is described by the bundle, and the text
// fallback counts only without it.
std::string SkillAgentSupport::summary() const {
    if (loadsBundle)
        return KitResources::tr("加载完整包");
    if (textFallback)
        return KitResources::tr("只发送说明文字");
    return KitResources::tr("不支持");
}

std::vector<SkillSummary> SkillRPC::parseList(std::string_view answer) {
    // Kept in a local for the whole function because the loop reads the array through a pointer.
    const platform::Json object = CapabilityJSON::object(answer);
    const platform::Json* skills = CapabilityJSON::member(object, "skills");
    if (skills == nullptr || !skills->is_array())
        throw CapabilityRPCError::malformed();
    // An empty array is a valid answer and gives an empty list, unlike an absent one, which
    // throws.
    std::vector<SkillSummary> out;
    for (const auto& element : *skills)
        if (element.is_object())
            if (auto summary = SkillSummary::parse(element))
                out.push_back(std::move(*summary));
    return out;
}

std::vector<SkillAgentSupport> SkillRPC::parseSupport(std::string_view answer) {
    const platform::Json object = CapabilityJSON::object(answer);
    const platform::Json* agents = CapabilityJSON::member(object, "agents");
    if (agents == nullptr || !agents->is_array())
        throw CapabilityRPCError::malformed();
    std::vector<SkillAgentSupport> out;
    for (const auto& element : *agents) {
        if (!element.is_object())
            continue;
        auto agent = CapabilityJSON::string(CapabilityJSON::member(element, "agent"));
        if (!agent)
            continue;
        // Any string other than "none" counts as loading the bundle; an absent or non-string value
        // counts as not loading it.
        const platform::Json* projection = CapabilityJSON::member(element, "bundleProjection");
        out.push_back(SkillAgentSupport{.agent = std::move(*agent),
                                        .loadsBundle = projection != nullptr && projection->is_string() &&
                                                       projection->get<std::string>() != "none",
                                        .textFallback = CapabilityJSON::boolean(CapabilityJSON::member(
                                                            element, "textFallback")) == true});
    }
    return out;
}

SkillImport SkillRPC::parseImport(std::string_view answer) {
    const platform::Json object = CapabilityJSON::object(answer);
    auto id = CapabilityJSON::string(CapabilityJSON::member(object, "id"));
    if (!id)
        throw CapabilityRPCError::malformed();
    // The name falls back to the id, and must be taken before the id is moved into the result
    // below.
    auto name = CapabilityJSON::string(CapabilityJSON::member(object, "name")).value_or(*id);
    return SkillImport{.id = std::move(*id),
                       .name = std::move(name),
                       .reused =
                           CapabilityJSON::boolean(CapabilityJSON::member(object, "reusedSnapshot")) == true};
}

} // namespace zentrova::kit
