/*
 * Drives commenting on one file's diff, with drafts_ as the view's copy of what the store holds. A
 * change to a draft goes to the store first and comes back through setDrafts(store_->drafts()),
 * while editor changes stay in memory until saveEditor(). The private setters compare, store and
 * then announce one property at a time, so an observer can see a step at which only part of an
 * operation has happened. Calls that read or change drafts or editor must come on the main queue.
 */
#include "kit/Comments/DiffCommentsModel.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <chrono>

namespace zentrova::kit {

namespace text = platform::text;

// "src/a.cpp" gives "a.cpp", and a path without a slash is used whole. A display name that is
// present but empty is kept as it is.
DiffCommentFile DiffCommentFile::make(std::string path, std::optional<std::string> displayName,
                                      std::string fileRevision) {
    std::string name;
    if (displayName) {
        name = std::move(*displayName);
    } else {
        const auto slash = path.find_last_of('/');
        name = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    // The name must be worked out before this point, because `path` is moved from here.
    return DiffCommentFile{
        .path = std::move(path), .displayName = std::move(name), .fileRevision = std::move(fileRevision)};
}

std::int64_t DiffCommentsPreview::selectedCount() const {
    return std::count_if(drafts.begin(), drafts.end(),
                         [](const DiffCommentDraft& d) { return d.isSelected; });
}

// drafts_ is loaded through the member store_, as the parameter has been moved from by then; this
// relies on store_ being declared before drafts_. The store must not be null, and the queue is
// held by reference, so it must outlive the model.
DiffCommentsModel::DiffCommentsModel(DiffCommentFile file, std::string_view diff,
                                     std::shared_ptr<DiffCommentDraftStore> store, platform::MainQueue& queue)
    : file_(std::move(file))
    , lines_(DiffLineIndex::lines(diff))
    , store_(std::move(store))
    , queue_(queue)
    , drafts_(store_->drafts()) {}

void DiffCommentsModel::assertOnQueue() const {
    queue_.assertCurrent();
}

// Ids count up from 1 and are not reused, so a late removeObserver() with an old id cannot hit a
// newer observer.
std::uint64_t DiffCommentsModel::addObserver(Observer observer) {
    assertOnQueue();
    observers_.emplace_back(nextObserver_, std::move(observer));
    return nextObserver_++;
}

void DiffCommentsModel::removeObserver(std::uint64_t id) {
    assertOnQueue();
    std::erase_if(observers_, [&](const auto& entry) { return entry.first == id; });
}

// Because the round runs over a copy, an observer removed during it is still called once more, and
// one added during it first hears of the next change.
void DiffCommentsModel::announce(Property property) {
    // A copy, so an observer may add or remove observers while it is told.
    const auto observers = observers_;
    for (const auto& [id, observer] : observers)
        observer(property);
}

const std::vector<DiffCommentDraft>& DiffCommentsModel::drafts() const {
    assertOnQueue();
    return drafts_;
}
const std::optional<DiffCommentEditor>& DiffCommentsModel::editor() const {
    assertOnQueue();
    return editor_;
}
const std::string& DiffCommentsModel::editorText() const {
    assertOnQueue();
    return editorText_;
}
const std::optional<std::string>& DiffCommentsModel::editorError() const {
    assertOnQueue();
    return editorError_;
}

void DiffCommentsModel::setEditorText(std::string value) {
    assertOnQueue();
    setEditorTextValue(std::move(value));
}

// The value is in place before the announcement, so an observer that reads drafts() back gets the
// new list. References into the old list are dead from here on.
void DiffCommentsModel::setDrafts(std::vector<DiffCommentDraft> value) {
    if (value == drafts_)
        return;
    drafts_ = std::move(value);
    announce(Property::drafts);
}
void DiffCommentsModel::setEditor(std::optional<DiffCommentEditor> value) {
    if (value == editor_)
        return;
    editor_ = std::move(value);
    announce(Property::editor);
}
void DiffCommentsModel::setEditorTextValue(std::string value) {
    if (value == editorText_)
        return;
    editorText_ = std::move(value);
    announce(Property::editorText);
}
void DiffCommentsModel::setEditorError(std::optional<std::string> value) {
    if (value == editorError_)
        return;
    editorError_ = std::move(value);
    announce(Property::editorError);
}

// The editor goes first: observers told of its closing can still read the old text and error,
// which are cleared right after.
void DiffCommentsModel::closeEditor() {
    setEditor(std::nullopt);
    setEditorTextValue({});
    setEditorError(std::nullopt);
}

// Returns copies, so callers may move from the result or keep it across a change of drafts_.
std::vector<DiffCommentDraft> DiffCommentsModel::pendingDrafts() const {
    assertOnQueue();
    std::vector<DiffCommentDraft> out;
    for (const auto& draft : drafts_)
        if (!draft.isSent())
            out.push_back(draft);
    return out;
}

std::int64_t DiffCommentsModel::commentCount() const {
    return static_cast<std::int64_t>(pendingDrafts().size());
}

std::int64_t DiffCommentsModel::selectedCount() const {
    const auto pending = pendingDrafts();
    return std::count_if(pending.begin(), pending.end(),
                         [](const DiffCommentDraft& d) { return d.isSelected; });
}

void DiffCommentsModel::reload() {
    assertOnQueue();
    setDrafts(store_->drafts());
}

std::vector<DiffCommentDraft> DiffCommentsModel::pills(const DiffDisplayLine& line) const {
    std::vector<DiffCommentDraft> out;
    if (!line.anchor)
        return out;
    // The loop keeps the returned vector alive, and its elements are copies, so moving one out
    // leaves drafts_ intact.
    for (auto& draft : pendingDrafts()) {
        const auto& c = draft.comment;
        if (c.side == line.anchor->side && c.lineRange.start() == line.anchor->line &&
            c.lineRange.end() == line.anchor->line)
            out.push_back(std::move(draft));
    }
    return out;
}

bool DiffCommentsModel::isComposing(const DiffDisplayLine& line) const {
    assertOnQueue();
    return editor_ && line.anchor && editor_->anchor == *line.anchor;
}

std::string DiffCommentsModel::pillText(std::string_view value) {
    const auto pieces = text::split(value, text::isLineBreak);
    const std::string first = pieces.empty() ? std::string(value) : pieces.front();
    // Exactly eight characters stay whole; nine, as in "abcdefghi", become "abcdefgh" plus the
    // ellipsis, which comes on top of the limit.
    if (text::characterCount(first) > pillTextLimit)
        return text::prefixCharacters(first, pillTextLimit) + std::string(text::ellipsis);
    return first;
}

std::string DiffCommentsModel::hintLabel(DiffLineKind kind) {
    switch (kind) {
    case DiffLineKind::context:
        return KitResources::tr("上下文行");
    case DiffLineKind::deletion:
        return KitResources::tr("删除行");
    case DiffLineKind::addition:
        return KitResources::tr("新增行");
    // Lines from DiffLineIndex that carry an anchor are additions, deletions or context, so
    // neither beginComment() nor beginEdit() reaches this label with them.
    default:
        return KitResources::tr("改动行");
    }
}

// Replaces an editor that is already open and drops its unsaved text. A line without an anchor
// leaves the state untouched.
void DiffCommentsModel::beginComment(const DiffDisplayLine& line) {
    assertOnQueue();
    if (!line.anchor)
        return;
    setEditor(DiffCommentEditor{
        .anchor = *line.anchor, .hintLabel = hintLabel(line.kind), .commentID = std::nullopt});
    setEditorTextValue({});
    setEditorError(std::nullopt);
}

void DiffCommentsModel::beginEdit(const DiffCommentDraft& draft) {
    assertOnQueue();
    const DiffCommentAnchor anchor(draft.comment.side, draft.comment.lineRange.start());
    const auto line = std::find_if(lines_.begin(), lines_.end(),
                                   [&](const DiffDisplayLine& l) { return l.anchor == anchor; });
    // The draft's line may not be in this diff; the side then decides the label, old as a deletion
    // and new as an addition.
    const DiffLineKind kind = line != lines_.end()           ? line->kind
                              : anchor.side == DiffSide::old ? DiffLineKind::deletion
                                                             : DiffLineKind::addition;
    setEditor(
        DiffCommentEditor{.anchor = anchor, .hintLabel = hintLabel(kind), .commentID = draft.comment.id});
    setEditorTextValue(draft.comment.text);
    setEditorError(std::nullopt);
}

void DiffCommentsModel::cancelEditor() {
    assertOnQueue();
    closeEditor();
}

// Stores the trimmed text, either onto the existing comment or as a new one-line comment. Drafts
// are refreshed before the editor closes, so whoever is told of the closing already finds the
// saved comment.
bool DiffCommentsModel::saveEditor() {
    assertOnQueue();
    if (!editor_)
        return false;
    std::string trimmed = text::trim(editorText_, text::isSpaceOrNewline);
    if (trimmed.empty()) {
        setEditorError(KitResources::tr("请先写评论"));
        return false;
    }
    // An edit hands over just the text and the id; the excerpt, revision and time are captured
    // only for a new comment.
    if (editor_->commentID) {
        store_->updateText(trimmed, *editor_->commentID);
    } else {
        const auto& anchor = editor_->anchor;
        const auto line = std::find_if(lines_.begin(), lines_.end(),
                                       [&](const DiffDisplayLine& l) { return l.anchor == anchor; });
        // An anchor that matches no line still saves, with an empty excerpt.
        const std::string content = line != lines_.end() ? line->content : std::string();
        const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        store_->add(DiffComment::make(file_.path, anchor.side, anchor.line, anchor.line, std::move(trimmed),
                                      {content}, file_.fileRevision, platform::SecureRandom::upperCaseUUID(),
                                      static_cast<std::int64_t>(nowMs)),
                    true);
    }
    setDrafts(store_->drafts());
    closeEditor();
    return true;
}

// `draft` may be an element of drafts(), so its id is read before setDrafts() replaces that
// vector.
void DiffCommentsModel::remove(const DiffCommentDraft& draft) {
    assertOnQueue();
    store_->remove(draft.comment.id);
    if (editor_ && editor_->commentID == draft.comment.id)
        closeEditor();
    setDrafts(store_->drafts());
}

bool DiffCommentsModel::deleteEditingComment() {
    assertOnQueue();
    if (!editor_ || !editor_->commentID)
        return false;
    // The store call must precede closeEditor(), which resets the editor that holds this id.
    store_->remove(*editor_->commentID);
    closeEditor();
    setDrafts(store_->drafts());
    return true;
}

// The new state is the opposite of the passed copy, not of the store's: passing the same selected
// copy twice deselects both times.
void DiffCommentsModel::toggleSelection(const DiffCommentDraft& draft) {
    assertOnQueue();
    store_->setSelected(!draft.isSelected, draft.comment.id);
    setDrafts(store_->drafts());
}

// Changes nothing: the preview lists all pending drafts, but the message is built from the
// selected ones alone.
DiffCommentsPreview DiffCommentsModel::makePreview(const std::set<std::string>& staleIDs) const {
    DiffCommentsPreview preview;
    preview.drafts = pendingDrafts();
    std::vector<DiffComment> selected;
    for (const auto& draft : preview.drafts)
        if (draft.isSelected)
            selected.push_back(draft.comment);
    preview.message = DiffCommentFormatter::message(selected, staleIDs, messageOptions);
    return preview;
}

// Goes by the ids in the message, so a selection changed after the preview does not alter what is
// marked.
void DiffCommentsModel::markSent(const DiffCommentMessage& message) {
    assertOnQueue();
    store_->markSent(message.commentIDs, message.localId);
    setDrafts(store_->drafts());
}

// The ids are collected before the first removal, and the single refresh at the end means at most
// one drafts announcement for the whole batch.
std::vector<std::string> DiffCommentsModel::consumeSelected() {
    assertOnQueue();
    std::vector<std::string> ids;
    for (const auto& draft : pendingDrafts())
        if (draft.isSelected)
            ids.push_back(draft.comment.id);
    for (const auto& id : ids)
        store_->remove(id);
    setDrafts(store_->drafts());
    return ids;
}

} // namespace zentrova::kit
