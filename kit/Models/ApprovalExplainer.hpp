#pragma once
// Explains a pending tool call for the person who approves it, in three stages without state: the
// call is reduced to facts (kind of operation, command lines, paths, web addresses, search terms, edit
// count), the facts become one sentence and a code in the interface language (the kit's string tables),
// and the facts are graded for risk against the session's project folder. It never fails: unknown tools and
// odd arguments give plain facts.

#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Models/AgentPermissionRequest.hpp"
#include "kit/Models/AgentStateValue.hpp"
#include "kit/Models/ApprovalExplanation.hpp"
#include "kit/Models/SyncAgent.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

class ApprovalExplainer {
public:
    /// The kind of agent of a session, whose own tool vocabulary is consulted first: the sync
    /// engine's agent kind (the same eight kinds by the same names).
    using Agent = SyncAgent;

    enum class Operation {
        execute,
        edit,
        delete_,
        move,
        read,
        search,
        fetch,
        webSearch,
        plan,
        question,
        todo,
        think,
        switchMode,
        other,
    };

    struct Facts {
        /// The tool name trimmed and lower-cased (or the tool kind for a generic name).
        std::string tool;
        Operation operation = Operation::other;
        /// Only for execute and other.
        std::vector<std::string> commands;
        /// Trimmed, non-empty, without repeats.
        std::vector<std::string> paths;
        std::vector<std::string> urls;
        std::vector<std::string> queries;
        std::optional<std::string> moveFrom;
        std::optional<std::string> moveTo;
        std::optional<std::int64_t> editCount;
        friend bool operator==(const Facts&, const Facts&) = default;
    };

    /// A sentence and the code of the action it names.
    struct Description {
        std::string text;
        ApprovalExplanation::Code code;
        friend bool operator==(const Description&, const Description&) = default;
    };

    /// Arguments with lower-cased keys.
    using ArgumentMap = AgentStateValue::Object;

    // Entry points. Sentences are in `language`, the interface language unless a caller asks otherwise.
    static ApprovalExplanation explain(Agent agent, std::string_view tool,
                                       const std::optional<AgentStateValue>& arguments,
                                       std::string_view fallback,
                                       const std::optional<std::string>& projectPath,
                                       domain::ZVLanguage language = domain::ZVLanguage::resolved());
    static ApprovalExplanation explain(Agent agent, const AgentPermissionRequest& request,
                                       const std::optional<std::string>& projectPath);
    /// An approval as the sync engine lists it: its agent, tool, arguments and one-line arguments text
    /// (the fallback), and the daemon's rendered action, which replaces the sentence when not blank.
    static ApprovalExplanation explainSummary(Agent agent, std::string_view tool,
                                              const std::optional<AgentStateValue>& arguments,
                                              std::string_view argumentsSummary,
                                              const std::optional<std::string>& renderedAction,
                                              const std::optional<std::string>& projectPath);

    // The three stages the entry points run in turn.
    /// The facts of a call; `arguments` as the call carried them (no fallback text).
    static Facts makeFacts(Agent agent, std::string_view tool,
                           const std::optional<AgentStateValue>& arguments);
    /// The sentence and the code of the facts.
    static Description describe(const Facts& facts,
                                domain::ZVLanguage language = domain::ZVLanguage::resolved());
    /// The facts graded against the session's project folder.
    static ApprovalExplanation::Risk risk(const Facts& facts, const std::optional<std::string>& projectPath);

    /// The call's arguments, or what the fallback text reads as when they are missing.
    static std::optional<AgentStateValue> resolvedArguments(const std::optional<AgentStateValue>& arguments,
                                                            std::string_view fallback);

private:
    // Facts.
    static std::optional<Operation> lookup(Agent agent, std::string_view name);
    /// The agent's own table, from normalised tool name (lower case, no "_" or "-") to operation.
    static const std::map<std::string, Operation, std::less<>>& agentOperations(Agent agent);
    static std::vector<std::string> strings(const AgentStateValue& value);
    static std::optional<std::string> firstString(const ArgumentMap& map,
                                                  const std::vector<std::string>& keys);
    static std::vector<std::string> collectPaths(const ArgumentMap& map);
    static std::optional<std::int64_t> editFileCount(const ArgumentMap& map);
    static std::int64_t diffFileCount(std::string_view diff);

    // Sentences and codes.
    static Description describeCommand(std::string_view command);
    /// A git command line judged by its sub-commands and their flags; nothing when none is known.
    static std::optional<Description> describeGit(std::string_view command, std::string_view lower);
    static Description describeRemove(std::string_view command);
    static Description describeEdit(const Facts& facts);
    static Description describeDelete(const Facts& facts);
    static Description describeMove(const Facts& facts);
    static Description describeRead(const Facts& facts);
    static Description describeOther(const Facts& facts);
    static std::string concise(std::string_view text, std::size_t limit);
    static std::string baseName(std::string_view path);
    static std::string directoryName(std::string_view path);
    static std::optional<std::string> argument(std::string_view after, std::string_view line);
    static std::optional<std::string> firstPathArgument(std::string_view line);
    static std::vector<std::string> rmTargets(std::string_view line);
    static bool isPackageInstall(std::string_view lower);
    static bool isBuildCommand(std::string_view lower);

    // Risk.
    static std::string normalizePath(std::string_view path);
    static std::vector<std::string> redirectTargets(std::string_view command);
    /// Whether a path names a place where credentials or shell start-up code live (~/.ssh, ~/.aws,
    /// ~/.gnupg, keychains and keyrings, the other credential folders of ProtectedLocations, shell rc
    /// files). A write there is always graded danger.
    static bool isCredentialLocation(std::string_view path);
};

} // namespace zentrova::kit
