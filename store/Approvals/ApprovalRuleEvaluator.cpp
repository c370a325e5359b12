/*
 * Rates the request first: danger ends the decision before a rule is looked at. Otherwise the
 * facts about the call are extracted once and the rules are tried in the given order until one is
 * live, in scope, within its risk cap and matching. The helpers answer false when a value they
 * need is absent, so missing data leads to asking the user, not to an automatic allow.
 */
#include "store/Approvals/ApprovalRuleEvaluator.hpp"

#include "kit/Models/ApprovalExplainer.hpp"
#include "kit/Models/SyncAgent.hpp"
#include "platform/text/Text.hpp"
#include "store/Approvals/ApprovalRuleBuilder.hpp"

namespace zentrova::store {

namespace {

using Risk = kit::ApprovalExplanation::Risk;
using Kind = db::ApprovalRuleMatchKind;

// An agent ID that syncAgent does not know is still rated, as the unknown agent.
kit::ApprovalExplainer::Agent explainerAgent(std::string_view agentID) {
    return kit::syncAgent(agentID).value_or(kit::SyncAgent::unknown);
}

// Compares text only and never consults the file system, so symbolic links are not resolved.
// `folder` must come without a trailing slash, except for "/" itself.
bool isInside(std::string_view path, std::string_view folder, const std::optional<std::string>& projectPath) {
    auto p = platform::text::trim(path, platform::text::isSpaceOrNewline);
    // Two dots anywhere reject the path, even inside a file name such as "a..b", because the text
    // comparison below cannot resolve parent steps.
    if (p.empty() || p.find("..") != std::string::npos)
        return false;
    // A relative path is joined to an absolute project path: "c.txt" with "/a/b" or "/a/b/"
    // becomes "/a/b/c.txt". Without such a project path it has no known place and fails.
    if (!p.starts_with('/')) {
        if (!projectPath || !projectPath->starts_with('/'))
            return false;
        p = projectPath->ends_with('/') ? *projectPath + p : *projectPath + "/" + p;
    }
    if (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (folder == "/")
        return p.starts_with('/');
    // The slash test keeps sibling folders out. With folder "/a/b" (size 4), "/a/bc" has 'c' at
    // index 4 and fails, while "/a/b/c" has '/' there and passes.
    return p == folder || (p.starts_with(folder) && p.size() > folder.size() && p[folder.size()] == '/');
}

bool pathsInside(const db::ApprovalRule& rule, const ApprovalRuleBuilder::Facts& facts,
                 const ApprovalRuleMatchRequest& request) {
    if (facts.operation != ApprovalRuleOperation::edit && facts.operation != ApprovalRuleOperation::read)
        return false;
    const auto folder = ApprovalRuleBuilder::normalizedProjectPath(rule.matchValue);
    // Without this check a call with no paths would pass the loop below untested.
    if (!folder || facts.paths.empty())
        return false;
    for (const auto& path : facts.paths)
        if (!isInside(path, *folder, request.projectPath))
            return false;
    return true;
}

bool matches(const db::ApprovalRule& rule, const ApprovalRuleMatchRequest& request,
             const ApprovalRuleBuilder::Facts& facts) {
    switch (rule.matchKind) {
    case Kind::tool:
        return rule.tool == request.tool;
    case Kind::commandPrefix: {
        if (facts.operation != ApprovalRuleOperation::execute || !rule.matchValue ||
            rule.matchValue->empty() || facts.commands.empty())
            return false;
        // One command that fails a test rejects the whole request, so a matching first command
        // cannot carry a different second one.
        for (const auto& command : facts.commands)
            if (ApprovalRuleBuilder::hasUnsafeShellSyntax(command) ||
                ApprovalRuleBuilder::hasEnvironmentAssignmentPrefix(command) ||
                !ApprovalRuleBuilder::isCommandPrefixMatch(command, *rule.matchValue))
                return false;
        return true;
    }
    case Kind::pathPrefix:
        return pathsInside(rule, facts, request);
    case Kind::toolAndPath:
        return rule.tool == request.tool && pathsInside(rule, facts, request);
    }
    return false;
}

// Optional IDs must be present on both sides; two missing IDs do not count as equal.
bool inScope(const db::ApprovalRule& rule, const ApprovalRuleMatchContext& context) {
    switch (rule.scope) {
    case db::ApprovalRuleScope::machineAgent:
        return context.machineID && rule.machineID && *context.machineID == *rule.machineID && rule.agentID &&
               *rule.agentID == context.agentID;
    case db::ApprovalRuleScope::conversation:
        return context.conversationID && rule.conversationID &&
               *context.conversationID == *rule.conversationID;
    }
    return false;
}

} // namespace

bool ApprovalRuleEvaluator::wouldAutoAllow(const std::vector<db::ApprovalRule>& rules,
                                           const ApprovalRuleMatchRequest& request,
                                           const ApprovalRuleMatchContext& context, std::int64_t nowMs) {
    const auto risk =
        kit::ApprovalExplainer::explain(explainerAgent(context.agentID), request.tool, request.arguments,
                                        request.fallbackText, request.projectPath)
            .risk;
    if (risk == Risk::danger)
        return false;
    ApprovalRuleProposalInput input;
    input.agent = context.agentID;
    input.tool = request.tool;
    input.arguments = request.arguments;
    input.fallbackText = request.fallbackText;
    input.projectPath = request.projectPath;
    const ApprovalRuleBuilder::Facts facts(input);
    for (const auto& rule : rules) {
        if (rule.deletedMs)
            continue;
        // Expiry is inclusive: with expiresMs 1000 a rule still works at 999 and is skipped at
        // 1000.
        if (rule.expiresMs && nowMs >= *rule.expiresMs)
            continue;
        if (!inScope(rule, context))
            continue;
        // A caution request needs a rule with the caution cap; lower risks pass with either cap.
        if (risk == Risk::caution && rule.riskCap != db::ApprovalRuleRiskCap::caution)
            continue;
        if (matches(rule, request, facts))
            return true;
    }
    return false;
}

bool ApprovalRuleEvaluator::wouldAutoAllow(const std::vector<db::ApprovalRule>& rules,
                                           const ApprovalRuleMatchRequest& request,
                                           const ApprovalRuleMatchContext& context,
                                           std::chrono::system_clock::time_point now) {
    // The system clock counts nanoseconds in 64 bits, so whole milliseconds always fit.
    return wouldAutoAllow(
        rules, request, context,
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
}

} // namespace zentrova::store
