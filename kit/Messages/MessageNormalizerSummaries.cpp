// The one-line hints of tool calls (from the agent's summary object or from the raw arguments), the
// readers of the file a call is about, and the plans of to-do and plan tools.

#include "kit/Localization/KitResources.hpp"
#include "kit/Messages/MessageJSONValue.hpp"
#include "kit/Messages/MessageNormalizer.hpp"
#include "platform/text/Text.hpp"
#include "platform/text/TextLines.hpp"

#include <algorithm>
#include <initializer_list>

namespace zentrova::kit {

namespace {

namespace text = platform::text;
using Object = MessageNormalizer::Object;
using Array = MessageNormalizer::Array;
using Value = MessageNormalizer::Value;
using J = MessageJSONValue;

// Returns its own string, so the result may outlive the viewed text.
std::string trimmed(std::string_view value) {
    return text::trim(value, text::isSpaceOrNewline);
}

/// A string member, trimmed, kept when not empty and at most `bound` characters (a longer one is
/// dropped whole).
std::optional<std::string> boundedText(const Object& object, std::string_view key, std::size_t bound) {
    const auto* value = J::string(object, key);
    // A missing key and a member of another type are handled alike, as no text.
    if (value == nullptr)
        return std::nullopt;
    std::string shown = trimmed(*value);
    // The cut copy is shorter in bytes than the text exactly when the text has more than `bound`
    // characters, so comparing sizes settles the limit without a separate character count.
    if (shown.empty() || text::prefixCharacters(shown, bound).size() < shown.size())
        return std::nullopt;
    return shown;
}

// Reads an integer and keeps it only inside the range, both ends included. A value outside is
// dropped instead of clamped, so a reader sees "unknown" rather than a made-up limit: with 0 and
// 100, 100 is kept and 101 gives nothing.
std::optional<std::int64_t> countIn(const Object& object, std::string_view key, std::int64_t low,
                                    std::int64_t high) {
    auto value = J::integer(object, key);
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return value;
}

/// Line feeds become spaces, the text is trimmed and cut to 96 characters followed by "...".
std::string shortened(std::string_view value) {
    std::string flat(value);
    // Each line feed becomes one space, so two in a row leave two spaces inside the text.
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    std::string shown = trimmed(flat);
    // The dots come on top of the 96 characters: a text of 96 comes back unchanged, one of 97 or
    // of 500 comes back as 96 characters and three dots, 99 in all.
    std::string head = text::prefixCharacters(shown, 96);
    if (head.size() < shown.size())
        return head + "...";
    return shown;
}

// The returned view points into `storage`, which the caller owns. It is good only until the next
// call with the same storage or the end of that string's life.
std::string_view trimmedOfSpaces(std::string_view value, std::string& storage) {
    storage = text::trim(value, text::isSpaceOrTab);
    return storage;
}

} // namespace

// Turns the agent's summary object into a projection. A recognised kind is the one requirement;
// every other field is checked by itself, so an overlong title or an impossible count leaves that
// field empty and the rest still usable.
std::optional<ToolCallSummaryProjection> MessageNormalizer::toolCallSummaryProjection(const Value* summary) {
    const Object* object = summary ? summary->objectValue() : nullptr;
    if (object == nullptr)
        return std::nullopt;
    const auto* kindText = J::string(*object, "kind");
    auto kind = toolCallSummaryKindNames.parse(kindText ? std::string_view(*kindText) : std::string_view());
    if (!kind)
        return std::nullopt;
    ToolCallSummaryProjection out;
    out.kind = *kind;
    out.title = boundedText(*object, "title", 200);
    out.command = boundedText(*object, "command", 400);
    out.path = boundedText(*object, "path", 600);
    out.url = boundedText(*object, "url", 600);
    out.resultLine = boundedText(*object, "result", 400);
    if (const auto* files = J::array(*object, "files")) {
        // The limit of 20 counts the elements looked at, not the ones kept. If 3 of the first 20
        // are numbers or blank strings, at most 17 paths come out, even when the array goes on
        // after them.
        for (std::size_t i = 0; i < files->size() && i < 20; ++i) {
            const auto* file = (*files)[i].stringValue();
            if (file == nullptr)
                continue;
            std::string shown = trimmed(*file);
            // The same test as in `boundedText`: a path over 600 characters is left out whole,
            // because a cut path would name a different file.
            if (!shown.empty() && text::prefixCharacters(shown, 600).size() == shown.size())
                out.files.push_back(std::move(shown));
        }
    }
    out.additions = countIn(*object, "additions", 0, 100'000'000);
    out.deletions = countIn(*object, "deletions", 0, 100'000'000);
    // Negative exit codes are accepted here, unlike the two line counts above, which start at 0.
    out.exitCode = countIn(*object, "exitCode", -1'000'000, 1'000'000);
    out.isError = J::isTrue(*object, "isError");
    return out;
}

// Picks the one field that describes the call for its kind. There is no second choice between
// fields: a command summary that has a path but no command gives nothing, and `upsertTool` then
// builds its hint from the raw arguments.
std::optional<std::string>
MessageNormalizer::summaryArgHint(const std::optional<ToolCallSummaryProjection>& summary) {
    if (!summary)
        return std::nullopt;
    std::optional<std::string> candidate;
    switch (summary->kind) {
    case ToolCallSummaryProjection::Kind::command:
        candidate = summary->command;
        break;
    case ToolCallSummaryProjection::Kind::edit:
        // `front()` on an empty vector is undefined behaviour, so the check has to stay ahead of
        // it.
        if (!summary->files.empty())
            candidate = summary->files.front();
        break;
    case ToolCallSummaryProjection::Kind::web:
        candidate = summary->url;
        break;
    case ToolCallSummaryProjection::Kind::read:
    case ToolCallSummaryProjection::Kind::other:
        candidate = summary->path;
        break;
    }
    if (!candidate)
        return std::nullopt;
    // The projection is a plain argument and need not have come through `boundedText`, so blank
    // text is ruled out here again.
    std::string shown = trimmed(*candidate);
    if (shown.empty())
        return std::nullopt;
    return shown;
}

// Turns one JSON value of any kind into a short text. `fallback` stands in where the value has
// nothing to show: a null, an empty string, an array without non-empty strings or an object
// without a path.
std::string MessageNormalizer::summaryText(const Value* value, std::string_view fallback) {
    if (value == nullptr)
        return std::string(fallback);
    switch (value->kind()) {
    case Value::Kind::boolean:
        return *value->boolValue() ? "true" : "false";
    case Value::Kind::integer:
        return std::to_string(*value->intValue());
    case Value::Kind::floating:
        return J::doubleText(*value->doubleValue());
    case Value::Kind::string: {
        const auto& string = *value->stringValue();
        return shortened(string.empty() ? fallback : std::string_view(string));
    }
    case Value::Kind::array: {
        // Gathers pointers to the non-empty strings and skips everything else, so ["a", 3, "",
        // "b"] counts as two. Two or more give a translated count of files, a single one is shown
        // itself.
        std::vector<const std::string*> strings;
        for (const auto& element : *value->arrayValue())
            if (const auto* s = element.stringValue(); s && !s->empty())
                strings.push_back(s);
        if (strings.size() > 1)
            return KitResources::tr("%lld 个文件", {static_cast<std::int64_t>(strings.size())});
        if (strings.size() == 1)
            return shortened(*strings.front());
        return std::string(fallback);
    }
    case Value::Kind::object:
        // A nested object is shown by the file it is about, found in the same way as for the
        // arguments of a whole call.
        if (auto path = firstPath(*value->objectValue()))
            return shortened(*path);
        return std::string(fallback);
    case Value::Kind::null:
        break;
    }
    return std::string(fallback);
}

// Builds the hint from raw arguments in three passes: the well-known keys in order of preference,
// then any other value that gives text, and last the tool's name.
std::string MessageNormalizer::argumentSummary(std::string_view name, const Object& args) {
    static constexpr std::string_view keys[] = {
        "command", "file_path", "filePath",    "path", "paths",        "pattern", "query",
        "url",     "prompt",    "description", "diff", "unified_diff", "changes", "fileChanges"};
    for (auto key : keys) {
        const auto* value = J::member(args, key);
        if (value == nullptr)
            continue;
        // The key serves as its own fallback, so a key that is present usually ends the search:
        // {"command": "", "path": "a.txt"} gives "command". A string of blanks is trimmed to
        // nothing and lets the search go on: {"command": "  ", "path": "a.txt"} gives "a.txt".
        if (auto candidate = summaryText(value, key); !candidate.empty())
            return candidate;
    }
    // The map keeps its keys in ascending order, so the value that wins here is always the same one.
    for (const auto& [key, value] : args)
        if (auto candidate = summaryText(&value, ""); !candidate.empty())
            return candidate;
    return std::string(name);
}

// Finds a path that the arguments state outright, without reading any patch text. The order of the
// keys is the order of preference, and the path is returned untrimmed.
std::optional<std::string> MessageNormalizer::explicitPath(const Object& args) {
    for (auto key : {"file_path", "filePath", "path", "notebook_path", "filePathOrUrl", "target_file",
                     "filename", "file"})
        if (const auto* value = J::string(args, key); value && !value->empty())
            return *value;
    // These objects use file paths as their keys. The map is sorted, so {"b.txt": …, "a.txt": …}
    // gives "a.txt", whatever order the agent wrote them in.
    for (auto key : {"changes", "fileChanges"})
        if (const auto* changes = J::object(args, key); changes && !changes->empty())
            return changes->begin()->first;
    return std::nullopt;
}

// Finds the file a call is about, from the surest source to the least sure: a stated path, then
// the headers of a patch text, then the same two sources one level down in "input". A stated path
// therefore wins over one named in a patch beside it.
std::optional<std::string> MessageNormalizer::firstPath(const Object& args) {
    if (auto path = explicitPath(args))
        return path;
    // "input" is tried here as a patch text and further down as an object; a value has one kind,
    // so at most one of the two applies.
    for (auto key : {"diff", "unified_diff", "unifiedDiff", "patch", "patchText", "input"})
        if (const auto* value = J::string(args, key))
            if (auto path = patchFirstPath(*value))
                return path;
    if (const auto* input = J::object(args, "input")) {
        // Calls `explicitPath` and not `firstPath`, so the search goes one level deep and no
        // further.
        if (auto path = explicitPath(*input))
            return path;
        for (auto key : {"input", "patch"})
            if (const auto* value = J::string(*input, key))
                if (auto path = patchFirstPath(*value))
                    return path;
    }
    return std::nullopt;
}

// No result means there is no "paths" array, while an empty vector means an array without strings.
// Empty and repeated strings are kept, so the size is the number of string elements and not of
// distinct files.
std::optional<std::vector<std::string>> MessageNormalizer::pathList(const Object& args) {
    const auto* paths = J::array(args, "paths");
    if (paths == nullptr)
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& element : *paths)
        if (const auto* s = element.stringValue())
            out.push_back(*s);
    return out;
}

// Reads a patch line by line and returns the first file it names. Both the "***" headers and the
// "+++" line of a unified diff are understood.
std::optional<std::string> MessageNormalizer::patchFirstPath(std::string_view patch) {
    std::string storage;
    for (auto rawLine : text::lines(patch)) {
        // Trimming first lets indented headers match. The view lives in `storage` and is
        // overwritten by the next line, so a path has to be copied out before the loop moves on.
        const auto line = trimmedOfSpaces(rawLine, storage);
        for (std::string_view header : {"*** Update File:", "*** Add File:", "*** Delete File:"}) {
            if (line.starts_with(header)) {
                std::string path = text::trim(line.substr(header.size()), text::isSpaceOrTab);
                if (!path.empty())
                    return path;
                // A header without a path ends the search through the header words, and reading
                // goes on with the next line.
                break;
            }
        }
        if (line.starts_with("+++ ")) {
            std::string path = text::trim(line.substr(4), text::isSpaceOrTab);
            // A unified diff writes /dev/null as the new side of a deleted file, so such a line
            // names nothing and a later file in the patch can still be found.
            if (!path.empty() && path != "/dev/null") {
                // Git puts "b/" before the new side: "+++ b/src/a.cpp" gives "src/a.cpp".
                if (path.starts_with("b/"))
                    path.erase(0, 2);
                return path;
            }
        }
    }
    return std::nullopt;
}

// Reads plan steps from a list that may mix plain strings and objects. Elements without usable
// text are skipped, so the result can be shorter than the list or empty, which `planItem` checks
// for.
std::vector<PlanEntry> MessageNormalizer::planEntries(const Array& list) {
    std::vector<PlanEntry> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& element = list[i];
        // The id counts positions in the list, not in the result: ["a", "", "b"] gives "entry-0"
        // and "entry-2".
        const std::string fallbackId = "entry-" + std::to_string(i);
        if (const auto* s = element.stringValue()) {
            if (!s->empty())
                out.push_back(PlanEntry{fallbackId, *s, PlanEntry::Status::pending, std::nullopt});
            continue;
        }
        const Object* object = element.objectValue();
        if (object == nullptr)
            continue;
        const std::string* content = nullptr;
        // The first key holding a string decides, even a blank one: {"content": " ", "title":
        // "Build"} is skipped and the title is not tried.
        for (auto key : {"content", "step", "title", "text"})
            if ((content = J::string(*object, key)) != nullptr)
                break;
        if (content == nullptr || trimmed(*content).empty())
            continue;
        const std::string* statusText = J::string(*object, "status");
        if (statusText == nullptr)
            statusText = J::string(*object, "state");
        // A step without a status counts as pending, while a status word missing from the table
        // below becomes unknown.
        std::string status = statusText ? text::lowercased(*statusText) : std::string("pending");
        // With the lowercasing above, "In-Progress" turns into "in_progress", so the table needs
        // no entries with hyphens.
        std::replace(status.begin(), status.end(), '-', '_');
        PlanEntry::Status mapped = PlanEntry::Status::unknown;
        for (auto [word, value] : std::initializer_list<std::pair<std::string_view, PlanEntry::Status>>{
                 {"completed", PlanEntry::Status::completed},
                 {"complete", PlanEntry::Status::completed},
                 {"done", PlanEntry::Status::completed},
                 {"success", PlanEntry::Status::completed},
                 {"in_progress", PlanEntry::Status::inProgress},
                 {"inprogress", PlanEntry::Status::inProgress},
                 {"running", PlanEntry::Status::inProgress},
                 {"current", PlanEntry::Status::inProgress},
                 {"pending", PlanEntry::Status::pending},
                 {"todo", PlanEntry::Status::pending},
                 {"queued", PlanEntry::Status::pending},
                 {"not_started", PlanEntry::Status::pending}})
            if (status == word)
                mapped = value;
        const std::string* id = J::string(*object, "id");
        if (id == nullptr)
            id = J::string(*object, "stepId");
        std::optional<std::int64_t> priority;
        if (const auto* value = J::member(*object, "priority"))
            priority = J::integer(*value);
        out.push_back(PlanEntry{id ? *id : fallbackId, *content, mapped, priority});
    }
    return out;
}

// Recognises to-do and plan tools by name and returns their steps with an optional explanation. No
// result means the call isn't such a tool or carries no steps.
std::optional<std::pair<std::vector<PlanEntry>, std::optional<std::string>>>
MessageNormalizer::planItem(const std::optional<std::string>& name, const Object& args) {
    std::string key = name ? text::lowercased(*name) : std::string();
    std::erase_if(key, [](char c) { return c == '_' || c == '-'; });

    if (key == "todowrite" || key == "todoread" || key == "todo" || key == "todowriteupdate") {
        for (auto listKey : {"todos", "todo_list", "entries"}) {
            // The first of the keys that holds an array decides. If it yields no steps, the later
            // keys are not tried.
            if (const auto* list = J::array(args, listKey)) {
                auto entries = planEntries(*list);
                if (entries.empty())
                    return std::nullopt;
                return std::pair{std::move(entries), std::optional<std::string>()};
            }
        }
        return std::nullopt;
    }
    if ((key == "exitplanmode" || key == "plan" || key == "updateplan") && !args.empty()) {
        // "plan" may hold either a list or a text; the list is tried here and the text further
        // down.
        const Array* list = J::array(args, "entries");
        if (list == nullptr)
            list = J::array(args, "plan");
        if (list != nullptr) {
            auto entries = planEntries(*list);
            // A list without usable steps does not end the search: with "entries" empty and "plan"
            // a text, the text is used.
            if (!entries.empty()) {
                std::optional<std::string> explanation;
                if (const auto* text = J::string(args, "explanation"))
                    explanation = *text;
                return std::pair{std::move(entries), std::move(explanation)};
            }
        }
        if (const auto* plan = J::string(args, "plan"); plan && !trimmed(*plan).empty()) {
            std::vector<PlanEntry> entries;
            for (const auto& piece : text::split(*plan, text::isLineBreak)) {
                // The number is taken before the push, so ids run on without gaps: "read\nfix"
                // gives "line-0" and "line-1".
                const std::string id = "line-" + std::to_string(entries.size());
                entries.push_back(PlanEntry{id, trimmed(piece), PlanEntry::Status::pending, std::nullopt});
            }
            if (entries.empty())
                return std::nullopt;
            return std::pair{std::move(entries), std::optional<std::string>()};
        }
    }
    return std::nullopt;
}

} // namespace zentrova::kit
