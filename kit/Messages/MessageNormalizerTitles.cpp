// The titles of tool calls: the step for the tool's name, the agent's own title where it says more,
// the canonical names of file-editing tools and the system's own phone tools.

#include "kit/Messages/MessageJSONValue.hpp"
#include "kit/Messages/MessageNormalizer.hpp"
#include "kit/Messages/StepTitles.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace zentrova::kit {

namespace {

namespace text = platform::text;
using Object = MessageNormalizer::Object;

// At most one of these can begin a given name, so their order does not matter. `toolTitle` takes
// the match off before it shows a name it has no wording for.
constexpr std::array<std::string_view, 3> ownToolPrefixes = {"mcp__zentrova__", "zentrova__", "zentrova."};

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The view points into `args`, so it must not be kept longer than the arguments themselves.
std::optional<std::string_view> stringArgument(const Object& args, std::string_view key) {
    if (const auto* value = MessageJSONValue::string(args, key))
        return std::string_view(*value);
    return std::nullopt;
}

/// The name lowercased without "_" and "-".
std::string questionKey(std::string_view name) {
    std::string key = text::lowercased(name);
    std::erase_if(key, [](char c) { return c == '_' || c == '-'; });
    return key;
}

// Joins the path search with the shortening to the last component, for titles that show a file or
// folder by its bare name.
std::optional<std::string> displayNameOfFirstPath(const Object& args) {
    if (auto path = MessageNormalizer::firstPath(args))
        return MessageNormalizer::displayName(*path);
    return std::nullopt;
}

std::string editTitle(const Object& args) {
    // `name` owns the text that the view in the next line points to, so it has to stay a named
    // variable until the title is built.
    auto name = displayNameOfFirstPath(args);
    return StepTitles::edit(name ? std::optional<std::string_view>(*name) : std::nullopt);
}

} // namespace

// Bare names, without any server prefix; `ownMCPTool` does the matching with prefixes. The size in
// the type has to grow with the list, and a size larger than the list would leave empty names to
// be compared.
const std::array<std::string_view, 13> MessageNormalizer::ownMCPToolNames = {
    "send_to_phone",   "preview_to_phone", "list_phone_files", "share_local_port", "change_title",
    "remind_on_phone", "list_reminders",   "cancel_reminder",  "notify_phone",     "schedule_task",
    "list_schedules",  "pause_schedule",   "delete_schedule"};

// Chooses a title by the first group that matches the name. The groups up to "file" compare
// exactly, including case; after them come the looser edit names, the phone tools and a general
// title, so a new exact group belongs ahead of those.
std::string MessageNormalizer::toolTitle(std::string_view name, const Object& args) {
    if (isQuestionTool(name))
        return StepTitles::askUser();
    if (oneOf(name, {"Bash", "shell", "CodexBash", "terminal", "execute", "exec", "run_shell_command",
                     "run_command"}))
        return StepTitles::run(stringArgument(args, "command"));
    if (oneOf(name, {"Read", "read", "read_file"})) {
        // Two or more paths are shown as a number; otherwise the title is built from the one path
        // the arguments name.
        if (auto paths = pathList(args); paths && paths->size() >= 2)
            return StepTitles::readFiles(static_cast<std::int64_t>(paths->size()));
        auto path = firstPath(args);
        // Passes the whole path, where the list and edit titles pass its last component.
        return StepTitles::read(path ? std::optional<std::string_view>(*path) : std::nullopt);
    }
    if (oneOf(name, {"LS", "ls", "List", "list_directory"})) {
        auto shown = displayNameOfFirstPath(args);
        return StepTitles::list(shown ? std::optional<std::string_view>(*shown) : std::nullopt);
    }
    if (oneOf(name, {"Edit", "Write", "MultiEdit", "NotebookEdit", "apply_patch", "CodexPatch", "CodexDiff"}))
        return editTitle(args);
    if (oneOf(name, {"Grep", "grep", "search", "search_files"})) {
        auto pattern = stringArgument(args, "pattern");
        // "query" is used when "pattern" is missing or not a string; an empty pattern still counts
        // as present.
        return StepTitles::search(pattern ? pattern : stringArgument(args, "query"));
    }
    if (oneOf(name, {"Glob", "glob"}))
        return StepTitles::find(stringArgument(args, "pattern"));
    if (oneOf(name, {"WebFetch", "web_fetch", "fetch"}))
        return StepTitles::open(stringArgument(args, "url"));
    if (oneOf(name, {"WebSearch", "web_search"}))
        return StepTitles::searchWeb(stringArgument(args, "query"));
    if (oneOf(name, {"TodoWrite", "todo", "todo_write"}))
        return StepTitles::updateTasks();
    if (oneOf(name, {"Task", "Agent", "delegate_task", "subagent"}))
        return StepTitles::startSubtask();
    if (name == "file")
        return StepTitles::uploadFile();
    // Catches spellings that the exact group above lacks, such as "str_replace" or "EDIT_FILE".
    if (canonicalEditName(name))
        return editTitle(args);
    if (auto own = ownMCPTool(name)) {
        auto path = stringArgument(args, "path");
        std::optional<std::string> shown;
        if (path)
            shown = displayName(*path);
        // `ownTool` may have no title for a name, in which case control falls through to the
        // general one.
        if (auto title =
                StepTitles::ownTool(*own, shown ? std::optional<std::string_view>(*shown) : std::nullopt))
            return *title;
    }
    std::string_view shortName = name;
    for (auto prefix : ownToolPrefixes) {
        if (shortName.starts_with(prefix)) {
            shortName.remove_prefix(prefix.size());
            break;
        }
    }
    return StepTitles::call(shortName);
}

// Decides between the agent's title and our own. The agent's title wins when it says something,
// with one exception: a question to the user keeps its fixed title whatever the agent wrote.
std::string MessageNormalizer::resolvedToolTitle(const std::optional<std::string>& humanTitle,
                                                 std::string_view name, const Object& args) {
    if (isQuestionTool(name))
        return toolTitle(name, args);
    const std::string title = humanTitle ? text::trim(*humanTitle, text::isSpaceOrNewline) : std::string();
    if (!title.empty() && !isGenericCallTitle(title, name))
        return title;
    return toolTitle(name, args);
}

// Tells whether a title merely repeats that a tool was called. For the name "Bash", "Bash call"
// and "Tool call" are generic, while "Build call" is not. The ending is compared without trimming,
// so the caller has to trim the title first, as `resolvedToolTitle` does.
bool MessageNormalizer::isGenericCallTitle(std::string_view title, std::string_view name) {
    const std::string lower = text::lowercased(title);
    if (!lower.ends_with(" call"))
        return false;
    // 5 is the length of " call". The check above guarantees that the text is at least that long,
    // so the subtraction cannot wrap around.
    const std::string rest =
        text::trim(std::string_view(lower).substr(0, lower.size() - 5), text::isSpaceOrTab);
    return rest == text::lowercased(name) || rest == "tool" || rest == "unknown";
}

// Maps the many spellings of file-editing tools to one name each, or returns nothing for other
// tools. The whole name has to match: "edit_file" gives "Edit", but "edit_notes" gives nothing.
std::optional<std::string> MessageNormalizer::canonicalEditName(std::string_view name) {
    // Built once, on the first call. The keys are compared with a lowercased name, so one written
    // with a capital would never match.
    static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> table = {
        {"Edit",
         {"edit", "edit_file", "edit file", "editfile", "str_replace", "str_replace_editor",
          "str_replace_based_edit_tool", "patch", "replace", "modify", "update", "file_edit", "file-edit"}},
        {"Write",
         {"write", "write_file", "write file", "writefile", "create_file", "create file", "create",
          "new_file", "add_file"}},
        {"MultiEdit", {"multiedit", "multi_edit", "multi-edit", "multi edit"}},
        {"apply_patch", {"apply_patch", "apply patch", "codexpatch", "codex_patch"}},
        {"CodexDiff", {"codexdiff", "codex_diff", "codex diff"}},
        {"NotebookEdit", {"notebookedit", "notebook_edit", "notebook edit", "notebook-edit"}},
    };
    const std::string key = text::lowercased(text::trim(name, text::isSpaceOrNewline));
    for (const auto& [canonical, keys] : table)
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            return std::string(canonical);
    return std::nullopt;
}

// Returns the last non-empty component of a path, so a slash at the end does no harm: "/src/app/"
// gives "app". A path of slashes alone has no component and comes back as it is, trimmed.
std::string MessageNormalizer::displayName(std::string_view path) {
    const std::string trimmed = text::trim(path, text::isSpaceOrNewline);
    // Both views point into `trimmed`, which has to outlive the loop; the result is copied out at
    // the end.
    std::string_view rest = trimmed;
    std::string_view last;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto piece = rest.substr(0, slash);
        if (!piece.empty())
            last = piece;
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return last.empty() ? trimmed : std::string(last);
}

// Returns the bare name of one of our phone tools, whether it was called bare or behind a server
// prefix.
std::optional<std::string> MessageNormalizer::ownMCPTool(std::string_view name) {
    for (auto entry : ownMCPToolNames) {
        if (name == entry)
            return std::string(entry);
        if (name.size() > entry.size() && name.ends_with(entry)) {
            const auto before = name.substr(0, name.size() - entry.size());
            // The separator is required so that a longer word isn't taken for a match:
            // "server__send_to_phone" fits, but in "resend_to_phone" the part before is "re" and
            // it is refused.
            if (before.ends_with("__") || before.ends_with("."))
                return std::string(entry);
        }
    }
    return std::nullopt;
}

bool MessageNormalizer::isQuestionTool(std::string_view name) {
    // The whole folded name has to match, so "ask_user_question" is recognised but a name with a
    // server prefix is not.
    return questionKey(name) == "askuserquestion";
}

bool MessageNormalizer::isSendToPhoneTool(std::string_view name) {
    return ownMCPTool(name) == std::optional<std::string>("send_to_phone");
}

} // namespace zentrova::kit
