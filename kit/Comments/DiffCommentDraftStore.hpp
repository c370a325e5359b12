#pragma once
// One session's diff-comment drafts, kept in the user defaults so they survive restarts until sent,
// deleted or cleared. Every session shares one document under "zentrova.diffComments.v1"; each
// operation reads it afresh and changes write it whole, under one lock for the whole process.

#include "kit/Comments/DiffCommentDraft.hpp"
#include "kit/Comments/DiffCommentSessionKey.hpp"
#include "platform/DefaultsStore.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

class DiffCommentDraftStore {
public:
    static constexpr std::string_view defaultsKey = "zentrova.diffComments.v1";
    /// Where a stored value that does not read as a document at all is kept before a write replaces it.
    static constexpr std::string_view unreadableKey = "zentrova.diffComments.v1.unreadable";
    static constexpr std::size_t maxDraftsPerSession = 100;

    /// `defaults` must outlive the store.
    DiffCommentDraftStore(DiffCommentSessionKey key, platform::DefaultsStore& defaults);
    DiffCommentDraftStore(DiffCommentScope scope, std::string sessionID, platform::DefaultsStore& defaults);
    DiffCommentDraftStore(const DiffCommentDraftStore&) = delete;
    DiffCommentDraftStore& operator=(const DiffCommentDraftStore&) = delete;

    /// A store for `key` over the process's standard user defaults.
    static std::shared_ptr<DiffCommentDraftStore> shared(DiffCommentSessionKey key);

    const DiffCommentSessionKey& key() const { return key_; }

    /// Oldest first.
    std::vector<DiffCommentDraft> drafts() const;
    /// Selected and not sent, in stored order.
    std::vector<DiffCommentDraft> pendingDrafts() const;
    std::int64_t pendingCount() const;
    std::int64_t count() const;
    bool contains(std::string_view id) const;

    /// False when a draft with the comment's id is already there.
    bool add(const DiffComment& comment, bool selected);
    /// The number appended (repeats and ids already there skipped), counted before pruning.
    std::int64_t add(const std::vector<DiffComment>& comments, bool selected);
    bool updateText(std::string_view text, std::string_view id);
    /// False for a sent draft and for no change.
    bool setSelected(bool selected, std::string_view id);
    /// Removes every draft with the id; the session's list stays, possibly empty.
    bool remove(std::string_view id);
    /// Removes the session's entry.
    void clear();
    /// Marks the unsent drafts among `commentIDs` sent with `localId`; the number marked.
    std::int64_t markSent(const std::vector<std::string>& commentIDs, std::string_view localId);

    /// At most 100 drafts: sent drafts go first, oldest first, then the oldest of the rest.
    static std::vector<DiffCommentDraft> pruned(std::vector<DiffCommentDraft> drafts);

private:
    DiffCommentSessionKey key_;
    platform::DefaultsStore& defaults_;
};

} // namespace zentrova::kit
