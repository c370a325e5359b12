/*
 * Classifies one tool call and turns it into a rule proposal or a refusal reason. `propose` drives
 * the flow: it refuses danger first, lets `Facts` reduce the loosely shaped arguments to an
 * operation, commands and paths, then switches on the operation to choose match kind, match value
 * and description. Tool names and argument keys are normalised before they are looked up, so
 * spelling variants end at the same entry. Nothing is kept between calls; the shared lookup table
 * and pattern are built on first use and only read afterwards.
 */
#include "store/Approvals/ApprovalRuleBuilder.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/text/Pattern.hpp"
#include "platform/text/Text.hpp"
#include "store/Approvals/ApprovalRuleDescription.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

namespace zentrova::store {

namespace {

using kit::AgentStateValue;
using kit::KitResources;
using Value = domain::ZVLocalizationValue;
namespace text = platform::text;

std::string trimmed(std::string_view s) {
    return text::trim(s, text::isSpaceOrNewline);
}

// Folds case and drops '_' and '-', so "Exec_Command" and "exec-command" both become
// "execcommand". Spaces inside the name stay. Keys of `operationTable` must be written in this
// folded form, otherwise no lookup can reach them.
std::string normalizedName(std::string_view s) {
    auto n = text::lowercased(trimmed(s));
    std::erase_if(n, [](char c) { return c == '_' || c == '-'; });
    return n;
}

// Built once, on the first call. `emplace` keeps an existing entry, so a name listed under two
// operations would stay with the one added first.
const std::map<std::string, ApprovalRuleOperation, std::less<>>& operationTable() {
    static const auto table = [] {
        std::map<std::string, ApprovalRuleOperation, std::less<>> t;
        auto add = [&](ApprovalRuleOperation op, std::initializer_list<const char*> names) {
            for (auto* n : names)
                t.emplace(n, op);
        };
        using Op = ApprovalRuleOperation;
        add(Op::execute,
            {"bash", "shell", "terminal", "execute", "execcommand", "exec", "run", "runcommand", "command",
             "sh", "zsh", "powershell", "codexbash", "localshell", "shellcommand", "runshellcommand"});
        // Deleting, moving and renaming count as edits, so they lead to a rule bound to the
        // project folder and not to one for the bare tool.
        add(Op::edit,
            {"edit",         "write",      "multiedit", "applypatch", "codexpatch", "codexdiff", "strreplace",
             "notebookedit", "createfile", "writefile", "patch",      "replace",    "delete",    "remove",
             "rm",           "unlink",     "trash",     "move",       "mv",         "rename"});
        add(Op::read,
            {"read", "readfile", "cat", "view", "notebookread", "ls", "list", "listdir", "glob", "find"});
        add(Op::search, {"grep", "rg", "search", "ripgrep", "searchfilecontent"});
        add(Op::fetch, {"webfetch", "fetch", "urldownload"});
        add(Op::webSearch, {"websearch", "googlewebsearch"});
        add(Op::plan, {"exitplanmode", "plan"});
        add(Op::question, {"askuserquestion", "question"});
        return t;
    }();
    return table;
}

// The anchor limits the match to the very start: "FOO=1 make" matches, "make FOO=1" does not.
const text::Pattern& envAssignmentPattern() {
    static const text::Pattern pattern("^[A-Za-z_][A-Za-z0-9_]*=");
    return pattern;
}

// Keys that differ only in case collapse into one; the value visited last wins.
ApprovalRuleBuilder::Facts::Fields lowercasedKeys(const AgentStateValue::Object& object) {
    ApprovalRuleBuilder::Facts::Fields fields;
    for (const auto& [key, value] : object)
        fields.insert_or_assign(text::lowercased(key), value);
    return fields;
}

// Gives the shortest decimal text that reads back as the same number, independent of the locale:
// 0.5 becomes "0.5".
std::string doubleText(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc{} ? std::string(buffer, end) : std::string();
}

} // namespace

ApprovalRuleBuilder::Facts::Fields
ApprovalRuleBuilder::Facts::fields(const std::optional<AgentStateValue>& arguments) {
    if (!arguments)
        return {};
    if (const auto* object = arguments->objectValue())
        return lowercasedKeys(*object);
    return {};
}

std::vector<std::string> ApprovalRuleBuilder::Facts::strings(const std::optional<AgentStateValue>& value) {
    return value ? strings(*value) : std::vector<std::string>{};
}

// Arrays are flattened depth first with their order kept: ["a", ["b", 3]] gives "a", "b", "3".
// Only the empty string is dropped here; a string of blanks passes, so callers that care must
// trim.
std::vector<std::string> ApprovalRuleBuilder::Facts::strings(const AgentStateValue& value) {
    if (const auto* i = value.intValue())
        return {std::to_string(*i)};
    if (const auto* d = value.doubleValue())
        return {doubleText(*d)};
    if (const auto* s = value.stringValue())
        return s->empty() ? std::vector<std::string>{} : std::vector<std::string>{*s};
    if (const auto* array = value.arrayValue()) {
        std::vector<std::string> out;
        for (const auto& element : *array)
            for (auto& s : strings(AgentStateValue(element)))
                out.push_back(std::move(s));
        return out;
    }
    return {};
}

// The order of `keys` sets the priority, not the order of the members. A key whose strings are all
// blank does not end the search: the next key is tried, and within a list ["", "read"] yields
// "read".
std::optional<std::string> ApprovalRuleBuilder::Facts::firstString(const Fields& fields,
                                                                   std::span<const std::string_view> keys) {
    for (auto key : keys) {
        auto it = fields.find(key);
        if (it == fields.end())
            continue;
        for (auto& s : strings(AgentStateValue(it->second)))
            if (!trimmed(s).empty())
                return s;
    }
    return std::nullopt;
}

// Collects from both sources first and cleans up afterwards, so a path named under "path" and
// again in "locations" appears once, at its first position.
std::vector<std::string> ApprovalRuleBuilder::Facts::collectPaths(const Fields& fields) {
    std::vector<std::string> raw;
    for (auto key : pathKeys) {
        auto it = fields.find(key);
        if (it == fields.end())
            continue;
        for (auto& s : strings(AgentStateValue(it->second)))
            raw.push_back(std::move(s));
    }
    if (auto it = fields.find("locations"); it != fields.end()) {
        if (const auto* array = it->second.arrayValue()) {
            for (const auto& element : *array) {
                const auto* object = element.objectValue();
                if (!object)
                    continue;
                // One location adds at most one path, the first non-blank one in the order of
                // `pathKeys`.
                if (auto path = firstString(lowercasedKeys(*object), pathKeys))
                    raw.push_back(std::move(*path));
            }
        }
    }
    std::vector<std::string> paths;
    std::set<std::string, std::less<>> seen;
    for (const auto& entry : raw) {
        auto p = trimmed(entry);
        // `insert` copies the string, so `p` is still intact for the move below. The comparison is
        // textual: "/a" and "/a/" count as two paths.
        if (p.empty() || !seen.insert(p).second)
            continue;
        paths.push_back(std::move(p));
    }
    return paths;
}

// The prefix test comes before the table, so "mcp__files__read" is an MCP call and not a read.
// Otherwise the whole folded name must equal a table key; "bash" is found, "bash2" becomes
// `other`. The kind is consulted only when the name is empty after folding.
ApprovalRuleOperation ApprovalRuleBuilder::Facts::operationOf(std::string_view /*agent*/,
                                                              std::string_view name,
                                                              const std::optional<std::string>& kind) {
    const auto n = normalizedName(name);
    if (n.starts_with("mcp"))
        return ApprovalRuleOperation::mcp;
    const auto k = normalizedName(kind.value_or(""));
    const auto& x = n.empty() ? k : n;
    const auto& table = operationTable();
    auto it = table.find(x);
    return it == table.end() ? ApprovalRuleOperation::other : it->second;
}

// Compares exactly, so the caller has to pass a name already trimmed and lower-cased.
bool ApprovalRuleBuilder::Facts::isGenericName(std::string_view name) {
    return name.empty() || name == "other" || name == "unknown" || name == "unknown tool" || name == "tool" ||
           name == "none";
}

ApprovalRuleBuilder::Facts::Facts(const ApprovalRuleProposalInput& input) {
    const auto members = fields(input.arguments);
    const auto kind = firstString(members, kindKeys);
    auto name = text::lowercased(trimmed(input.tool));
    // The kind stands in for a placeholder name during classification only. A tool "Other" with
    // kind "execute" is treated as a shell command, while `tool` below still holds "Other".
    if (isGenericName(name) && kind)
        name = text::lowercased(trimmed(*kind));
    operation = operationOf(input.agent, name, kind);
    tool = trimmed(input.tool);
    // Commands are gathered for `other` too, so a call of an unrecognised tool still shows what it
    // would run. For the remaining operations the list stays empty.
    if (operation == ApprovalRuleOperation::execute || operation == ApprovalRuleOperation::other) {
        for (auto key : commandKeys) {
            auto it = members.find(key);
            if (it == members.end())
                continue;
            // Each array element becomes a command of its own: ["git", "status"] counts as two,
            // which `propose` refuses for `execute` because it wants exactly one.
            for (auto& s : strings(AgentStateValue(it->second)))
                commands.push_back(std::move(s));
        }
        if (commands.empty()) {
            auto fallback = trimmed(input.fallbackText);
            // Text that opens with a brace looks like serialised arguments and not like a command
            // line, so it is not taken as one.
            if (!fallback.empty() && !fallback.starts_with('{'))
                commands.push_back(std::move(fallback));
        }
    }
    paths = collectPaths(members);
}

// These characters can chain, redirect or embed further commands, which the first few words of a
// command would not reveal. The test is purely textual and ignores quoting, so echo "a;b" is
// reported as well.
bool ApprovalRuleBuilder::hasUnsafeShellSyntax(std::string_view command) {
    return command.find_first_of("\n\r&|;<>`") != std::string_view::npos ||
           command.find("$(") != std::string_view::npos;
}

bool ApprovalRuleBuilder::hasEnvironmentAssignmentPrefix(std::string_view command) {
    const auto& pattern = envAssignmentPattern();
    // Trimming comes first because the pattern is anchored; with leading blanks the assignment
    // would not be found.
    return pattern.isValid() && pattern.find(trimmed(command));
}

std::optional<std::vector<std::string>> ApprovalRuleBuilder::shellTokens(std::string_view command) {
    enum class Quote { none, single, double_ };
    std::vector<std::string> tokens;
    std::string current;
    // Tells an empty word from no word: a "" b has three tokens, the middle one empty, while a run
    // of blanks adds none.
    bool started = false;
    auto quote = Quote::none;
    const auto scalars = text::codePoints(command);
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        const char32_t c = scalars[i];
        switch (quote) {
        case Quote::none:
            if (c == U'\\') {
                if (i + 1 >= scalars.size())
                    return std::nullopt;
                // The escaped character is consumed here, so a blank or quote after a backslash
                // becomes part of the word and is not seen as syntax.
                current += text::utf8(scalars[++i]);
                started = true;
            } else if (c == U'\'' || c == U'"') {
                quote = c == U'\'' ? Quote::single : Quote::double_;
                started = true;
            } else if (text::isWhiteSpace(c)) {
                if (started)
                    tokens.push_back(std::move(current));
                // A moved-from string has unspecified content, so it must be cleared before the
                // next word.
                current.clear();
                started = false;
            } else {
                current += text::utf8(c);
                started = true;
            }
            break;
        // Within single quotes a backslash is an ordinary character; only the closing quote has a
        // meaning.
        case Quote::single:
            if (c == U'\'')
                quote = Quote::none;
            else
                current += text::utf8(c);
            break;
        case Quote::double_:
            if (c == U'\\') {
                if (i + 1 >= scalars.size())
                    return std::nullopt;
                current += text::utf8(scalars[++i]);
            } else if (c == U'"') {
                quote = Quote::none;
            } else {
                current += text::utf8(c);
            }
            break;
        }
    }
    if (quote != Quote::none)
        return std::nullopt;
    // The last word usually has no blank after it to flush it.
    if (started)
        tokens.push_back(std::move(current));
    return tokens;
}

// The prefix "git status" covers "git status -s" but not "git statusx".
bool ApprovalRuleBuilder::isCommandPrefixMatch(std::string_view command, std::string_view prefix) {
    const auto c = trimmed(command);
    const auto p = trimmed(prefix);
    // Two blank strings would otherwise compare equal and count as a match.
    if (c.empty() || p.empty())
        return false;
    if (c == p)
        return true;
    // The equal case has returned already, so a command that starts with the prefix is longer and
    // the index is in range.
    return c.starts_with(p) && (c[p.size()] == ' ' || c[p.size()] == '\t');
}

std::optional<std::string>
ApprovalRuleBuilder::normalizedProjectPath(const std::optional<std::string>& path) {
    if (!path)
        return std::nullopt;
    auto p = trimmed(*path);
    if (p.empty() || !p.starts_with('/'))
        return std::nullopt;
    std::size_t start = 0;
    // `<=` lets the piece after the last slash be examined too: "/a/.." splits into "", "a" and
    // "..", and is refused. Only a whole component counts, so "/a/..b" passes.
    while (start <= p.size()) {
        auto end = p.find('/', start);
        if (end == std::string::npos)
            end = p.size();
        if (std::string_view(p).substr(start, end - start) == "..")
            return std::nullopt;
        start = end + 1;
    }
    // "/a//" shrinks to "/a"; the size check keeps "/" from becoming empty.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// Refusals return early; the cases that break out of the switch share the assembly of the proposal
// at the end.
ApprovalRuleProposalResult ApprovalRuleBuilder::propose(const ApprovalRuleProposalInput& input) {
    using Risk = kit::ApprovalExplanation::Risk;
    using Reason = ApprovalRuleNoRuleReason;
    using Kind = db::ApprovalRuleMatchKind;
    if (input.risk == Risk::danger)
        return ApprovalRuleProposalResult::noRule(Reason::dangerous);
    const Facts facts(input);

    // These defaults describe a rule for the whole tool, without a match value. Only the edit and
    // execute cases replace them.
    Kind kind = Kind::tool;
    std::optional<std::string> value;
    std::string description;
    switch (facts.operation) {
    case ApprovalRuleOperation::edit: {
        auto path = normalizedProjectPath(input.projectPath);
        if (!path)
            return ApprovalRuleProposalResult::noRule(Reason::missingProjectPath);
        kind = Kind::pathPrefix;
        description = KitResources::trv(
            Value{"自动允许修改「%@」项目里的文件", {ApprovalRuleDescription::projectFolder(path)}});
        // Must follow the description, which still reads `path`.
        value = std::move(path);
        break;
    }
    case ApprovalRuleOperation::read:
        description = KitResources::tr("自动允许读取文件和搜索");
        break;
    case ApprovalRuleOperation::search:
        description = KitResources::tr("自动允许搜索文件和内容");
        break;
    case ApprovalRuleOperation::fetch:
        description = KitResources::tr("自动允许访问网络");
        break;
    case ApprovalRuleOperation::webSearch:
        description = KitResources::tr("自动允许联网搜索");
        break;
    case ApprovalRuleOperation::other:
        // A rule for an unrecognised tool has only the name to go by, so an empty name gets none.
        if (facts.tool.empty())
            return ApprovalRuleProposalResult::noRule(Reason::unsupportedOperation);
        [[fallthrough]];
    case ApprovalRuleOperation::mcp:
        description = KitResources::trv(Value{"自动允许使用「%@」", {facts.tool}});
        break;
    case ApprovalRuleOperation::plan:
    case ApprovalRuleOperation::question:
        return ApprovalRuleProposalResult::noRule(Reason::unsupportedOperation);
    case ApprovalRuleOperation::execute: {
        // A prefix can describe one command only; none or several leave nothing definite to match.
        if (facts.commands.size() != 1)
            return ApprovalRuleProposalResult::noRule(Reason::unsupportedOperation);
        const auto& command = facts.commands.front();
        if (hasUnsafeShellSyntax(command) || hasEnvironmentAssignmentPrefix(command))
            return ApprovalRuleProposalResult::noRule(Reason::unsafeCommand);
        auto tokens = shellTokens(command);
        if (!tokens || tokens->empty())
            return ApprovalRuleProposalResult::noRule(Reason::unsafeCommand);
        std::string prefix;
        // At most three words go into the prefix, joined by single spaces: "npm  run test --watch"
        // gives "npm run test".
        for (std::size_t i = 0; i < std::min<std::size_t>(3, tokens->size()); ++i) {
            if (i > 0)
                prefix += ' ';
            prefix += (*tokens)[i];
        }
        // A token list can be non-empty and still give no text: a command of just "" has one empty
        // token.
        if (prefix.empty())
            return ApprovalRuleProposalResult::noRule(Reason::unsafeCommand);
        kind = Kind::commandPrefix;
        description = KitResources::trv(Value{"自动允许运行以「%@」开头的命令", {prefix}});
        value = std::move(prefix);
        break;
    }
    }

    ApprovalRuleProposal proposal;
    proposal.scope = input.scope;
    // Exactly one of the two ids is copied, the one that belongs to the scope.
    if (input.scope == db::ApprovalRuleScope::conversation)
        proposal.conversationID = input.conversationID;
    else
        proposal.machineID = input.machineID;
    proposal.agentID = input.agent;
    proposal.tool = facts.tool;
    proposal.matchKind = kind;
    proposal.matchValue = std::move(value);
    // Danger has returned at the top, so whatever is not caution gets the low cap.
    proposal.riskCap =
        input.risk == Risk::caution ? db::ApprovalRuleRiskCap::caution : db::ApprovalRuleRiskCap::low;
    proposal.sourceApprovalID = input.approvalID;
    proposal.description = std::move(description);
    return ApprovalRuleProposalResult::rule(std::move(proposal));
}

// For callers that do not need the refusal reason. The proposal is copied out because `result`
// ends with this call.
std::optional<ApprovalRuleProposal> ApprovalRuleBuilder::proposal(const ApprovalRuleProposalInput& input) {
    auto result = propose(input);
    if (const auto* p = result.proposal())
        return *p;
    return std::nullopt;
}

} // namespace zentrova::store
