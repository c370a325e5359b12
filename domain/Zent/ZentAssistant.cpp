/*
 * Converts an assistant's summary and live state between JSON and plain values. Both decoders
 * first demand an object, then read the avatar state and autonomy through the same two tolerant
 * helpers, so a bad value falls back identically in either place. Only a summary has an identity,
 * and its id is the one field without a fallback.
 */
#include "domain/Zent/ZentAssistant.hpp"

#include "domain/Zent/ZentRPC.hpp"
#include "domain/Zent/ZentWire.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::domain {

using platform::Json;
namespace w = zentwire;

namespace {

ZentAvatarWireState tolerantAvatarState(const Json& j) {
    // A missing value, a non-string and a name the table does not know all read idle, so an avatar
    // state added by a newer sender does not fail the whole decode.
    const Json* value = w::optionalValue(j, "avatarState");
    if (value == nullptr || !value->is_string())
        return ZentAvatarWireState::idle;
    return zentAvatarWireStateNames.parse(value->get_ref<const std::string&>())
        .value_or(ZentAvatarWireState::idle);
}

ZentAutonomySummary tolerantAutonomy(const Json& j) {
    // The strict decoder needs all five keys, so one bad count turns the whole summary to zeros,
    // the four good values included.
    return w::lenient(j, "autonomy", &ZentAutonomySummary::decode).value_or(ZentAutonomySummary{});
}

} // namespace

ZentAssistantSummary ZentAssistantSummary::defaultAssistant(std::optional<std::string> name,
                                                            std::optional<std::string> mainSessionId) {
    // Avatar, avatar state, order and autonomy keep their member initialisers.
    ZentAssistantSummary v;
    v.id = std::string(ZentRPC::defaultAssistant);
    v.name = std::move(name);
    v.isDefault = true;
    v.mainSessionId = std::move(mainSessionId);
    return v;
}

std::optional<std::string> ZentAssistantSummary::trimmedName() const {
    if (!name)
        return std::nullopt;
    auto trimmed = platform::text::trim(*name, &platform::text::isSpaceOrNewline);
    // A name of blanks only counts as no name, so callers need not test for an empty string.
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

ZentAssistantSummary ZentAssistantSummary::decode(const Json& j) {
    w::requireObject(j, "assistant summary");
    ZentAssistantSummary v;
    v.id = w::requiredString(j, "id");
    v.name = w::optionalString(j, "name");
    v.avatar = w::optionalString(j, "avatar").value_or(std::string(defaultAvatar));
    v.avatarState = tolerantAvatarState(j);
    // Needs `v.id`, so the id must be read first. An explicit false is kept even for the default
    // assistant's id; the comparison only fills in for an absent flag.
    v.isDefault = w::optionalBool(j, "isDefault").value_or(v.id == ZentRPC::defaultAssistant);
    v.order = w::integerOr(j, "order", 0);
    v.mainSessionId = w::optionalString(j, "mainSessionId");
    v.autonomy = tolerantAutonomy(j);
    return v;
}

Json ZentAssistantSummary::encode() const {
    Json j{{"id", id},
           {"avatar", avatar},
           {"avatarState", zentAvatarWireStateNames.name(avatarState)},
           {"isDefault", isDefault},
           {"order", order},
           {"autonomy", autonomy.encode()}};
    // The optional fields are added after the fixed ones, which are written even when they hold
    // defaults.
    w::putOptional(j, "name", name);
    w::putOptional(j, "mainSessionId", mainSessionId);
    return j;
}

ZentAssistantLiveState ZentAssistantLiveState::decode(const Json& j) {
    w::requireObject(j, "assistant live state");
    return {tolerantAvatarState(j), tolerantAutonomy(j)};
}

Json ZentAssistantLiveState::encode() const {
    return Json{{"avatarState", zentAvatarWireStateNames.name(avatarState)}, {"autonomy", autonomy.encode()}};
}

std::size_t ZentAssistantLiveState::hash() const {
    // Mixes the same two fields that `==` compares, so equal states hash equally.
    std::size_t h = 0;
    w::hashMixValue(h, avatarState);
    w::hashMixValue(h, autonomy);
    return h;
}

} // namespace zentrova::domain
