/*
 * Turns an agent's tool call into one localized sentence, a code and a risk level. explain first
 * settles the arguments, then makeFacts maps the tool name to an operation and gathers commands,
 * paths, URLs, queries and move ends. describe and risk both read those facts but work apart: the
 * sentence speaks of the leading command or path, while the risk may look at each of them before
 * settling. The sentence language is a thread-local that describe sets for its own duration, so
 * helpers that call localized depend on running inside it.
 */
#include "kit/Models/ApprovalExplainer.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/text/Pattern.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

namespace zentrova::kit {

namespace {

using Code = ApprovalExplanation::Code;
using Risk = ApprovalExplanation::Risk;
using Operation = ApprovalExplainer::Operation;
using Description = ApprovalExplainer::Description;
using Agent = ApprovalExplainer::Agent;
using OperationTable = std::map<std::string, Operation, std::less<>>;
namespace Text = platform::text;

// ---- Localisation ----------------------------------------------------------------------------------
// Sentences are keyed by their Simplified Chinese text, with "%@" standing for a text and "%lld" for a
// count. The kit's string tables give the sentence in the interface language; a key without a
// translation shows itself. Values are put in after the lookup, so a value holding "%" stays as it is.
// The language of the sentence being built: set by `describe` for the length of its call, so that the
// describers need not pass it along.
thread_local domain::ZVLanguage sentenceLanguage = domain::ZVLanguage::zhHans;

std::string localized(std::string_view key) {
    return KitResources::tr(sentenceLanguage, key);
}

// Replaces the first placeholder and does not scan the inserted value again. A translation without
// the placeholder comes back unchanged, so the value is then missing from the sentence and no
// error is raised.
std::string replaceFirst(std::string text, std::string_view placeholder, std::string_view value) {
    auto at = text.find(placeholder);
    if (at != std::string::npos)
        text.replace(at, placeholder.size(), value);
    return text;
}

Description sentence(std::string_view key, Code code) {
    return {localized(key), code};
}

Description sentence(std::string_view key, std::string_view value, Code code) {
    return {replaceFirst(localized(key), "%@", value), code};
}

Description counted(std::string_view key, std::int64_t count, Code code) {
    return {replaceFirst(localized(key), "%lld", std::to_string(count)), code};
}

// ---- Text helpers ----------------------------------------------------------------------------------

std::string trimmed(std::string_view text) {
    return Text::trim(text, Text::isSpaceOrNewline);
}
bool isBlank(std::string_view text) {
    return trimmed(text).empty();
}
std::string lower(std::string_view text) {
    return Text::lowercased(text);
}
bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::vector<std::string> words(std::string_view line) {
    return Text::split(line, Text::isSpaceOrNewline);
}

// The word must be the whole line or be followed by a space, so "rm" fits "rm -rf x" but not
// "rmdir x". Both sides are compared as they are, so the line has to be lower-cased and trimmed
// beforehand.
bool startsWithWord(std::string_view lowerLine, std::string_view word) {
    return lowerLine == word || (Text::startsWith(lowerLine, word) && lowerLine.size() > word.size() &&
                                 lowerLine[word.size()] == ' ');
}

bool isOption(std::string_view word) {
    return Text::startsWith(word, "-");
}

template <typename Container>
bool holds(const Container& container, std::string_view value) {
    return std::find(container.begin(), container.end(), value) != container.end();
}

// The shortest text that reads back as the same double, in the usual form for doubles: a fixed
// notation with at least one decimal for exponents from -4 to 15, else scientific with a two-digit
// exponent ("1.5", "2.0", "1e+16", "1e-05").
std::string doubleText(double value) {
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    char buffer[64];
    // Without a precision, to_chars gives the fewest digits that read back as the same value. The
    // scientific form is then split into sign, digits and exponent so that the point can be placed
    // by hand.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string scientific(buffer, result.ptr);
    std::string sign;
    if (!scientific.empty() && scientific[0] == '-') {
        sign = "-";
        scientific.erase(0, 1);
    }
    auto e = scientific.find('e');
    std::string mantissa = scientific.substr(0, e);
    int exponent = std::stoi(scientific.substr(e + 1));
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;
    // Outside -4 to 15 the exponent form stays: 1e16 has the digits "1" and exponent 16, giving
    // "1e+16", and 0.00001 gives "1e-05" after padding the exponent to two digits.
    if (exponent < -4 || exponent >= 16) {
        std::string out = sign + digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        std::string exp = std::to_string(std::abs(exponent));
        if (exp.size() < 2)
            exp = "0" + exp;
        return out + "e" + (exponent < 0 ? "-" : "+") + exp;
    }
    // 0.05 arrives as "5e-02": exponent -2 puts one zero after "0." and then the digits, giving
    // "0.05".
    if (exponent < 0)
        return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    // The exponent plus one is the number of digits before the point. 100 has the single digit "1"
    // and exponent 2, so two zeros are added for "100.0"; 12.5 has "125" and exponent 1, so the
    // point goes after "12".
    auto integerDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integerDigits)
        return sign + digits + std::string(integerDigits - digits.size(), '0') + ".0";
    return sign + digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
}

// Lower-casing makes the lookups below case-blind, so "FilePath" and "filepath" meet; the key
// tables must therefore be written in lower case.
ApprovalExplainer::ArgumentMap lowercasedKeys(const AgentStateValue::Object& object) {
    ApprovalExplainer::ArgumentMap map;
    for (const auto& [key, value] : object)
        map.emplace(lower(key), value); // of two keys that differ by case, the first one met stays
    return map;
}

// ---- Tables ----------------------------------------------------------------------------------------

const std::vector<std::string>& commandKeys() {
    // Order matters: describe uses the first command found, so "command" is preferred to "script",
    // and the vaguer "input" and "arguments" come last. These keys are read for execute and other
    // operations, not for edits, where "input" may hold a patch.
    static const std::vector<std::string> keys{"command",      "cmd",   "script",   "shell_command",
                                               "shellcommand", "input", "arguments"};
    return keys;
}
const std::vector<std::string>& pathKeys() {
    // Order decides which path is listed first, and so which one a sentence shows when it takes
    // the front entry. Names for both ends of a move are included, so risk also checks those as
    // paths.
    static const std::vector<std::string> keys{
        "file_path", "filepath",    "path",       "paths",    "notebook_path", "notebookpath",
        "target",    "target_path", "targetpath", "source",   "destination",   "dest",
        "from",      "to",          "old_path",   "new_path", "file",          "files"};
    return keys;
}
const std::vector<std::string>& toolKindKeys() {
    static const std::vector<std::string> keys{"kind", "tool_kind", "toolkind"};
    return keys;
}
const std::vector<std::string>& urlKeys() {
    static const std::vector<std::string> keys{"url", "uri", "href"};
    return keys;
}
const std::vector<std::string>& queryKeys() {
    static const std::vector<std::string> keys{"query", "pattern", "q"};
    return keys;
}
const std::vector<std::string>& moveFromKeys() {
    static const std::vector<std::string> keys{"source", "from",      "old_path", "oldpath",
                                               "path",   "file_path", "filepath"};
    return keys;
}
const std::vector<std::string>& moveToKeys() {
    static const std::vector<std::string> keys{"destination", "dest", "to", "new_path", "newpath", "target"};
    return keys;
}
const std::vector<std::string>& diffKeys() {
    // "content" and "input" can hold ordinary text as well; editFileCount accepts a count from
    // here only above 1, so text without diff headers adds nothing.
    static const std::vector<std::string> keys{"diff", "unified_diff", "patch", "content", "input"};
    return keys;
}
const std::set<std::string, std::less<>>& genericToolNames() {
    // Names that say nothing about the action. lookup refuses them, so makeFacts can turn to the
    // kind argument. They are compared after trimming and lower-casing but before underscores and
    // dashes are removed.
    static const std::set<std::string, std::less<>> names{"",     "other", "unknown", "unknown tool",
                                                          "tool", "none"};
    return names;
}

// Inverts rows of operation and names into a map from name to operation. emplace keeps an existing
// entry, so a name listed twice belongs to the earlier row.
OperationTable table(std::initializer_list<std::pair<Operation, std::vector<std::string>>> rows) {
    OperationTable out;
    for (const auto& [operation, names] : rows)
        for (const auto& name : names)
            out.emplace(name, operation);
    return out;
}

const OperationTable& sharedOperations() {
    // lookup removes "_" and "-" before searching, so entries have to be written without them:
    // "str_replace" is found as "strreplace". An agent's own table is asked first, so an entry
    // there overrides this one.
    static const OperationTable operations = table({
        {Operation::execute,
         {"bash", "shell", "terminal", "execute", "execcommand", "run", "runcommand", "command", "sh", "zsh",
          "powershell", "codexbash", "localshell", "shellcommand"}},
        {Operation::edit,
         {"edit", "write", "multiedit", "applypatch", "codexpatch", "codexdiff", "strreplace", "notebookedit",
          "createfile", "writefile", "patch"}},
        {Operation::delete_, {"delete", "remove", "rm", "unlink", "trash"}},
        {Operation::move, {"move", "mv", "rename"}},
        {Operation::read,
         {"read", "readfile", "cat", "view", "notebookread", "ls", "list", "listdir", "glob", "find"}},
        {Operation::search, {"grep", "rg", "search", "ripgrep"}},
        {Operation::fetch, {"webfetch", "fetch", "urldownload"}},
        {Operation::webSearch, {"websearch"}},
        {Operation::plan, {"exitplanmode", "plan"}},
        {Operation::question, {"askuserquestion", "question"}},
        {Operation::todo, {"todowrite", "todoread"}},
        {Operation::think, {"think", "thinking"}},
        {Operation::switchMode, {"switchmode", "setmode"}},
    });
    return operations;
}

// ---- Patterns --------------------------------------------------------------------------------------

std::vector<platform::text::Pattern> compiledList(std::initializer_list<const char*> sources) {
    std::vector<platform::text::Pattern> out;
    for (const char* source : sources) {
        platform::text::Pattern pattern(source, true);
        if (pattern.isValid())
            out.push_back(std::move(pattern));
    }
    return out;
}

bool anyMatches(const std::vector<platform::text::Pattern>& patterns, std::string_view text) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) { return p.find(text); });
}

const platform::text::Pattern& urlPattern() {
    static const platform::text::Pattern pattern(R"(https?://[^\s"']+)", true);
    return pattern;
}

const std::vector<platform::text::Pattern>& testCommandPatterns() {
    // In the first three the match starts the command and must end at white space or at the end of
    // it, so "npm run test" and "npm t" match while "npm run test:unit" does not. The last pattern
    // is looser: it finds "--run" anywhere after white space.
    static const auto patterns = compiledList({
        R"(^(?:npm|pnpm|yarn|bun)\s+(?:run\s+)?(?:test|t)(?:\s|$))",
        R"(^(?:pytest|py\.test|jest|vitest|mocha|rspec|phpunit)(?:\s|$))",
        R"(^(?:go|cargo|swift|mvn|gradle|dotnet|dart|flutter)\s+test(?:\s|$))",
        R"(^xcodebuild\b[^\n]*\btest\b)",
        R"(\s--run\b)",
    });
    return patterns;
}

const std::vector<platform::text::Pattern>& recursiveRMPatterns() {
    static const auto patterns = compiledList({R"(\brm\s+(?:-\S+\s+)*(?:-[a-z]*r[a-z]*|--recursive)\b)"});
    return patterns;
}

const std::vector<platform::text::Pattern>& recursiveChmodPatterns() {
    static const auto patterns = compiledList({R"(\bchmod\b[^\n]*(?:-[a-z]*r[a-z]*|--recursive))"});
    return patterns;
}

const std::vector<platform::text::Pattern>& dangerCommandPatterns() {
    // Matched by risk against the whole text of the commands, not just the first word, so "cd x &&
    // sudo y" is caught although its sentence speaks of changing the directory. describeCommand
    // keeps its own narrower tests; the two need not agree.
    static const auto patterns = compiledList({
        R"(\brm\s+(?:-\S+\s+)*(?:-[a-z]*r[a-z]*|--recursive)\b)",
        R"(\bsudo\b)",
        R"(\bgit\s+push\b[^\n]*(?:--force\b|\s-f(?:\s|$)|--force-with-lease\b|\s\+[\w./-]+))",
        R"(\bgit\s+reset\s+--hard\b)",
        R"(\bchmod\b[^\n]*(?:-[a-z]*r[a-z]*|--recursive)\b)",
        R"(\b(?:curl|wget)\b[^|]*\|\s*(?:sudo\s+)?(?:sh|bash|zsh|fish)\b)",
        R"(\bdrop\s+(?:database|table|schema|index)\b)",
        R"(\bdropdb\b)",
        R"(\bgit\s+branch\b[^\n]*\s-[a-z]*(?:d|delete)\b[^\n]*)",
        R"(\bgit\s+branch\b[^\n]*(?:--delete|\s-d(?:\s|$)|\s-D(?:\s|$)))",
        R"(\bgit\s+push\b[^\n]*(?:--delete\b|\s:[^\s]+))",
        R"(\b(?:shutdown|reboot|mkfs\S*)\b)",
        R"(\bdd\s+if=)",
    });
    return patterns;
}

const std::vector<platform::text::Pattern>& sensitivePathPatterns() {
    // Matched against a trimmed, lower-cased path, which is why "/system" is written small. The
    // final (?:/|$) keeps "/etcetera" from counting as "/etc".
    static const auto patterns = compiledList({
        R"((?:^|/)\.(?:ssh|gnupg|aws)(?:/|$))",
        R"(^/etc(?:/|$))",
        R"(^/private/etc(?:/|$))",
        R"(^/system(?:/|$))",
        R"(^/usr(?:/|$))",
        R"(^/bin(?:/|$))",
        R"(^/sbin(?:/|$))",
    });
    return patterns;
}

const platform::text::Pattern& redirectTargetPattern() {
    // Both ">" and ">>" introduce a target, and so does tee with or without -a. The target is
    // double-quoted, single-quoted, or bare up to white space or a shell operator, with one group
    // for each form.
    static const platform::text::Pattern pattern(
        R"re((?:>>?|\btee\s+(?:-a\s+)?)\s*(?:"([^"]+)"|'([^']+)'|([^\s;&|<>]+)))re", true);
    return pattern;
}

// ---- Shell words -----------------------------------------------------------------------------------
// A command line split into simple commands at unquoted ";", "&", "|", "(", ")" and line breaks, each
// a list of words with quotes and backslashes resolved. Enough to find a git sub-command and its flags
// without being fooled by a commit message or a quoted argument.

std::vector<std::vector<std::string>> shellCommands(std::string_view line) {
    // Starts with one empty command so that back() is valid throughout the loop; the last one is
    // removed at the end if nothing was put in it, so an empty line gives an empty list. The line
    // git commit -m "a; b" && ls gives [git, commit, -m, a; b] and [ls].
    std::vector<std::vector<std::string>> commands(1);
    std::string word;
    // Tracks whether a word has begun apart from its text, so that "" still yields an empty word.
    bool inWord = false;
    auto endWord = [&] {
        if (inWord)
            commands.back().push_back(word);
        word.clear();
        inWord = false;
    };
    auto endCommand = [&] {
        endWord();
        // An empty current command is reused, so the second "&" of "&&" does not add an empty
        // entry.
        if (!commands.back().empty())
            commands.emplace_back();
    };
    // Working byte by byte is enough: the tested characters are ASCII, and UTF-8 uses no ASCII
    // bytes inside longer sequences.
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\'') {
            inWord = true;
            // Nothing is escaped inside single quotes. Without a closing quote the rest of the
            // line belongs to the word, and i moves to the end to stop the loop.
            auto close = line.find('\'', i + 1);
            word +=
                line.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
            i = close == std::string_view::npos ? line.size() : close;
        } else if (c == '"') {
            inWord = true;
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                // Within double quotes a backslash escapes just these four characters; before
                // another one it stays in the word, as in a shell.
                if (line[i] == '\\' && i + 1 < line.size() &&
                    std::string_view("\"\\$`").find(line[i + 1]) != std::string_view::npos)
                    ++i;
                word += line[i];
            }
        } else if (c == '\\' && i + 1 < line.size()) {
            inWord = true;
            word += line[++i];
        } else if (c == ' ' || c == '\t') {
            endWord();
        } else if (c == ';' || c == '&' || c == '|' || c == '(' || c == ')' || c == '\n' || c == '\r') {
            endCommand();
        } else {
            inWord = true;
            word += c;
        }
    }
    endWord();
    if (commands.back().empty())
        commands.pop_back();
    return commands;
}

// A word of single-dash short options ("-fu"), not a long option.
bool isShortCluster(std::string_view word) {
    return word.size() >= 2 && word[0] == '-' && word[1] != '-';
}

// One git call taken apart: the sub-command in lower case, the options as written, and the other
// words in order. Words after "--" go to positionals even when they start with a dash.
struct GitInvocation {
    std::string subcommand;
    std::vector<std::string> options;
    std::vector<std::string> positionals;
    bool hasSeparator = false; // a "--" before path arguments
};

// Gives nothing for a command that is not git, or for git without a sub-command. "A=1 git push" is
// accepted, as the leading assignments are stepped over first.
std::optional<GitInvocation> gitInvocation(const std::vector<std::string>& commandWords) {
    std::size_t i = 0;
    // Leading variable assignments (NAME=value git ...).
    while (i < commandWords.size() && commandWords[i].find('=') != std::string::npos &&
           !isOption(commandWords[i]))
        ++i;
    if (i >= commandWords.size() || lower(commandWords[i]) != "git")
        return std::nullopt;
    ++i;
    // Global options before the sub-command; these take their value as the next word.
    static const std::set<std::string, std::less<>> valued{
        "-C", "-c", "--git-dir", "--work-tree", "--namespace", "--super-prefix", "--config-env"};
    // Skips two words for an option that takes a separate value, so "git -C repo push" yields
    // "push" and not "repo". The form --git-dir=x is one word and is not in the set, so one word
    // is skipped.
    while (i < commandWords.size() && isOption(commandWords[i])) {
        if (valued.count(commandWords[i]) != 0)
            ++i;
        ++i;
    }
    if (i >= commandWords.size())
        return std::nullopt;
    GitInvocation git;
    git.subcommand = lower(commandWords[i]);
    for (++i; i < commandWords.size(); ++i) {
        const auto& w = commandWords[i];
        if (git.hasSeparator)
            git.positionals.push_back(w);
        else if (w == "--")
            git.hasSeparator = true;
        else if (isOption(w))
            git.options.push_back(w);
        else
            git.positionals.push_back(w);
    }
    return git;
}

bool hasOption(const GitInvocation& git, std::string_view name) {
    return holds(git.options, name);
}

// Looks inside clusters, so 'f' is found in "-fu". The letter is case-sensitive: 'd' does not find
// "-D", which is why the branch rule asks for both.
bool hasShortFlag(const GitInvocation& git, char flag) {
    return std::any_of(git.options.begin(), git.options.end(), [&](const std::string& o) {
        return isShortCluster(o) && o.find(flag) != std::string::npos;
    });
}

// The description of one git invocation with the rank of its rule (lower ranks win in a chain).
std::optional<std::pair<int, Description>> describeInvocation(const GitInvocation& git) {
    const auto& sub = git.subcommand;
    if (sub == "reset") {
        // Other resets return nothing, so describeGit passes over them and describeCommand can end
        // at its general sentence.
        if (hasOption(git, "--hard"))
            return std::pair{1, sentence("硬重置代码", Code::gitHardReset)};
        return std::nullopt;
    }
    if (sub == "push") {
        // Force is tested before deletion, so a push that does both is described as forced. The
        // prefix test also accepts --force-with-lease=main, and a refspec with a leading "+", such
        // as +main, forces that one ref.
        bool force =
            hasOption(git, "--force") || hasShortFlag(git, 'f') ||
            std::any_of(git.options.begin(), git.options.end(),
                        [](const std::string& o) { return Text::startsWith(o, "--force-with-lease"); }) ||
            std::any_of(git.positionals.begin(), git.positionals.end(),
                        [](const std::string& p) { return Text::startsWith(p, "+") && p.size() > 1; });
        if (force)
            return std::pair{2, sentence("强制推送代码", Code::gitForcePush)};
        bool deleteFlag = hasOption(git, "--delete") || hasShortFlag(git, 'd');
        std::optional<std::string> ref;
        // With a delete flag the first positional is the remote and the second the branch: "git
        // push origin --delete old" names old.
        if (deleteFlag && git.positionals.size() >= 2)
            ref = git.positionals[1];
        // The other form is a refspec with an empty source: ":old" deletes old, and the colon is
        // cut off. When no name is found, a delete flag still gives the sentence without one.
        if (!ref)
            for (const auto& p : git.positionals)
                if (Text::startsWith(p, ":") && p.size() > 1) {
                    ref = p.substr(1);
                    break;
                }
        if (deleteFlag || ref) {
            if (ref)
                return std::pair{2, sentence("删除远程分支 %@", *ref, Code::gitDeleteRemoteBranch)};
            return std::pair{2, sentence("删除远程分支", Code::gitDeleteRemoteBranch)};
        }
        return std::pair{2, sentence("推送代码", Code::gitPush)};
    }
    if (sub == "branch") {
        if (hasOption(git, "--delete") || hasShortFlag(git, 'd') || hasShortFlag(git, 'D')) {
            if (!git.positionals.empty())
                return std::pair{3, sentence("删除分支 %@", git.positionals.front(), Code::gitDeleteBranch)};
            return std::pair{3, sentence("删除分支", Code::gitDeleteBranch)};
        }
        return std::pair{3, sentence("查看分支", Code::gitListBranches)};
    }
    // Sub-commands whose sentence does not depend on their arguments. The table holds keys, not
    // finished sentences, because it is built once while the language can change from call to
    // call.
    static const std::vector<std::tuple<std::string_view, int, std::string_view, Code>> simple{
        {"status", 4, "查看 git 状态", Code::gitStatus}, {"diff", 5, "查看改动", Code::gitDiff},
        {"log", 6, "查看提交历史", Code::gitLog},        {"commit", 7, "提交改动", Code::gitCommit},
        {"pull", 8, "拉取代码", Code::gitPull},          {"fetch", 9, "获取远程更新", Code::gitFetch},
        {"clone", 10, "克隆仓库", Code::gitClone},       {"switch", 11, "切换分支", Code::gitSwitchBranch},
        {"merge", 12, "合并分支", Code::gitMerge},       {"stash", 13, "暂存工作区", Code::gitStash},
        {"add", 14, "暂存改动", Code::gitStage},
    };
    if (sub == "checkout") {
        // "checkout -- <paths>", "checkout .", "checkout -p" restore files and throw local changes away:
        // that is no branch switch.
        bool restoresFiles =
            git.hasSeparator || hasOption(git, "-p") || hasOption(git, "--patch") ||
            hasOption(git, "--ours") || hasOption(git, "--theirs") ||
            std::any_of(git.positionals.begin(), git.positionals.end(), [](const std::string& p) {
                return p == "." || p == ".." || Text::startsWith(p, "./") || Text::startsWith(p, "../") ||
                       p.find('*') != std::string::npos;
            });
        // Returns nothing so that no branch sentence hides the loss of local changes.
        // describeCommand then goes on to its later tests and, if none fits, shows the command
        // text.
        if (restoresFiles)
            return std::nullopt;
        return std::pair{11, sentence("切换分支", Code::gitSwitchBranch)};
    }
    for (const auto& [name, rank, key, code] : simple)
        if (sub == name)
            return std::pair{rank, sentence(key, code)};
    return std::nullopt;
}

// ---- Credential locations ----------------------------------------------------------------------------

const std::set<std::string, std::less<>>& credentialFolders() {
    static const std::set<std::string, std::less<>> folders = [] {
        std::set<std::string, std::less<>> out;
        for (const auto& name : domain::ProtectedLocations::credentialDirectories())
            out.insert(lower(name));
        out.insert("keyrings"); // the Secret Service's store (~/.local/share/keyrings)
        return out;
    }();
    return folders;
}

const std::set<std::string, std::less<>>& shellStartupFiles() {
    static const std::set<std::string, std::less<>> names{
        ".bashrc",   ".bash_profile", ".bash_login", ".bash_logout", ".profile", ".zshrc", ".zshenv",
        ".zprofile", ".zlogin",       ".zlogout",    ".cshrc",       ".tcshrc",  ".kshrc", ".login"};
    return names;
}

// The words of a command line that may name a path: each shell word, and the value of a word of the
// form name=value (dd of=..., --output=...).
std::vector<std::string> pathLikeWords(std::string_view command) {
    std::vector<std::string> out;
    for (const auto& words : shellCommands(command))
        for (const auto& word : words) {
            out.push_back(word);
            // "of=/x/y" adds both the whole word and "/x/y". The split is at the first "=", so a
            // later one stays in the value.
            auto eq = word.find('=');
            if (eq != std::string::npos)
                out.push_back(word.substr(eq + 1));
        }
    return out;
}

} // namespace

// ---- Facts ---------------------------------------------------------------------------------------------

std::optional<AgentStateValue>
ApprovalExplainer::resolvedArguments(const std::optional<AgentStateValue>& arguments,
                                     std::string_view fallback) {
    // Structured arguments win even when they hold nothing useful; the fallback text is read when
    // there are none.
    if (arguments)
        return arguments;
    std::string text = trimmed(fallback);
    if (text.empty())
        return std::nullopt;
    // Text that looks like JSON but does not parse, such as a summary cut short, is kept as a
    // plain string, which makeFacts can then take as a raw command.
    if (text.front() == '{' || text.front() == '[')
        if (auto decoded = AgentStateValue::decodeText(text))
            return decoded;
    return AgentStateValue(text);
}

const std::map<std::string, Operation, std::less<>>& ApprovalExplainer::agentOperations(Agent agent) {
    // An agent's own names go here when the shared table lacks them or should not decide: "exec"
    // means execute for codex and openclaw and is unknown to lookup for the others.
    static const OperationTable codex = table({
        {Operation::execute, {"exec", "execcommand"}},
        {Operation::edit, {"applypatch", "codexpatch", "codexdiff", "writefile"}},
        {Operation::read, {"readfile", "listdir"}},
    });
    static const OperationTable claude = table({
        {Operation::edit, {"notebookedit", "multiedit"}},
        {Operation::read, {"notebookread"}},
        {Operation::plan, {"exitplanmode"}},
        {Operation::question, {"askuserquestion"}},
        {Operation::todo, {"todowrite"}},
        {Operation::fetch, {"webfetch"}},
        {Operation::webSearch, {"websearch"}},
        {Operation::other, {"task"}},
    });
    static const OperationTable openclaw = table({
        {Operation::execute, {"exec", "shell"}},
        {Operation::edit, {"applypatch", "writefile"}},
        {Operation::read, {"readfile"}},
        {Operation::delete_, {"deletefile"}},
    });
    static const OperationTable acpAgents = table({
        {Operation::execute, {"execute", "shell"}},
        {Operation::edit, {"edit", "write"}},
        {Operation::delete_, {"delete"}},
        {Operation::move, {"move"}},
        {Operation::read, {"read", "readfile"}},
        {Operation::fetch, {"fetch", "webfetch"}},
        {Operation::search, {"search", "searchfiles"}},
        {Operation::think, {"think"}},
        {Operation::todo, {"todo", "todowrite"}},
        {Operation::switchMode, {"switchmode"}},
    });
    static const OperationTable none;
    switch (agent) {
    case Agent::codex:
        return codex;
    case Agent::claude:
        return claude;
    case Agent::openclaw:
        return openclaw;
    case Agent::opencode:
    case Agent::hermes:
    case Agent::kimi:
    case Agent::dsh:
        return acpAgents;
    case Agent::unknown:
        break;
    }
    return none;
}

std::optional<Operation> ApprovalExplainer::lookup(Agent agent, std::string_view name) {
    // The steps depend on their order: generic names are tested while "unknown tool" and the like
    // are whole, and the "mcp_" prefix while it still has its underscore. Separators are removed
    // after that, so "Apply-Patch" becomes "applypatch" and is found as an edit.
    std::string key = lower(trimmed(name));
    if (genericToolNames().count(key) != 0)
        return std::nullopt;
    // An MCP tool is other whatever its name says, so "mcp_files_read" is not taken for a read,
    // which risk would call normal.
    if (Text::startsWith(key, "mcp_"))
        return Operation::other;
    std::erase_if(key, [](char c) { return c == '_' || c == '-'; });
    // For claude, "task" returns other, which is not the same as returning nothing: makeFacts then
    // does not try the kind argument.
    const auto& own = agentOperations(agent);
    if (auto it = own.find(key); it != own.end())
        return it->second;
    if (auto it = sharedOperations().find(key); it != sharedOperations().end())
        return it->second;
    return std::nullopt;
}

std::vector<std::string> ApprovalExplainer::strings(const AgentStateValue& value) {
    // Flattens a value to texts: nested arrays are walked in order, numbers are written out, and
    // booleans, nulls and objects give nothing. ["a", ["b", 3]] gives a, b and 3. An empty string
    // is dropped, but a blank one is kept for the callers to judge.
    switch (value.kind()) {
    case AgentStateValue::Kind::integer:
        return {std::to_string(*value.intValue())};
    case AgentStateValue::Kind::floating:
        return {doubleText(*value.doubleValue())};
    case AgentStateValue::Kind::string:
        if (value.stringValue()->empty())
            return {};
        return {*value.stringValue()};
    case AgentStateValue::Kind::array: {
        std::vector<std::string> out;
        for (const auto& element : *value.arrayValue())
            for (auto& text : strings(element))
                out.push_back(std::move(text));
        return out;
    }
    case AgentStateValue::Kind::boolean:
    case AgentStateValue::Kind::object:
    case AgentStateValue::Kind::null:
        break;
    }
    return {};
}

std::optional<std::string> ApprovalExplainer::firstString(const ArgumentMap& map,
                                                          const std::vector<std::string>& keys) {
    // The order of keys decides, not the order in the map. A key whose texts are blank is passed
    // over, so with the keys url and href, {"url": " ", "href": "x"} gives x.
    for (const auto& key : keys) {
        auto it = map.find(key);
        if (it == map.end())
            continue;
        for (auto& text : strings(it->second))
            if (!isBlank(text))
                return text;
    }
    return std::nullopt;
}

std::vector<std::string> ApprovalExplainer::collectPaths(const ArgumentMap& map) {
    std::vector<std::string> raw;
    for (const auto& key : pathKeys())
        if (auto it = map.find(key); it != map.end())
            for (auto& text : strings(it->second))
                raw.push_back(std::move(text));
    // Each location object gives at most one path, the first that fits pathKeys, so an entry with
    // both "path" and "file" is not counted twice.
    if (auto it = map.find("locations"); it != map.end())
        if (const auto* locations = it->second.arrayValue())
            for (const auto& element : *locations)
                if (const auto* object = element.objectValue())
                    if (auto path = firstString(lowercasedKeys(*object), pathKeys()))
                        raw.push_back(std::move(*path));
    std::vector<std::string> out;
    // Trimming comes before the duplicate test, so "a " and "a" count once. describeEdit and
    // describeDelete use the number of entries, which a repeated path would raise.
    for (const auto& entry : raw) {
        std::string path = trimmed(entry);
        if (!path.empty() && !holds(out, path))
            out.push_back(std::move(path));
    }
    return out;
}

std::optional<std::int64_t> ApprovalExplainer::editFileCount(const ArgumentMap& map) {
    // Three sources are tried in turn: the member count of a change object, then the distinct
    // paths in an edit list, then the file headers in a diff. The first usable one ends the
    // search.
    for (const char* key : {"changes", "filechanges", "files"})
        if (auto it = map.find(key); it != map.end())
            if (const auto* object = it->second.objectValue(); object != nullptr && !object->empty())
                return static_cast<std::int64_t>(object->size());
    if (auto it = map.find("edits"); it != map.end())
        if (const auto* edits = it->second.arrayValue()) {
            std::set<std::string> files;
            for (const auto& element : *edits)
                if (const auto* object = element.objectValue())
                    if (auto path = firstString(lowercasedKeys(*object), pathKeys()))
                        files.insert(*path);
            // One file is not reported, since several edits to the same file are still one; the
            // diff keys are tried next, and describeEdit can fall back to facts.paths.
            if (files.size() > 1)
                return static_cast<std::int64_t>(files.size());
        }
    for (const auto& key : diffKeys())
        if (auto it = map.find(key); it != map.end())
            if (const auto* text = it->second.stringValue())
                if (auto count = diffFileCount(*text); count > 1)
                    return count;
    return std::nullopt;
}

std::int64_t ApprovalExplainer::diffFileCount(std::string_view diff) {
    // A set is used because one file appears twice in a unified diff: "--- a/x.c" and "+++ b/x.c"
    // both reduce to x.c and count as one.
    std::set<std::string> files;
    std::size_t start = 0;
    while (start <= diff.size()) {
        auto end = diff.find('\n', start);
        std::string_view rawLine =
            diff.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::string line = Text::trim(rawLine, Text::isSpaceOrTab);
        if (Text::startsWith(line, "+++ ") || Text::startsWith(line, "--- ")) {
            std::string name = Text::trim(std::string_view(line).substr(4), Text::isSpaceOrTab);
            // /dev/null stands for the missing side of a created or deleted file, so it is no file
            // of its own.
            if (!name.empty() && name != "/dev/null") {
                if (Text::startsWith(name, "a/") || Text::startsWith(name, "b/"))
                    name.erase(0, 2);
                files.insert(name);
            }
        } else {
            for (std::string_view marker : {"*** Update File:", "*** Add File:", "*** Delete File:"})
                if (Text::startsWith(line, marker)) {
                    std::string name =
                        Text::trim(std::string_view(line).substr(marker.size()), Text::isSpaceOrTab);
                    if (!name.empty())
                        files.insert(name);
                    break;
                }
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return static_cast<std::int64_t>(files.size());
}

ApprovalExplainer::Facts ApprovalExplainer::makeFacts(Agent agent, std::string_view tool,
                                                      const std::optional<AgentStateValue>& arguments) {
    ArgumentMap map;
    std::optional<std::string> rawCommand;
    // An object gives named arguments and a string gives a raw command; the two exclude each
    // other. Other kinds leave both empty, so the operation then rests on the tool name alone.
    if (arguments) {
        if (const auto* object = arguments->objectValue())
            map = lowercasedKeys(*object);
        else if (const auto* text = arguments->stringValue())
            rawCommand = *text;
    }
    auto kind = firstString(map, toolKindKeys());
    std::string name = lower(trimmed(tool));

    Facts facts;
    // The tool name goes first and the kind argument is a fallback: tool "other" with kind "edit"
    // becomes an edit. With neither known the operation is other, which risk examines further than
    // a read.
    auto operation = lookup(agent, name);
    if (!operation && kind)
        operation = lookup(agent, *kind);
    facts.operation = operation.value_or(Operation::other);
    // A generic name is replaced by the kind, so the sentence can say something; describeRead and
    // describeOther test this text.
    facts.tool = genericToolNames().count(name) != 0 && kind ? lower(trimmed(*kind)) : name;

    // Commands are gathered for these two alone, so an edit's "input" is not judged as a shell
    // line. Blank texts are dropped, and the rest are kept for risk although describe shows the
    // first.
    if (facts.operation == Operation::execute || facts.operation == Operation::other) {
        for (const auto& key : commandKeys())
            if (auto it = map.find(key); it != map.end())
                for (auto& text : strings(it->second))
                    if (!isBlank(text))
                        facts.commands.push_back(std::move(text));
        if (rawCommand && !isBlank(*rawCommand))
            facts.commands.insert(facts.commands.begin(), *rawCommand);
    }

    // A named address wins. Otherwise the first one in each gathered command is taken; an execute
    // call is left out because describeCommand searches its command for an address itself.
    if (auto url = firstString(map, urlKeys())) {
        facts.urls.push_back(*url);
    } else if (facts.operation == Operation::other || facts.operation == Operation::fetch) {
        for (const auto& command : facts.commands)
            if (auto match = urlPattern().firstMatch(command))
                facts.urls.push_back(match->text);
    }

    facts.paths = collectPaths(map);
    for (const auto& key : queryKeys())
        if (auto it = map.find(key); it != map.end())
            for (auto& text : strings(it->second))
                if (!isBlank(text)) {
                    facts.queries.push_back(std::move(text));
                    break;
                }
    // Looked up for each operation, not just moves, because risk checks both ends for credential
    // locations whatever the tool.
    facts.moveFrom = firstString(map, moveFromKeys());
    facts.moveTo = firstString(map, moveToKeys());
    facts.editCount = editFileCount(map);
    return facts;
}

// ---- Sentences and codes ---------------------------------------------------------------------------

std::string ApprovalExplainer::concise(std::string_view text, std::size_t limit) {
    // Collapsing first turns line breaks into spaces, so a multi-line script fits on one line and
    // the limit is not used up by indentation.
    return Text::cutWithEllipsis(Text::collapse(text, Text::isSpaceOrNewline), limit);
}

std::string ApprovalExplainer::baseName(std::string_view path) {
    std::string p = trimmed(path);
    // Trailing slashes go first, down to a single "/", so "src/" gives src and "//" is still the
    // root.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p == "/")
        return p;
    if (p == "~")
        return localized("主目录");
    auto parts = Text::split(p, [](char32_t c) { return c == U'/'; });
    return parts.empty() ? std::string() : parts.back();
}

std::string ApprovalExplainer::directoryName(std::string_view path) {
    auto parts = Text::split(trimmed(path), [](char32_t c) { return c == U'/'; });
    // A name without a folder gives an empty string. The leading slash is lost, so "/w/src/a.c"
    // gives "w/src"; the result serves the comparison in describeMove and is no usable path.
    if (parts.size() < 2)
        return {};
    std::string out;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out += parts[i];
    }
    return out;
}

std::optional<std::string> ApprovalExplainer::argument(std::string_view after, std::string_view line) {
    auto w = words(line);
    if (w.empty() || lower(w.front()) != after)
        return std::nullopt;
    for (std::size_t i = 1; i < w.size(); ++i)
        if (!isOption(w[i]))
            return w[i];
    return std::nullopt;
}

std::optional<std::string> ApprovalExplainer::firstPathArgument(std::string_view line) {
    auto w = words(line);
    for (std::size_t i = 1; i < w.size(); ++i)
        if (!isOption(w[i]))
            return w[i];
    return std::nullopt;
}

std::vector<std::string> ApprovalExplainer::rmTargets(std::string_view line) {
    auto w = words(line);
    std::vector<std::string> out;
    if (w.empty() || lower(w.front()) != "rm")
        return out;
    for (std::size_t i = 1; i < w.size(); ++i)
        if (!isOption(w[i]))
            out.push_back(w[i]);
    return out;
}

bool ApprovalExplainer::isPackageInstall(std::string_view lowerLine) {
    static const std::vector<std::string_view> managers{"npm",      "pnpm",  "yarn", "bun",    "pip",
                                                        "pip3",     "brew",  "gem",  "cargo",  "go",
                                                        "composer", "nuget", "apt",  "apt-get"};
    auto w = words(lowerLine);
    if (w.empty() || !holds(managers, w.front()))
        return false;
    if (w.front() == "go")
        return contains(lowerLine, " get ") || Text::endsWith(lowerLine, " get");
    if (w.front() == "cargo")
        return contains(lowerLine, " install");
    return contains(lowerLine, "install") || contains(lowerLine, " add ") ||
           Text::endsWith(lowerLine, " add") || Text::endsWith(lowerLine, " i");
}

bool ApprovalExplainer::isBuildCommand(std::string_view lowerLine) {
    static const std::vector<std::string_view> tools{"xcodebuild", "swift", "cargo", "go",
                                                     "gradle",     "mvn",   "dotnet"};
    if (startsWithWord(lowerLine, "make"))
        return true;
    // The runner does not matter here, so "npm run build" counts although npm is not among the
    // tools; those need "build" somewhere in the line.
    if (contains(lowerLine, "run build") || Text::endsWith(lowerLine, " build"))
        return true;
    auto w = words(lowerLine);
    if (!w.empty() && holds(tools, w.front()))
        return contains(lowerLine, "build");
    return false;
}

std::optional<Description> ApprovalExplainer::describeGit(std::string_view command, std::string_view) {
    std::optional<std::pair<int, Description>> best;
    for (const auto& words_ : shellCommands(command)) {
        auto git = gitInvocation(words_);
        if (!git)
            continue;
        auto described = describeInvocation(*git);
        // The lowest rank wins, and the first keeps its place on a tie. "git add . && git commit
        // -m x && git push" has the ranks 14, 7 and 2, so the sentence speaks of the push.
        if (described && (!best || described->first < best->first))
            best = std::move(described);
    }
    if (!best)
        return std::nullopt;
    return best->second;
}

Description ApprovalExplainer::describeRemove(std::string_view command) {
    bool recursive = anyMatches(recursiveRMPatterns(), lower(command));
    auto targets = rmTargets(command);
    if (targets.size() == 1 && (targets.front() == "*" || targets.front() == "./*"))
        return sentence(recursive ? "删除当前目录内容" : "删除当前目录文件", Code::removeFiles);
    if (targets.size() == 1)
        return sentence(recursive ? "删除 %@ 文件夹" : "删除 %@", baseName(targets.front()),
                        Code::removeFiles);
    if (targets.size() >= 2)
        return counted(recursive ? "删除 %lld 项内容" : "删除 %lld 个文件",
                       static_cast<std::int64_t>(targets.size()), Code::removeFiles);
    return sentence(recursive ? "递归删除文件" : "删除文件", Code::removeFiles);
}

Description ApprovalExplainer::describeCommand(std::string_view command) {
    std::string t = trimmed(command);
    // The tests run on the lower-cased line, while names are taken from t, so the sentence keeps
    // the case of paths.
    std::string lowerLine = lower(t);
    auto shortT = [&] { return concise(t, 60); };
    if (t.empty())
        return sentence("运行命令", Code::runCommand);
    // The first test that fits ends the search, so their order decides. This one comes before the
    // build check, which would otherwise claim "go test ./build".
    if (anyMatches(testCommandPatterns(), lowerLine))
        return sentence("运行测试命令 %@", shortT(), Code::runTests);
    // A git line for which describeGit has no sentence is not finished here: it goes on to the
    // tests below and may end at the general one.
    if (startsWithWord(lowerLine, "git"))
        if (auto git = describeGit(t, lowerLine))
            return *git;
    if (startsWithWord(lowerLine, "rm"))
        return describeRemove(t);
    if (startsWithWord(lowerLine, "sudo"))
        return sentence("以管理员权限运行 %@", shortT(), Code::runAsAdministrator);
    if (anyMatches(recursiveChmodPatterns(), lowerLine))
        return sentence("修改权限 %@", shortT(), Code::changePermissions);
    if (startsWithWord(lowerLine, "mkdir")) {
        if (auto a = argument("mkdir", t))
            return sentence("新建文件夹 %@", baseName(*a), Code::createFolder);
        return sentence("新建文件夹", Code::createFolder);
    }
    if (startsWithWord(lowerLine, "cd")) {
        if (auto a = argument("cd", t))
            return sentence("切换目录 %@", baseName(*a), Code::changeDirectory);
        return sentence("切换目录", Code::changeDirectory);
    }
    for (std::string_view viewer : {"cat", "head", "tail", "less", "bat"})
        if (startsWithWord(lowerLine, viewer)) {
            if (auto p = firstPathArgument(t))
                return sentence("查看文件 %@", baseName(*p), Code::viewFile);
            return sentence("查看文件", Code::viewFile);
        }
    if (startsWithWord(lowerLine, "ls") || startsWithWord(lowerLine, "tree")) {
        if (auto p = firstPathArgument(t))
            return sentence("查看目录 %@", baseName(*p), Code::viewDirectory);
        return sentence("查看目录", Code::viewDirectory);
    }
    if (startsWithWord(lowerLine, "curl") || startsWithWord(lowerLine, "wget")) {
        // The address is taken from t, not from the lower-cased line, because the path in an
        // address can depend on case.
        if (auto match = urlPattern().firstMatch(t))
            return sentence("下载 %@", match->text, Code::download);
        return sentence("下载文件", Code::download);
    }
    if (isPackageInstall(lowerLine))
        return sentence("安装依赖", Code::installDependencies);
    if (isBuildCommand(lowerLine))
        return sentence("构建项目", Code::buildProject);
    if (startsWithWord(lowerLine, "docker")) {
        if (contains(lowerLine, "compose up") || contains(lowerLine, "compose start"))
            return sentence("启动服务", Code::startServices);
        if (contains(lowerLine, "compose down") || contains(lowerLine, "compose stop"))
            return sentence("停止服务", Code::stopServices);
    }
    return sentence("运行命令 %@", shortT(), Code::runCommand);
}

Description ApprovalExplainer::describeEdit(const Facts& facts) {
    // A count from the arguments wins from 2 up; otherwise the number of distinct paths is used. A
    // patch touching three files under one path key thus still says 3.
    auto n = facts.editCount && *facts.editCount >= 2 ? *facts.editCount
                                                      : static_cast<std::int64_t>(facts.paths.size());
    if (n >= 2)
        return counted("修改 %lld 个文件", n, Code::editFiles);
    if (facts.paths.size() == 1)
        return sentence("修改 %@", baseName(facts.paths.front()), Code::editFiles);
    return sentence("修改文件", Code::editFiles);
}

Description ApprovalExplainer::describeDelete(const Facts& facts) {
    if (facts.paths.size() >= 2)
        return counted("删除 %lld 个文件", static_cast<std::int64_t>(facts.paths.size()), Code::deleteFiles);
    if (facts.paths.size() == 1)
        return sentence("删除 %@", baseName(facts.paths.front()), Code::deleteFiles);
    return sentence("删除文件", Code::deleteFiles);
}

Description ApprovalExplainer::describeMove(const Facts& facts) {
    if (facts.moveFrom && facts.moveTo) {
        // The same folder on both sides means a rename: "src/a.c" to "src/b.c" compares "src" with
        // "src". Two bare names both have an empty folder and are a rename too.
        bool rename = directoryName(*facts.moveFrom) == directoryName(*facts.moveTo);
        std::string key = localized(rename ? "重命名 %@ 为 %@" : "移动 %@ 到 %@");
        std::string from = baseName(*facts.moveFrom);
        // The second placeholder is looked for after the first value, so a name holding "%@" stays.
        if (auto first = key.find("%@"); first != std::string::npos) {
            key.replace(first, 2, from);
            if (auto second = key.find("%@", first + from.size()); second != std::string::npos)
                key.replace(second, 2, baseName(*facts.moveTo));
        }
        return {key, rename ? Code::renameFile : Code::moveFile};
    }
    if (!facts.paths.empty())
        return sentence("移动 %@", baseName(facts.paths.front()), Code::moveFile);
    return sentence("移动文件", Code::moveFile);
}

Description ApprovalExplainer::describeRead(const Facts& facts) {
    // Tools that look for files are read operations too; what they seek is in the query, so that
    // is shown instead of a path.
    if (facts.tool == "glob" || facts.tool == "find" || facts.tool == "fd") {
        if (!facts.queries.empty())
            return sentence("查找 %@", concise(facts.queries.front(), 40), Code::findFiles);
        return sentence("查找文件", Code::findFiles);
    }
    if (facts.tool == "ls" || facts.tool == "list" || facts.tool == "listdir") {
        if (!facts.paths.empty())
            return sentence("列出 %@", baseName(facts.paths.front()), Code::listDirectory);
        return sentence("查看目录", Code::listDirectory);
    }
    if (facts.paths.size() >= 2)
        return counted("读取 %lld 个文件", static_cast<std::int64_t>(facts.paths.size()), Code::readFiles);
    if (facts.paths.size() == 1)
        return sentence("读取 %@", baseName(facts.paths.front()), Code::readFiles);
    return sentence("读取文件", Code::readFiles);
}

Description ApprovalExplainer::describeOther(const Facts& facts) {
    if (genericToolNames().count(facts.tool) != 0)
        return sentence("未知操作", Code::unknownOperation);
    // rfind cuts at the last double underscore: "mcp__files__open" gives open. When nothing
    // follows it, the name goes on to the shorter prefix test below.
    if (Text::startsWith(facts.tool, "mcp__")) {
        auto last = facts.tool.rfind("__");
        std::string part = facts.tool.substr(last + 2);
        if (!part.empty())
            return sentence("调用 %@", part, Code::callTool);
    }
    std::string name = Text::startsWith(facts.tool, "mcp_") ? facts.tool.substr(4) : facts.tool;
    return sentence("调用 %@", name, Code::callTool);
}

Description ApprovalExplainer::describe(const Facts& facts, domain::ZVLanguage language) {
    const domain::ZVLanguage outer = sentenceLanguage;
    sentenceLanguage = language;
    // Putting the outer language back in a destructor covers each return and an exception as well.
    // The returned sentence is built before the destructor runs, so it still has the language
    // asked for.
    struct Restore {
        domain::ZVLanguage value;
        ~Restore() { sentenceLanguage = value; }
    } restore{outer};
    switch (facts.operation) {
    case Operation::execute:
        return describeCommand(facts.commands.empty() ? std::string() : facts.commands.front());
    case Operation::edit:
        return describeEdit(facts);
    case Operation::delete_:
        return describeDelete(facts);
    case Operation::move:
        return describeMove(facts);
    case Operation::read:
        return describeRead(facts);
    case Operation::other:
        return describeOther(facts);
    case Operation::search:
        if (!facts.queries.empty())
            return sentence("搜索 %@", concise(facts.queries.front(), 40), Code::searchContent);
        return sentence("搜索内容", Code::searchContent);
    case Operation::fetch:
        if (!facts.urls.empty())
            return sentence("访问网络 %@", facts.urls.front(), Code::accessNetwork);
        return sentence("访问网络", Code::accessNetwork);
    case Operation::webSearch:
        if (!facts.queries.empty())
            return sentence("搜索网页 %@", concise(facts.queries.front(), 40), Code::searchWeb);
        return sentence("搜索网页", Code::searchWeb);
    case Operation::plan:
        return sentence("批准计划", Code::approvePlan);
    case Operation::question:
        return sentence("回答问题", Code::answerQuestion);
    case Operation::todo:
        return sentence("更新任务列表", Code::updateTodo);
    case Operation::think:
        return sentence("整理思路", Code::organizeThoughts);
    case Operation::switchMode:
        return sentence("切换模式", Code::switchMode);
    }
    return sentence("未知操作", Code::unknownOperation);
}

// ---- Risk --------------------------------------------------------------------------------------------

std::string ApprovalExplainer::normalizePath(std::string_view path) {
    bool absolute = Text::startsWith(path, "/");
    std::vector<std::string> stack;
    // Works on the text alone, without disk access, so symbolic links are not resolved and the
    // path need not exist. split drops empty parts, so "a//b" equals "a/b".
    for (auto& part : Text::split(path, [](char32_t c) { return c == U'/'; })) {
        if (part == ".")
            continue;
        if (part == "..") {
            // "/a/../../b" gives "/b", since nothing lies above the root, while "a/../../b" gives
            // "../b": a relative path keeps the steps that lead out of it.
            if (!stack.empty() && stack.back() != "..")
                stack.pop_back();
            else if (!absolute)
                stack.push_back(part);
            continue;
        }
        stack.push_back(std::move(part));
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < stack.size(); ++i) {
        if (i > 0)
            out += '/';
        out += stack[i];
    }
    return out;
}

std::vector<std::string> ApprovalExplainer::redirectTargets(std::string_view command) {
    std::vector<std::string> out;
    // The groups are alternatives, so one of them is set per match; the first one found is the
    // target and the search can stop.
    for (const auto& match : redirectTargetPattern().allMatches(command))
        for (const auto& group : match.groups)
            if (group) {
                out.push_back(*group);
                break;
            }
    return out;
}

bool ApprovalExplainer::isCredentialLocation(std::string_view path) {
    // Whole parts are compared, so a listed folder counts anywhere in the path:
    // "~/.local/share/keyrings/x" matches by keyrings, to which a part such as "mykeyrings" is not
    // equal.
    std::string p = lower(trimmed(path));
    auto parts = Text::split(p, [](char32_t c) { return c == U'/' || c == U'\\'; });
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string_view part = parts[i];
        if (part.size() >= 2 && (part.front() == '"' || part.front() == '\''))
            part.remove_prefix(1);
        if (credentialFolders().count(part) != 0) {
            // The project inboxes that the phone fills live in <project>/.zentrova/inbox: no secrets there.
            if (part == ".zentrova" && i + 1 < parts.size() && parts[i + 1] == "inbox")
                continue;
            return true;
        }
        if (i + 1 < parts.size())
            for (const auto& [first, second] : domain::ProtectedLocations::credentialPairs())
                if (part == first && parts[i + 1] == second)
                    return true;
    }
    if (parts.empty())
        return false;
    // Startup files count by the last part alone, in whatever folder, so a project's own .profile
    // counts as well.
    const std::string& last = parts.back();
    return shellStartupFiles().count(last) != 0 ||
           (last == "config.fish" && parts.size() >= 2 && parts[parts.size() - 2] == "fish");
}

Risk ApprovalExplainer::risk(const Facts& facts, const std::optional<std::string>& projectPath) {
    // The first group is settled by the operation alone, before a path or command is looked at.
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a new operation placed in neither group.
    switch (facts.operation) {
    case Operation::read:
    case Operation::search:
    case Operation::fetch:
    case Operation::webSearch:
    case Operation::plan:
    case Operation::question:
    case Operation::todo:
    case Operation::think:
    case Operation::switchMode:
        return Risk::normal;
    case Operation::execute:
    case Operation::edit:
    case Operation::delete_:
    case Operation::move:
    case Operation::other:
        break;
    }

    // Whatever the tool, a call that names a credential location may write there: it is never routine,
    // so no always-allow rule may approve it.
    for (const auto& path : facts.paths)
        if (isCredentialLocation(path))
            return Risk::danger;
    // Both ends are checked apart from facts.paths because the move keys accept "oldpath" and
    // "newpath", which pathKeys lacks.
    for (const auto& end : {facts.moveFrom, facts.moveTo})
        if (end && isCredentialLocation(*end))
            return Risk::danger;
    for (const auto& command : facts.commands) {
        for (const auto& word : pathLikeWords(command))
            if (isCredentialLocation(word))
                return Risk::danger;
        // Adds what word splitting misses: in "echo x >.bashrc" the word is ">.bashrc", which is
        // no startup file, while the target is ".bashrc".
        for (const auto& target : redirectTargets(command))
            if (isCredentialLocation(target))
                return Risk::danger;
    }

    // Tells whether a target may be written without danger: not a sensitive system path and, when
    // the project is known, inside it. An empty text passes because there is nothing to judge, and
    // without a project path just the sensitive list applies.
    auto passes = [&](std::string_view raw) {
        std::string p = trimmed(raw);
        if (p.empty())
            return true;
        if (anyMatches(sensitivePathPatterns(), lower(p)))
            return false;
        if (!projectPath || projectPath->empty())
            return true;
        // "~" is expanded by the shell, so joining it to the project root would make it look like
        // a folder inside.
        if (Text::startsWith(p, "~"))
            return false;
        // Both sides are normalized before the comparison: with the project /w/app, "../x" becomes
        // /w/x and fails. The slash after root keeps /w/app2 from passing as part of /w/app.
        std::string root = normalizePath(*projectPath);
        std::string candidate = Text::startsWith(p, "/") ? p : root + "/" + p;
        std::string n = normalizePath(candidate);
        return n == root || Text::startsWith(n, root + "/");
    };

    if (facts.operation == Operation::execute || facts.operation == Operation::other) {
        // The line break between commands keeps the [^\n] parts of the patterns from reaching out
        // of one command into the next.
        std::string joined;
        for (std::size_t i = 0; i < facts.commands.size(); ++i) {
            if (i > 0)
                joined += '\n';
            joined += facts.commands[i];
        }
        if (!joined.empty() && anyMatches(dangerCommandPatterns(), joined))
            return Risk::danger;
        for (const auto& command : facts.commands)
            for (const auto& target : redirectTargets(command))
                if (!passes(target))
                    return Risk::danger;
        // With neither a command nor a path there is nothing to weigh, so an unknown tool is
        // normal; with one of them it is caution.
        if (facts.operation == Operation::other)
            return facts.commands.empty() && facts.paths.empty() ? Risk::normal : Risk::caution;
    }
    for (const auto& path : facts.paths)
        if (!passes(path))
            return Risk::danger;
    return Risk::caution;
}

// ---- Entry points --------------------------------------------------------------------------------------

ApprovalExplanation ApprovalExplainer::explain(Agent agent, std::string_view tool,
                                               const std::optional<AgentStateValue>& arguments,
                                               std::string_view fallback,
                                               const std::optional<std::string>& projectPath,
                                               domain::ZVLanguage language) {
    // One set of facts feeds both the sentence and the risk, so they speak of the same call.
    auto facts = makeFacts(agent, tool, resolvedArguments(arguments, fallback));
    auto description = describe(facts, language);
    return ApprovalExplanation{std::move(description.text), risk(facts, projectPath), description.code};
}

ApprovalExplanation ApprovalExplainer::explain(Agent agent, const AgentPermissionRequest& request,
                                               const std::optional<std::string>& projectPath) {
    // A request without a tool name passes "", a generic name, so the kind argument decides the
    // operation; no fallback text is given.
    return explain(agent, request.tool.value_or(""), request.arguments, "", projectPath);
}

ApprovalExplanation ApprovalExplainer::explainSummary(Agent agent, std::string_view tool,
                                                      const std::optional<AgentStateValue>& arguments,
                                                      std::string_view argumentsSummary,
                                                      const std::optional<std::string>& renderedAction,
                                                      const std::optional<std::string>& projectPath) {
    // The summary is the fallback for missing arguments. explain works out risk and code from the
    // call before renderedAction reaches withText, so that text has no part in judging the call.
    return explain(agent, tool, arguments, argumentsSummary, projectPath).withText(renderedAction);
}

} // namespace zentrova::kit
