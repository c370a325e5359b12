#pragma once
// The user's quick phrases, at most twelve, kept as one JSON document under "zentrova.quickPhrases.v1"
// in the device's user defaults. Seeds five built-in phrases on first use, keeps the list clean
// (trimmed texts, unique ids, lower-case agent ids) and rewrites the stored value after every change.
// Safe to use from any thread; every operation holds one lock, never re-entered.

#include "kit/Models/SyncAgent.hpp"
#include "kit/Prefs/QuickPhrasesDocument.hpp"
#include "platform/DefaultsStore.hpp"

#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

class QuickPhrasesStore {
public:
    static constexpr std::string_view defaultsKey = "zentrova.quickPhrases.v1";
    static constexpr std::size_t maxPhrases = 12;

    /// Loads the stored list; `defaults` must outlive the store.
    explicit QuickPhrasesStore(platform::DefaultsStore& defaults);
    QuickPhrasesStore(const QuickPhrasesStore&) = delete;
    QuickPhrasesStore& operator=(const QuickPhrasesStore&) = delete;

    /// The store over the process's standard user defaults, made on first use.
    static QuickPhrasesStore& shared();

    /// The five built-in phrases, for every agent, their texts localised now.
    static std::vector<QuickPhrase> builtInPhrases();

    std::vector<QuickPhrase> phrases() const;
    std::size_t count() const;
    std::optional<QuickPhrase> phrase(std::string_view id) const;
    /// The phrases that apply to exactly this agent id, in list order.
    std::vector<QuickPhrase> phrasesForAgent(std::string_view agentID) const;
    std::vector<QuickPhrase> phrasesFor(SyncAgent agent) const;

    /// Appends a phrase; nothing when the text is blank or the list is full.
    std::optional<QuickPhrase> add(std::string_view text, const std::vector<std::string>& agentIDs = {});
    /// Changes the text, and the agents when given (an empty list: every agent). False when there is no
    /// such phrase or the text is blank.
    bool update(std::string_view id, std::string_view text,
                const std::optional<std::vector<std::string>>& agentIDs = std::nullopt);
    /// Removes every phrase with this id; false when there was none.
    bool remove(std::string_view id);
    /// Moves the phrase to `to` (clamped to the list); false when it is missing or already there.
    bool move(std::string_view id, std::ptrdiff_t to);
    /// Moves the phrases at `fromOffsets` together before the phrase at `toOffset` of the old list;
    /// false for no offsets, an offset outside the list, or no change.
    bool moveOffsets(const std::set<std::ptrdiff_t>& fromOffsets, std::ptrdiff_t toOffset);
    /// Replaces the list with the built-in phrases.
    void reset();

    /// Trimmed of white space and line breaks; nothing when that leaves nothing.
    static std::optional<std::string> cleanedText(std::string_view text);
    /// Trimmed and lower-cased, blanks and repeats dropped, first appearance kept.
    static std::vector<std::string> cleanedAgentIDs(const std::vector<std::string>& agentIDs);

private:
    void writeLocked() const;

    mutable std::mutex mutex_;
    platform::DefaultsStore& defaults_;
    QuickPhrasesDocument document_;
};

} // namespace zentrova::kit
