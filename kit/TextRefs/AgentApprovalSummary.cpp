/*
 * Reads and writes an approval summary and picks the wording to show, preferring a text rendered
 * in the interface language over the plain text that came with it.
 */
#include "kit/TextRefs/AgentApprovalSummary.hpp"

#include "kit/TextRefs/TextRefRenderer.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

std::optional<std::string> AgentApprovalSummary::renderedAction() const {
    // A code the renderer does not know gives nothing, and the plain action is used instead.
    if (actionRef)
        if (auto rendered = TextRefRenderer::render(actionRef->code, actionRef->args))
            return rendered;
    return action;
}

std::optional<std::string> AgentApprovalSummary::renderedRuleDescription() const {
    // A rule of "read_only" is looked up as "rule.read_only", a code that takes no arguments.
    if (rule)
        if (auto rendered = TextRefRenderer::render("rule." + *rule, {}))
            return rendered;
    return ruleDescription;
}

platform::OrderedJson AgentApprovalSummary::encode() const {
    platform::OrderedJson out = platform::OrderedJson::object();
    if (action)
        out["action"] = *action;
    // The reference encodes to Json, another type than OrderedJson, so it is carried across as
    // text and parsed again.
    if (actionRef)
        out["actionRef"] = platform::OrderedJson::parse(json::writeCompact(actionRef->encode()));
    if (cwd)
        out["cwd"] = *cwd;
    if (risk)
        out["risk"] = *risk;
    if (rule)
        out["rule"] = *rule;
    if (ruleDescription)
        out["ruleDescription"] = *ruleDescription;
    return out;
}

AgentApprovalSummary AgentApprovalSummary::decode(const platform::Json& object) {
    json::requireObject(object, "approval summary");
    AgentApprovalSummary out;
    out.action = json::tolerantString(object, "action");
    if (const auto found = object.find("actionRef"); found != object.end()) {
        // A reference without a usable "code" throws; catching it here keeps the other members
        // readable.
        try {
            out.actionRef = SessionTextRef::decode(*found);
        } catch (const platform::JsonError&) {
            out.actionRef.reset();
        }
    }
    out.cwd = json::tolerantString(object, "cwd");
    out.risk = json::tolerantString(object, "risk");
    out.rule = json::tolerantString(object, "rule");
    out.ruleDescription = json::tolerantString(object, "ruleDescription");
    return out;
}

} // namespace zentrova::kit
