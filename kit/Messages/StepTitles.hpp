#pragma once
// The wording of the titles under which tool calls appear in a transcript ("运行 npm test", "读取 3 个
// 文件"), each made in the interface language when it is asked for. The title rules pick the operation
// and its argument; an absent argument is replaced by a fixed noun, an empty one is used as it is.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct StepTitles {
    using Argument = std::optional<std::string_view>;

    static std::string askUser();
    static std::string uploadFile();
    static std::string updateTasks();
    static std::string startSubtask();

    static std::string run(Argument command);
    static std::string read(Argument path);
    static std::string list(Argument name);
    static std::string search(Argument pattern);
    static std::string find(Argument pattern);
    static std::string open(Argument url);
    static std::string searchWeb(Argument query);
    /// "修改文件" without a path.
    static std::string edit(Argument path);
    static std::string readFiles(std::int64_t count);
    static std::string call(std::string_view name);
    /// The title of one of the system's own phone tools, by its short name; nothing for another name.
    static std::optional<std::string> ownTool(std::string_view shortName, Argument path);

    /// The texts that name a sub-agent only generically, in both interface languages; built on each call.
    static std::set<std::string> genericSubagentForms();
};

} // namespace zentrova::kit
