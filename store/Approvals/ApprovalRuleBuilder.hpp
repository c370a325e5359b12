#pragma once
// Turns one approval request into a proposal for an always-allow rule, or into the reason why none is
// offered: the first words of a shell command, the project folder for file changes, the tool itself for
// reads, searches, web access and MCP tools. The same helpers decide later whether a stored rule still
// covers a request: facts of a call, the shell-safety checks, the tokeniser, the prefix comparison and
// the project-path normalisation. Pure functions, callable from any thread.

#include "kit/Models/AgentStateValue.hpp"
#include "store/Approvals/ApprovalRuleOperation.hpp"
#include "store/Approvals/ApprovalRuleProposal.hpp"
#include "store/Approvals/ApprovalRuleProposalInput.hpp"
#include "store/Approvals/ApprovalRuleProposalResult.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::store {

struct ApprovalRuleBuilder {
    /// The facts of one tool call.
    struct Facts {
        using Fields = kit::AgentStateValue::Object;

        static constexpr std::array<std::string_view, 5> commandKeys{"command", "cmd", "script",
                                                                     "shell_command", "shellcommand"};
        static constexpr std::array<std::string_view, 18> pathKeys{
            "file_path", "filepath",    "path",       "paths",    "notebook_path", "notebookpath",
            "target",    "target_path", "targetpath", "source",   "destination",   "dest",
            "from",      "to",          "old_path",   "new_path", "file",          "files"};
        static constexpr std::array<std::string_view, 3> kindKeys{"kind", "tool_kind", "toolkind"};

        /// The tool name trimmed, case kept.
        std::string tool;
        ApprovalRuleOperation operation = ApprovalRuleOperation::other;
        std::vector<std::string> commands;
        std::vector<std::string> paths;

        explicit Facts(const ApprovalRuleProposalInput& input);

        /// An object's members with lower-cased keys; anything else gives no members.
        static Fields fields(const std::optional<kit::AgentStateValue>& arguments);
        /// The first string under the keys, in order, that is not blank; returned untrimmed.
        static std::optional<std::string> firstString(const Fields& fields,
                                                      std::span<const std::string_view> keys);
        /// Non-empty strings, numbers as decimal text, arrays flattened; everything else gives none.
        static std::vector<std::string> strings(const std::optional<kit::AgentStateValue>& value);
        static std::vector<std::string> strings(const kit::AgentStateValue& value);
        /// The path keys' values, then the paths of a "locations" list; trimmed, non-empty, without repeats.
        static std::vector<std::string> collectPaths(const Fields& fields);
        static ApprovalRuleOperation operationOf(std::string_view agent, std::string_view name,
                                                 const std::optional<std::string>& kind);
        static bool isGenericName(std::string_view lowercasedName);
    };

    static ApprovalRuleProposalResult propose(const ApprovalRuleProposalInput& input);
    static std::optional<ApprovalRuleProposal> proposal(const ApprovalRuleProposalInput& input);

    /// Line breaks, any of & | ; < > and the backtick, or a command substitution "$(".
    static bool hasUnsafeShellSyntax(std::string_view command);
    /// A leading NAME= assignment; false when the pattern is unavailable.
    static bool hasEnvironmentAssignmentPrefix(std::string_view command);
    /// The command's words with quotes and escapes resolved; nothing for an open quote or a trailing
    /// backslash.
    static std::optional<std::vector<std::string>> shellTokens(std::string_view command);
    /// The command starts with the prefix as whole words (followed by a space or a tab, or equal).
    static bool isCommandPrefixMatch(std::string_view command, std::string_view prefix);
    /// An absolute path without ".." components and without trailing "/" (the root stays "/").
    static std::optional<std::string> normalizedProjectPath(const std::optional<std::string>& path);
};

} // namespace zentrova::store
