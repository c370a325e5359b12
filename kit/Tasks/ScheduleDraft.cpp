/*
 * Checks a draft and builds the parameters of its create and update calls. An update starts from
 * the create parameters and then adjusts them.
 */
#include "kit/Tasks/ScheduleDraft.hpp"

#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace text = platform::text;
using platform::Json;

bool ScheduleDraft::isValid() const {
    if (text::isBlank(prompt))
        return false;
    return kind == ScheduleKind::reminder || (agent && !agent->empty());
}

Json ScheduleDraft::createParams() const {
    Json params{{"kind", std::string(rawValue(kind))},
                {"prompt", text::trim(prompt, text::isSpaceOrNewline)},
                {"rule", rule.json()},
                {"enabled", enabled}};
    if (kind == ScheduleKind::agent) {
        // An empty agent or project path is left out, just like an absent one.
        if (agent && !agent->empty())
            params["agent"] = *agent;
        if (projectPath && !projectPath->empty())
            params["projectPath"] = *projectPath;
    }
    return params;
}

Json ScheduleDraft::updateParams(const std::string& id) const {
    auto params = createParams();
    params["id"] = id;
    params.erase("enabled");
    if (kind == ScheduleKind::reminder) {
        // createParams leaves both members out for a reminder, so the explicit nulls are what asks
        // for clearing.
        params["agent"] = nullptr;
        params["projectPath"] = nullptr;
    }
    return params;
}

} // namespace zentrova::kit
