/*
 * Finds a tool's kind by searching a fixed table row by row, comparing whole names exactly.
 */
#include "kit/Messages/ToolKind.hpp"

#include <utility>
#include <vector>

namespace zentrova::kit {

ToolKind toolKind(std::string_view toolName) {
    // Built on the first call and kept; the views stay valid because they point at string
    // literals. Rows are searched in order, so a name put in two rows takes the earlier kind.
    static const std::vector<std::pair<ToolKind, std::vector<std::string_view>>> table = {
        {ToolKind::command,
         {"Bash", "shell", "CodexBash", "terminal", "execute", "exec", "run_shell_command", "run_command"}},
        {ToolKind::read, {"Read", "read", "read_file"}},
        {ToolKind::list, {"LS", "ls", "List", "list_directory"}},
        {ToolKind::edit,
         {"Edit", "Write", "MultiEdit", "NotebookEdit", "apply_patch", "CodexPatch", "CodexDiff",
          "file-edit"}},
        {ToolKind::search, {"Grep", "grep", "search", "search_files", "WebSearch", "web_search"}},
        {ToolKind::find, {"Glob", "glob"}},
        {ToolKind::fetch, {"WebFetch", "web_fetch", "fetch"}},
        {ToolKind::subagent, {"Task", "Agent", "delegate_task", "subagent"}},
    };
    // "Bash" gives `command`, but "bash" is in no row and ends as `other`.
    for (const auto& [kind, names] : table)
        for (auto name : names)
            if (name == toolName)
                return kind;
    return ToolKind::other;
}

} // namespace zentrova::kit
