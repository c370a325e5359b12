// The files a tool call changed, from whatever shape the agent used to describe the change:
// search-and-replace arguments, batches of them, whole new contents, notebook cells, apply-patch
// envelopes, unified diffs and per-file change maps. Patch and diff texts may end their lines with
// CR LF; the CR is not part of a line.

#include "kit/Messages/EditDiffBuilder.hpp"
#include "kit/Messages/MessageJSONValue.hpp"
#include "kit/Messages/MessageNormalizer.hpp"
#include "platform/text/Text.hpp"
#include "platform/text/TextLines.hpp"

#include <initializer_list>
#include <map>

namespace zentrova::kit {

namespace {

namespace text = platform::text;
using Object = MessageNormalizer::Object;
using J = MessageJSONValue;

// The first entry opens a patch envelope; the other three are file headers that may start a patch
// without one. They are matched as prefixes at position 0, so a patch text with anything ahead of
// the marker, even a space, is not taken as an envelope.
constexpr std::string_view patchMarkers[] = {"*** Begin Patch",
                                             "*** Update File:", "*** Add File:", "*** Delete File:"};

bool beginsWithPatchMarker(std::string_view value) {
    for (auto marker : patchMarkers)
        if (value.starts_with(marker))
            return true;
    return false;
}

// Counts the lines that begin with `mark`, leaving out file header lines that begin with `header`.
// An absent text counts as zero, so callers can pass an optional diff as it is.
std::int64_t markedLines(const std::optional<std::string>& value, std::string_view mark,
                         std::string_view header) {
    if (!value)
        return 0;
    std::int64_t count = 0;
    for (auto line : text::lines(*value))
        if (line.starts_with(mark) && !line.starts_with(header))
            ++count;
    return count;
}

// Puts '\n' between lines and none after the last; an empty list gives an empty string.
std::string joined(const std::vector<std::string_view>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out.push_back('\n');
        out.append(lines[i]);
    }
    return out;
}

// Builds an edit whose counts come from its own diff text. Both counts must be taken before the
// diff is moved into the edit.
FileEdit editOf(std::string path, std::string diff) {
    FileEdit edit;
    edit.path = std::move(path);
    edit.added = MessageNormalizer::addedLines(diff);
    edit.removed = MessageNormalizer::removedLines(diff);
    edit.diff = std::move(diff);
    return edit;
}

/// The change map under "changes", else under "fileChanges"; nothing when the one found is empty.
const Object* changeMap(const Object& args) {
    const Object* map = J::object(args, "changes");
    if (map == nullptr)
        map = J::object(args, "fileChanges");
    return map != nullptr && !map->empty() ? map : nullptr;
}

} // namespace

// Copies the arguments and adds the canonical names that canonicalEdits and shapeEdits read. The
// aliases stay in the copy, and only top-level members are handled, not the objects inside an
// "edits" array. "newText" is an alias of two names: {"newText": "a"} gains both new_string and
// content, and canonicalEdits then uses new_string because it looks there first.
MessageNormalizer::Object MessageNormalizer::normalizedEditArgs(const Object& args) {
    Object out = args;
    auto fill = [&](std::string_view canonical, std::initializer_list<std::string_view> aliases) {
        // A canonical name the agent sent itself is kept whatever its value; an alias never
        // replaces it.
        if (out.contains(canonical))
            return;
        // List order is the priority: the first alias present wins. Lookup goes to `args` rather
        // than `out`, so a name filled by an earlier call cannot serve as the source for a later
        // one.
        for (auto alias : aliases) {
            if (const auto* value = J::member(args, alias)) {
                out.emplace(std::string(canonical), *value);
                return;
            }
        }
    };
    fill("old_string", {"oldString", "old_text", "oldText", "original", "before", "previous"});
    fill("new_string",
         {"newString", "new_text", "newText", "new_content", "newContent", "after", "replacement"});
    fill("content", {"newText", "newString", "new_content", "newContent", "text"});
    return out;
}

// Finds the patch or diff text among the arguments. The five dedicated keys are trusted by name
// and need only be non-empty, while "input" is a general name and counts only when its text begins
// with a patch marker. Nothing found means the change is described in some other shape.
std::optional<std::string> MessageNormalizer::editDiffText(const Object& args) {
    for (auto key : {"diff", "unified_diff", "unifiedDiff", "patch", "patchText"})
        if (const auto* value = J::string(args, key); value && !value->empty())
            return *value;
    if (const auto* value = J::string(args, "input"); value && beginsWithPatchMarker(*value))
        return *value;
    // "input" may also be an object that wraps the patch one level down; the same marker test
    // applies there.
    if (const auto* input = J::object(args, "input")) {
        for (auto key : {"input", "patch"})
            if (const auto* value = J::string(*input, key); value && beginsWithPatchMarker(*value))
                return *value;
    }
    return std::nullopt;
}

std::int64_t MessageNormalizer::addedLines(const std::optional<std::string>& value) {
    return markedLines(value, "+", "+++");
}

std::int64_t MessageNormalizer::removedLines(const std::optional<std::string>& value) {
    return markedLines(value, "-", "---");
}

// Splits an apply-patch envelope into one edit per file header. "*** Update File: a.cpp", "@@",
// "-x", "+y", "*** End Patch" gives one edit for a.cpp with the diff "-x\n+y", one line added and
// one removed. Text without a leading marker gives an empty list, which canonicalEdits takes as
// the sign to try other formats.
std::vector<FileEdit> MessageNormalizer::applyPatchEdits(std::string_view patch) {
    std::vector<FileEdit> edits;
    if (!beginsWithPatchMarker(patch))
        return edits;
    std::optional<std::string> path;
    std::vector<std::string_view> body;
    // Closes the file being collected. Lines gathered under an empty path are dropped, while a
    // header with no body, as a deletion may have, still yields an edit with zero counts. The path
    // itself is kept, so the caller must replace or reset it.
    auto finish = [&] {
        if (path && !path->empty())
            edits.push_back(editOf(*path, joined(body)));
        body.clear();
    };
    for (auto line : text::lines(patch)) {
        bool header = false;
        for (std::string_view marker : {"*** Update File:", "*** Add File:", "*** Delete File:"}) {
            if (line.starts_with(marker)) {
                // The previous file is closed before `path` changes; otherwise its lines would be
                // listed under the new name.
                finish();
                path = text::trim(line.substr(marker.size()), text::isSpaceOrTab);
                header = true;
                break;
            }
        }
        if (header)
            continue;
        if (line.starts_with("*** End Patch")) {
            finish();
            // Without this reset the finish() after the loop would add the last file a second time
            // with an empty body. That last call is there for patches that stop without an end
            // marker.
            path.reset();
        } else if (line.starts_with("*** ") || line.starts_with("@@")) {
            continue;
        } else if (path) {
            // Context lines are kept along with the + and - lines. Lines ahead of the first file
            // header have no path and are dropped.
            body.push_back(line);
        }
    }
    finish();
    return edits;
}

// Groups the + and - lines of a unified diff by the file named in the "+++ " line before them;
// hunk headers and context are left out. `bodies` is sorted by name, so `order` keeps the files as
// they first appeared.
std::vector<FileEdit> MessageNormalizer::unifiedDiffEdits(std::string_view diff) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::string_view>, std::less<>> bodies;
    std::optional<std::string> current;
    for (auto line : text::lines(diff)) {
        // A deleted file's new side is /dev/null: its lines belong to no file shown, not to the one
        // before it.
        if (line == "+++ /dev/null") {
            current.reset();
            continue;
        }
        if (line.starts_with("+++ ")) {
            std::string name = text::trim(line.substr(4), text::isSpaceOrTab);
            if (!name.empty()) {
                // The new side carries a "b/" prefix in git diffs: "+++ b/src/a.c" becomes
                // "src/a.c".
                if (name.starts_with("b/"))
                    name.erase(0, 2);
                // A file that appears twice is listed once, and its later lines join the body it
                // already has.
                if (bodies.emplace(name, std::vector<std::string_view>()).second)
                    order.push_back(name);
                current = std::move(name);
                continue;
            }
        }
        // The "--- " line of the next file arrives while `current` still names the previous one;
        // the header tests keep it out of that file's body.
        if (current && (line.starts_with("+") || line.starts_with("-")) && !line.starts_with("+++") &&
            !line.starts_with("---"))
            bodies[*current].push_back(line);
    }
    std::vector<FileEdit> edits;
    // With no named file, the whole text becomes a single edit under the placeholder path "diff",
    // context included.
    if (order.empty()) {
        edits.push_back(editOf("diff", std::string(diff)));
        return edits;
    }
    for (const auto& name : order) {
        const auto& lines = bodies[name];
        FileEdit edit;
        edit.path = name;
        // Only + and - lines were put into the bodies, so whatever is not an addition is a
        // removal.
        for (auto line : lines)
            (line.starts_with("+") ? edit.added : edit.removed) += 1;
        edit.diff = joined(lines);
        edits.push_back(std::move(edit));
    }
    return edits;
}

// Tries the descriptions in a fixed order: patch text, change map, the notebook and batch shapes
// chosen by `name`, then new_string, then content. Expects arguments that went through
// normalizedEditArgs. An empty list tells resolvedFileEdits to try its next source.
std::vector<FileEdit> MessageNormalizer::canonicalEdits(std::string_view name, const Object& args) {
    if (auto patch = editDiffText(args)) {
        auto edits = applyPatchEdits(*patch);
        if (!edits.empty())
            return edits;
        // A path given beside the text names the file, so the diff is kept whole and not split by
        // its own headers.
        if (auto path = explicitPath(args))
            return {FileEdit{*path, addedLines(patch), removedLines(patch), *patch}};
        return unifiedDiffEdits(*patch);
    }
    if (const auto* map = changeMap(args)) {
        std::vector<FileEdit> edits;
        for (const auto& [key, value] : *map) {
            const auto* change = value.objectValue();
            const auto* diff = change ? J::string(*change, "diff") : nullptr;
            // A file without a diff string is still listed, with zero counts and no diff, so the
            // row shows that it changed.
            if (diff != nullptr)
                edits.push_back(FileEdit{key, addedLines(*diff), removedLines(*diff), *diff});
            else
                edits.push_back(FileEdit{key, 0, 0, std::nullopt});
        }
        return edits;
    }
    if (name == "NotebookEdit") {
        // An empty or absent source falls through to the general new_string and content branches
        // below.
        if (const auto* source = J::string(args, "new_source"); source && !source->empty()) {
            std::string diff = EditDiffBuilder::fullNewFile(*source);
            std::string path;
            if (const auto* notebook = J::string(args, "notebook_path"))
                path = *notebook;
            else
                path = firstPath(args).value_or("notebook");
            const auto added = addedLines(diff);
            return {FileEdit{std::move(path), added, 0, std::move(diff)}};
        }
    }
    if (name == "MultiEdit") {
        if (args.empty())
            return {};
        if (const auto* list = J::array(args, "edits")) {
            std::vector<EditDiffBuilder::EditPair> pairs;
            // Elements that lack either string are skipped. One edit is returned even when no pair
            // is left, since the batch is shown as a single change.
            for (const auto& element : *list) {
                const auto* object = element.objectValue();
                if (object == nullptr || object->empty())
                    continue;
                const auto* oldText = J::string(*object, "old_string");
                const auto* newText = J::string(*object, "new_string");
                if (oldText && newText)
                    pairs.push_back({*oldText, *newText});
            }
            return {editOf(firstPath(args).value_or("multiple-files"), EditDiffBuilder::diff(pairs))};
        }
    }
    if (args.empty())
        return {};
    auto pathOr = [&] { return firstPath(args).value_or(name == "Write" ? "new-file" : "edit"); };
    if (const auto* newText = J::string(args, "new_string")) {
        const auto* oldValue = J::string(args, "old_string");
        const std::string oldText = oldValue ? *oldValue : std::string();
        // A missing old text and an empty one are treated alike: the new text is shown as a wholly
        // new file.
        std::string diff = oldText.empty() ? EditDiffBuilder::fullNewFile(*newText)
                                           : EditDiffBuilder::diff(oldText, *newText);
        return {editOf(pathOr(), std::move(diff))};
    }
    if (const auto* content = J::string(args, "content")) {
        std::string diff = EditDiffBuilder::fullNewFile(*content);
        const auto added = addedLines(diff);
        return {FileEdit{pathOr(), added, 0, std::move(diff)}};
    }
    return {};
}

// Recognizes an edit by its arguments alone, for tools whose name says nothing. A path is
// required, because a member such as "content" by itself is too common to mean a file change.
std::vector<FileEdit> MessageNormalizer::shapeEdits(const Object& args) {
    if (!firstPath(args))
        return {};
    const bool editShaped = editDiffText(args) || args.contains("old_string") ||
                            args.contains("new_string") || args.contains("content") ||
                            J::object(args, "changes") || J::object(args, "fileChanges") ||
                            J::array(args, "edits");
    return editShaped ? canonicalEdits("Edit", args) : std::vector<FileEdit>{};
}

std::vector<FileEdit>
MessageNormalizer::summaryFileEdits(const std::optional<ToolCallSummaryProjection>& summary) {
    if (!summary || summary->kind != ToolCallSummaryProjection::Kind::edit || summary->files.empty())
        return {};
    // The summary holds totals for the whole call. They can be credited to a file only when it is
    // the sole one; with several files each gets zero instead of a guessed share.
    if (summary->files.size() == 1)
        return {FileEdit{summary->files.front(), summary->additions.value_or(0),
                         summary->deletions.value_or(0), std::nullopt}};
    std::vector<FileEdit> edits;
    for (const auto& file : summary->files)
        edits.push_back(FileEdit{file, 0, 0, std::nullopt});
    return edits;
}

// Goes from the most detailed source to the least: the tool's known name, the shape of its
// arguments, then the call's summary. Each later source is used only when the earlier ones gave no
// edit, so a known tool with unreadable arguments still reaches the other two.
std::vector<FileEdit>
MessageNormalizer::resolvedFileEdits(std::string_view name, const Object& args,
                                     const std::optional<ToolCallSummaryProjection>& summary) {
    const Object normalized = normalizedEditArgs(args);
    std::vector<FileEdit> edits;
    if (auto canonical = canonicalEditName(name))
        edits = canonicalEdits(*canonical, normalized);
    if (edits.empty())
        edits = shapeEdits(normalized);
    if (edits.empty())
        edits = summaryFileEdits(summary);
    return edits;
}

} // namespace zentrova::kit
