/*
 * Keeps per-session draft lists in one JSON document of the user defaults and holds no list in
 * memory between calls. A read takes the process lock, loads the document and hands back a copy. A
 * change goes through changeDraftList, where a callback edits the session's list under the same
 * lock and its ListChange result decides whether and how the document is saved. Those callbacks
 * must not call back into a store, since the lock is not recursive.
 */
#include "kit/Comments/DiffCommentDraftStore.hpp"

#include "kit/Prefs/StandardDefaults.hpp"
#include "platform/Json.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace zentrova::kit {

namespace {

/// One lock for every store of the process, held for each whole read-change-write of the document.
std::mutex& draftDocumentLock() {
    static std::mutex lock;
    return lock;
}

using DraftList = std::vector<DiffCommentDraft>;

struct DraftDocument {
    // Keyed by DiffCommentSessionKey::storageKey(). A key with an empty list differs from a
    // missing key: remove can leave the first, clear leaves the second.
    std::map<std::string, DraftList> sessions;
    /// The stored bytes when they did not read as a document at all; kept aside by the next write.
    std::optional<platform::DefaultsValue::Data> unreadable;
};

/// The first draft per id with a non-empty id and path, pruned.
DraftList sanitizedDrafts(const DraftList& drafts) {
    DraftList kept;
    std::set<std::string, std::less<>> seen;
    for (const auto& draft : drafts) {
        // The id is recorded only after both empty checks pass, so a draft without a path does not
        // block a later draft that has the same id and a path.
        if (draft.comment.id.empty() || draft.comment.path.empty() || !seen.insert(draft.comment.id).second)
            continue;
        kept.push_back(draft);
    }
    return DiffCommentDraftStore::pruned(std::move(kept));
}

/// Reads draft by draft: a draft that does not decode costs only itself, a session whose list is not
/// an array only that session. Bytes that are not a JSON document with a "sessions" object are kept
/// aside for the next write instead of being overwritten.
DraftDocument loadDraftDocument(const platform::DefaultsStore& defaults) {
    DraftDocument document;
    const auto data = defaults.dataValue(DiffCommentDraftStore::defaultsKey);
    if (!data)
        return document;
    const auto parsed =
        platform::json::tryParse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    const platform::Json* sessions = nullptr;
    if (parsed && parsed->is_object())
        if (auto found = parsed->find("sessions"); found != parsed->end() && found->is_object())
            sessions = &*found;
    if (sessions == nullptr) {
        document.unreadable = *data;
        return document;
    }
    for (const auto& [storageKey, list] : sessions->items()) {
        if (!list.is_array())
            continue;
        // Lists are pruned on reading too. Whatever is dropped here leaves the store with the next
        // save, which writes only the loaded lists.
        document.sessions[storageKey] = sanitizedDrafts(platform::json::decodeTolerantList<DiffCommentDraft>(
            list, [](const platform::Json& element) { return DiffCommentDraft::decode(element); }));
    }
    return document;
}

void saveDraftDocument(platform::DefaultsStore& defaults, const DraftDocument& document) {
    std::string text;
    // The whole text is built before anything is set, so an exception while encoding leaves both
    // stored values as they were.
    try {
        platform::Json sessions = platform::Json::object();
        for (const auto& [storageKey, drafts] : document.sessions) {
            platform::Json list = platform::Json::array();
            for (const auto& draft : drafts)
                list.push_back(draft.encode());
            sessions[storageKey] = std::move(list);
        }
        text = platform::json::writeCompact(platform::Json{{"v", 1}, {"sessions", std::move(sessions)}});
    } catch (const std::exception&) {
        return;
    }
    // The copy is set before the main key is replaced. It has one fixed key, so a later unreadable
    // value replaces an earlier copy.
    if (document.unreadable)
        defaults.set(DiffCommentDraftStore::unreadableKey, platform::DefaultsValue(*document.unreadable));
    defaults.set(DiffCommentDraftStore::defaultsKey,
                 platform::DefaultsValue(platform::DefaultsValue::Data(text.begin(), text.end())));
}

// What a callback asks for: no save, a save with the list pruned or as it is, or a save without
// the session's entry.
enum class ListChange { none, write, writeUnpruned, removeKey };

/// The frame of every change: lock, read, change the session's list, write the whole document when
/// something changed.
template <typename Change>
void changeDraftList(platform::DefaultsStore& defaults, const std::string& storageKey, Change&& change) {
    // Held until the save is done; otherwise two threads could load the same document and the
    // later save would lose the earlier change.
    const std::lock_guard lock(draftDocumentLock());
    DraftDocument document = loadDraftDocument(defaults);
    const auto found = document.sessions.find(storageKey);
    DraftList list = found == document.sessions.end() ? DraftList{} : found->second;
    // The callback edits a copy and is told whether the session had an entry, which an empty list
    // alone cannot show.
    switch (change(list, found != document.sessions.end())) {
    case ListChange::none:
        return;
    case ListChange::write:
        document.sessions[storageKey] = DiffCommentDraftStore::pruned(std::move(list));
        break;
    case ListChange::writeUnpruned:
        document.sessions[storageKey] = std::move(list);
        break;
    case ListChange::removeKey:
        document.sessions.erase(storageKey);
        break;
    }
    saveDraftDocument(defaults, document);
}

DraftList::iterator firstWithID(DraftList& list, std::string_view id) {
    return std::find_if(list.begin(), list.end(),
                        [&](const DiffCommentDraft& d) { return d.comment.id == id; });
}

} // namespace

DiffCommentDraftStore::DiffCommentDraftStore(DiffCommentSessionKey key, platform::DefaultsStore& defaults)
    : key_(std::move(key))
    , defaults_(defaults) {}

DiffCommentDraftStore::DiffCommentDraftStore(DiffCommentScope scope, std::string sessionID,
                                             platform::DefaultsStore& defaults)
    : DiffCommentDraftStore(DiffCommentSessionKey{std::move(scope), std::move(sessionID)}, defaults) {}

// Each call makes a new object. Two of them for one key still agree, because the drafts live in
// the defaults and not in the object.
std::shared_ptr<DiffCommentDraftStore> DiffCommentDraftStore::shared(DiffCommentSessionKey key) {
    return std::make_shared<DiffCommentDraftStore>(std::move(key), StandardDefaults::store());
}

std::vector<DiffCommentDraft> DiffCommentDraftStore::drafts() const {
    const std::lock_guard lock(draftDocumentLock());
    auto document = loadDraftDocument(defaults_);
    const auto found = document.sessions.find(key_.storageKey());
    return found == document.sessions.end() ? DraftList{} : std::move(found->second);
}

// Works on the copy that drafts() returns after releasing the lock, so moving elements out leaves
// the stored list untouched.
std::vector<DiffCommentDraft> DiffCommentDraftStore::pendingDrafts() const {
    DraftList out;
    for (auto& draft : drafts())
        if (draft.isSelected && !draft.isSent())
            out.push_back(std::move(draft));
    return out;
}

std::int64_t DiffCommentDraftStore::pendingCount() const {
    return static_cast<std::int64_t>(pendingDrafts().size());
}

std::int64_t DiffCommentDraftStore::count() const {
    return static_cast<std::int64_t>(drafts().size());
}

bool DiffCommentDraftStore::contains(std::string_view id) const {
    auto list = drafts();
    return firstWithID(list, id) != list.end();
}

bool DiffCommentDraftStore::add(const DiffComment& comment, bool selected) {
    bool added = false;
    changeDraftList(defaults_, key_.storageKey(), [&](DraftList& list, bool) {
        if (firstWithID(list, comment.id) != list.end())
            return ListChange::none;
        // Appending keeps the list oldest first, which pruning relies on. With 100 drafts stored,
        // the new one makes 101 and the first sent draft goes, or the very first draft if none is
        // sent.
        list.push_back(
            DiffCommentDraft{.comment = comment, .isSelected = selected, .sentLocalId = std::nullopt});
        added = true;
        return ListChange::write;
    });
    return added;
}

std::int64_t DiffCommentDraftStore::add(const std::vector<DiffComment>& comments, bool selected) {
    std::int64_t appended = 0;
    changeDraftList(defaults_, key_.storageKey(), [&](DraftList& list, bool) {
        // Starts with the stored ids and grows with each comment taken. With a stored and a, b, b
        // given, only the first b is appended and the result is 1.
        std::set<std::string, std::less<>> ids;
        for (const auto& draft : list)
            ids.insert(draft.comment.id);
        for (const auto& comment : comments)
            if (ids.insert(comment.id).second) {
                list.push_back(DiffCommentDraft{
                    .comment = comment, .isSelected = selected, .sentLocalId = std::nullopt});
                ++appended;
            }
        return appended == 0 ? ListChange::none : ListChange::write;
    });
    return appended;
}

bool DiffCommentDraftStore::updateText(std::string_view text, std::string_view id) {
    bool changed = false;
    changeDraftList(defaults_, key_.storageKey(), [&](DraftList& list, bool) {
        auto draft = firstWithID(list, id);
        // The same text counts as no change and causes no write. Whether the draft was sent is not
        // looked at, so a sent draft's text can change as well.
        if (draft == list.end() || draft->comment.text == text)
            return ListChange::none;
        draft->comment.text = std::string(text);
        changed = true;
        return ListChange::write;
    });
    return changed;
}

bool DiffCommentDraftStore::setSelected(bool selected, std::string_view id) {
    bool changed = false;
    changeDraftList(defaults_, key_.storageKey(), [&](DraftList& list, bool) {
        auto draft = firstWithID(list, id);
        if (draft == list.end() || draft->isSent() || draft->isSelected == selected)
            return ListChange::none;
        draft->isSelected = selected;
        changed = true;
        return ListChange::write;
    });
    return changed;
}

bool DiffCommentDraftStore::remove(std::string_view id) {
    bool removed = false;
    changeDraftList(defaults_, key_.storageKey(), [&](DraftList& list, bool) {
        const auto before = list.size();
        std::erase_if(list, [&](const DiffCommentDraft& d) { return d.comment.id == id; });
        removed = list.size() != before;
        return removed ? ListChange::write : ListChange::none;
    });
    return removed;
}

void DiffCommentDraftStore::clear() {
    changeDraftList(defaults_, key_.storageKey(), [](DraftList&, bool present) {
        return present ? ListChange::removeKey : ListChange::none;
    });
}

std::int64_t DiffCommentDraftStore::markSent(const std::vector<std::string>& commentIDs,
                                             std::string_view localId) {
    if (commentIDs.empty())
        return 0;
    const std::set<std::string, std::less<>> ids(commentIDs.begin(), commentIDs.end());
    std::int64_t marked = 0;
    changeDraftList(defaults_, key_.storageKey(), [&](DraftList& list, bool) {
        // Drafts already sent keep their first localId and are not counted, so repeating a call
        // returns 0 and writes nothing. The selection flag stays as it was.
        for (auto& draft : list)
            if (!draft.isSent() && ids.contains(draft.comment.id)) {
                draft.sentLocalId = std::string(localId);
                ++marked;
            }
        // Marking adds no drafts, so the list is no longer than when it was loaded and needs no
        // pruning.
        return marked == 0 ? ListChange::none : ListChange::writeUnpruned;
    });
    return marked;
}

std::vector<DiffCommentDraft> DiffCommentDraftStore::pruned(std::vector<DiffCommentDraft> drafts) {
    // Expects the list oldest first. With 103 drafts of which 2 are sent, this loop removes both,
    // finds no sent draft at 101 and stops; the step below then drops the single oldest draft
    // left.
    while (drafts.size() > maxDraftsPerSession) {
        auto sent =
            std::find_if(drafts.begin(), drafts.end(), [](const DiffCommentDraft& d) { return d.isSent(); });
        if (sent == drafts.end())
            break;
        drafts.erase(sent);
    }
    if (drafts.size() > maxDraftsPerSession)
        drafts.erase(drafts.begin(), drafts.end() - static_cast<std::ptrdiff_t>(maxDraftsPerSession));
    return drafts;
}

} // namespace zentrova::kit
