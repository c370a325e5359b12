/*
 * Reads and writes the published controls of a dsh session and answers questions about them.
 * Decoding accepts any control version and stores the fields as they come. The version is checked
 * later, by canResume(), choices() and selection(), which treat a version they don't understand as
 * having nothing to offer; hasContextUsage() doesn't look at it.
 */
#include "kit/Models/DshSessionState.hpp"

#include "kit/Models/HashMix.hpp"
#include "kit/Models/RecordFields.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using namespace records;

namespace {

// Returns the address of one of three fields of the same type, so choices() can pass the lists and
// selection() the current values through the same name test. The pointer refers to the caller's
// own arguments; both callers pass members, which outlive its use. Names match exactly, so "Model"
// gives null.
template <typename T>
const T* byControl(std::string_view control, const T& model, const T& mode, const T& effort) {
    if (control == "model")
        return &model;
    if (control == "mode")
        return &mode;
    if (control == "effort")
        return &effort;
    return nullptr;
}

} // namespace

bool DshSessionState::canResume() const {
    // All three must hold: version 2 with resume support and a session id still gives false.
    return controlVersion == understoodControlVersion && resumeSupported && !sessionId.empty();
}

bool DshSessionState::hasContextUsage() const {
    // Zero tokens used is a valid count, but a window of zero is not, so a reader may divide by
    // the window once this is true. For example, 0 of 1000 passes and 5 of 0 does not. The count
    // isn't compared with the window.
    return contextTokens && contextWindow && *contextTokens >= 0 && *contextWindow > 0;
}

std::vector<DshSessionState::Choice> DshSessionState::choices(std::string_view control) const {
    if (controlVersion != understoodControlVersion)
        return {};
    const auto* list = byControl(control, models, modes, efforts);
    // `list` points to an optional: `*list` tests it and `**list` is the vector, which is copied
    // out. An unknown name and an absent list both end as an empty vector.
    return list != nullptr && *list ? **list : std::vector<Choice>{};
}

std::optional<std::string> DshSessionState::selection(std::string_view control) const {
    if (controlVersion != understoodControlVersion)
        return std::nullopt;
    const auto* current = byControl(control, model, mode, effort);
    return current != nullptr ? *current : std::nullopt;
}

void to_json(Json& j, const DshSessionState::Choice& v) {
    j = Json{{"code", v.code}, {"value", v.value}};
    putOptional(j, "description", v.description);
}

void from_json(const Json& j, DshSessionState::Choice& v) {
    json::requireObject(j, "choice");
    v = DshSessionState::Choice{.code = json::requiredString(j, "code"),
                                .value = json::requiredString(j, "value"),
                                .description = json::optionalString(j, "description")};
}

void to_json(Json& j, const DshSessionState& v) {
    j = Json{{"controlVersion", v.controlVersion},
             {"sessionId", v.sessionId},
             {"resumeSupported", v.resumeSupported}};
    putOptional(j, "models", v.models);
    putOptional(j, "model", v.model);
    putOptional(j, "modes", v.modes);
    putOptional(j, "mode", v.mode);
    putOptional(j, "efforts", v.efforts);
    putOptional(j, "effort", v.effort);
    putOptional(j, "contextTokens", v.contextTokens);
    putOptional(j, "contextWindow", v.contextWindow);
}

void from_json(const Json& j, DshSessionState& v) {
    json::requireObject(j, "dshSession");
    // Filled aside and moved into `v` last, so a throw from any field leaves the caller's value as
    // it was.
    DshSessionState out;
    out.controlVersion = records::requiredInt(j, "controlVersion");
    out.sessionId = json::requiredString(j, "sessionId");
    out.resumeSupported = json::requiredBool(j, "resumeSupported");
    out.models = optionalList<DshSessionState::Choice>(j, "models");
    out.model = json::optionalString(j, "model");
    out.modes = optionalList<DshSessionState::Choice>(j, "modes");
    out.mode = json::optionalString(j, "mode");
    out.efforts = optionalList<DshSessionState::Choice>(j, "efforts");
    out.effort = json::optionalString(j, "effort");
    out.contextTokens = records::optionalInt(j, "contextTokens");
    out.contextWindow = records::optionalInt(j, "contextWindow");
    v = std::move(out);
}

} // namespace zentrova::kit

std::size_t std::hash<zentrova::kit::DshSessionState::Choice>::operator()(
    const zentrova::kit::DshSessionState::Choice& v) const noexcept {
    return zentrova::kit::records::hashFields(v.code, v.value, v.description);
}

std::size_t std::hash<zentrova::kit::DshSessionState>::operator()(
    const zentrova::kit::DshSessionState& v) const noexcept {
    // These are the same eleven fields that the defaulted == compares. Keep the hash to fields
    // that == compares, or equal states could get different hashes.
    return zentrova::kit::records::hashFields(v.controlVersion, v.sessionId, v.resumeSupported, v.models,
                                              v.model, v.modes, v.mode, v.efforts, v.effort, v.contextTokens,
                                              v.contextWindow);
}
