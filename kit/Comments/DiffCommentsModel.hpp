#pragma once
// The state behind the view of one file's diff in which the user writes line comments: the indexed
// lines, the session's drafts as the draft store has them, the one-comment editor and the preview of
// the message that sends the selected comments. Lives on the main queue; every draft change goes
// through the store and is followed by a reload. Observers hear of a property only when its value
// really changed.

#include "kit/Comments/DiffCommentDraftStore.hpp"
#include "kit/Comments/DiffCommentFormatter.hpp"
#include "kit/Comments/DiffLineIndex.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::platform {
class MainQueue;
}

namespace zentrova::kit {

struct DiffCommentFile {
    std::string path;
    std::string displayName;
    std::string fileRevision;

    /// Without a display name the last path component stands for the file.
    static DiffCommentFile make(std::string path, std::optional<std::string> displayName,
                                std::string fileRevision);
    friend bool operator==(const DiffCommentFile&, const DiffCommentFile&) = default;
};

struct DiffCommentEditor {
    DiffCommentAnchor anchor;
    std::string hintLabel;
    /// Absent for a new comment.
    std::optional<std::string> commentID;

    bool isNew() const { return !commentID.has_value(); }
    friend bool operator==(const DiffCommentEditor&, const DiffCommentEditor&) = default;
};

struct DiffCommentsPreview {
    /// Every pending draft at the time of the preview, selected or not, in store order.
    std::vector<DiffCommentDraft> drafts;
    DiffCommentMessage message;

    std::int64_t selectedCount() const;
    const std::vector<std::string>& commentIDs() const { return message.commentIDs; }
    const std::string& text() const { return message.text; }
    friend bool operator==(const DiffCommentsPreview&, const DiffCommentsPreview&) = default;
};

class DiffCommentsModel {
public:
    static constexpr std::size_t pillTextLimit = 8;
    static inline const DiffCommentFormatter::Options messageOptions{50, 8, 600, 8000, true};

    enum class Property { drafts, editor, editorText, editorError };
    using Observer = std::function<void(Property)>;

    /// Indexes `diff` once and loads the store's drafts; `queue` is the main queue the model lives on.
    DiffCommentsModel(DiffCommentFile file, std::string_view diff,
                      std::shared_ptr<DiffCommentDraftStore> store, platform::MainQueue& queue);
    DiffCommentsModel(const DiffCommentsModel&) = delete;
    DiffCommentsModel& operator=(const DiffCommentsModel&) = delete;

    /// Called after each real change of a property; the id is what `removeObserver` takes.
    std::uint64_t addObserver(Observer observer);
    void removeObserver(std::uint64_t id);

    const DiffCommentFile& file() const { return file_; }
    const std::vector<DiffDisplayLine>& lines() const { return lines_; }
    const std::vector<DiffCommentDraft>& drafts() const;
    const std::optional<DiffCommentEditor>& editor() const;
    const std::string& editorText() const;
    /// Written by the user interface as the user types.
    void setEditorText(std::string text);
    const std::optional<std::string>& editorError() const;

    /// Unsent drafts, selected or not, in store order.
    std::vector<DiffCommentDraft> pendingDrafts() const;
    std::int64_t commentCount() const;
    std::int64_t selectedCount() const;

    void reload();
    /// The pending one-line drafts on the line's anchor and side.
    std::vector<DiffCommentDraft> pills(const DiffDisplayLine& line) const;
    bool isComposing(const DiffDisplayLine& line) const;
    /// The first non-empty line of `text`, cut to eight characters and "…".
    static std::string pillText(std::string_view text);
    static std::string hintLabel(DiffLineKind kind);

    void beginComment(const DiffDisplayLine& line);
    void beginEdit(const DiffCommentDraft& draft);
    void cancelEditor();
    /// False with no editor, or with blank text (the editor stays open with an error).
    bool saveEditor();
    void remove(const DiffCommentDraft& draft);
    /// False unless the editor is open on an existing comment.
    bool deleteEditingComment();
    void toggleSelection(const DiffCommentDraft& draft);
    DiffCommentsPreview makePreview(const std::set<std::string>& staleIDs) const;
    void markSent(const DiffCommentMessage& message);
    /// Removes the selected pending drafts; their ids in store order.
    std::vector<std::string> consumeSelected();

private:
    void setDrafts(std::vector<DiffCommentDraft> drafts);
    void setEditor(std::optional<DiffCommentEditor> editor);
    void setEditorTextValue(std::string text);
    void setEditorError(std::optional<std::string> error);
    void closeEditor();
    void announce(Property property);
    void assertOnQueue() const;

    DiffCommentFile file_;
    std::vector<DiffDisplayLine> lines_;
    std::shared_ptr<DiffCommentDraftStore> store_;
    platform::MainQueue& queue_;
    std::vector<DiffCommentDraft> drafts_;
    std::optional<DiffCommentEditor> editor_;
    std::string editorText_;
    std::optional<std::string> editorError_;
    std::vector<std::pair<std::uint64_t, Observer>> observers_;
    std::uint64_t nextObserver_ = 1;
};

} // namespace zentrova::kit
