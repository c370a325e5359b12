/*
 * Keeps the phrase list in memory and mirrors it to the user defaults as JSON. Construction loads
 * and cleans the stored value or seeds the built-in phrases, and from then on reads are served
 * from memory. A change cleans its input, takes the mutex, edits the list and writes the whole
 * document before it lets go, so writes reach the defaults in the order of the edits. Readers get
 * copies, which later changes do not affect.
 */
#include "kit/Prefs/QuickPhrasesStore.hpp"

#include "kit/Localization/KitResources.hpp"
#include "kit/Prefs/StandardDefaults.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace text = platform::text;

namespace {

/// The stored document when the value reads as one; nothing for no value or one that does not read.
std::optional<QuickPhrasesDocument> storedDocument(const platform::DefaultsStore& defaults) {
    const auto data = defaults.dataValue(QuickPhrasesStore::defaultsKey);
    if (!data)
        return std::nullopt;
    try {
        return QuickPhrasesDocument::fromJSON(
            std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// At most twelve phrases with a text, each with an id of its own (a new one where it was empty).
std::vector<QuickPhrase> sanitized(const std::vector<QuickPhrase>& stored) {
    std::vector<QuickPhrase> kept;
    for (const auto& phrase : stored) {
        // The limit counts kept phrases, not those read, so blank or repeated entries use up no
        // place.
        if (kept.size() >= QuickPhrasesStore::maxPhrases)
            break;
        auto cleaned = QuickPhrasesStore::cleanedText(phrase.text);
        if (!cleaned)
            continue;
        std::string id = phrase.id.empty() ? platform::SecureRandom::upperCaseUUID() : phrase.id;
        // The first phrase with an id wins and later ones are dropped, because update and move act
        // on the first match alone.
        if (std::any_of(kept.begin(), kept.end(), [&](const QuickPhrase& p) { return p.id == id; }))
            continue;
        kept.push_back(QuickPhrase{.id = std::move(id),
                                   .text = std::move(*cleaned),
                                   .agentIDs = QuickPhrasesStore::cleanedAgentIDs(phrase.agentIDs)});
    }
    return kept;
}

} // namespace

QuickPhrasesStore::QuickPhrasesStore(platform::DefaultsStore& defaults)
    : defaults_(defaults) {
    // A stored list that is empty still counts as stored, so a user who removed every phrase does
    // not get the built-in ones back at the next start.
    if (auto stored = storedDocument(defaults_)) {
        document_.phrases = sanitized(stored->phrases);
        // Writes only when cleaning changed something or the schema number differs. document_.v
        // keeps its default, so this write also brings the stored number to schemaVersion. No lock
        // is needed, as no other thread can reach the object during construction.
        if (stored->v != QuickPhrasesDocument::schemaVersion || document_.phrases != stored->phrases)
            writeLocked();
        return;
    }
    // Reached when there is no value or it does not read; the built-in phrases then take its
    // place.
    document_.phrases = builtInPhrases();
    writeLocked();
}

QuickPhrasesStore& QuickPhrasesStore::shared() {
    // The defaults store is a local static too, and it is finished before this one, so it is
    // destroyed after it and the reference stays valid.
    static QuickPhrasesStore store(StandardDefaults::store());
    return store;
}

std::vector<QuickPhrase> QuickPhrasesStore::builtInPhrases() {
    static constexpr std::pair<std::string_view, std::string_view> table[] = {
        {"builtin.continue", "继续"},    {"builtin.test", "跑一下测试"},   {"builtin.commit", "提交代码"},
        {"builtin.explain", "解释一下"}, {"builtin.stop", "停一下先别改"},
    };
    std::vector<QuickPhrase> phrases;
    // The Chinese text is the lookup key for the translation. The translated result is what gets
    // stored, so a later change of language does not alter seeded phrases until reset.
    for (const auto& [id, key] : table)
        phrases.push_back(QuickPhrase{.id = std::string(id), .text = KitResources::tr(key), .agentIDs = {}});
    return phrases;
}

std::vector<QuickPhrase> QuickPhrasesStore::phrases() const {
    const std::lock_guard lock(mutex_);
    return document_.phrases;
}

std::size_t QuickPhrasesStore::count() const {
    const std::lock_guard lock(mutex_);
    return document_.phrases.size();
}

std::optional<QuickPhrase> QuickPhrasesStore::phrase(std::string_view id) const {
    const std::lock_guard lock(mutex_);
    for (const auto& p : document_.phrases)
        if (p.id == id)
            return p;
    return std::nullopt;
}

std::vector<QuickPhrase> QuickPhrasesStore::phrasesForAgent(std::string_view agentID) const {
    const std::lock_guard lock(mutex_);
    std::vector<QuickPhrase> matching;
    std::copy_if(document_.phrases.begin(), document_.phrases.end(), std::back_inserter(matching),
                 [&](const QuickPhrase& p) { return p.applies(agentID); });
    return matching;
}

std::vector<QuickPhrase> QuickPhrasesStore::phrasesFor(SyncAgent agent) const {
    // Takes no lock itself: phrasesForAgent does, and one thread must not lock a std::mutex twice.
    return phrasesForAgent(syncAgentWire.name(agent));
}

std::optional<QuickPhrase> QuickPhrasesStore::add(std::string_view phraseText,
                                                  const std::vector<std::string>& agentIDs) {
    // Cleaning needs no shared state, so it runs before the lock is taken.
    auto cleaned = cleanedText(phraseText);
    if (!cleaned)
        return std::nullopt;
    const std::lock_guard lock(mutex_);
    if (document_.phrases.size() >= maxPhrases)
        return std::nullopt;
    QuickPhrase phrase{.id = platform::SecureRandom::upperCaseUUID(),
                       .text = std::move(*cleaned),
                       .agentIDs = cleanedAgentIDs(agentIDs)};
    document_.phrases.push_back(phrase);
    writeLocked();
    // Hands back the stored form, with the trimmed text and the new id that later calls need.
    return phrase;
}

bool QuickPhrasesStore::update(std::string_view id, std::string_view phraseText,
                               const std::optional<std::vector<std::string>>& agentIDs) {
    auto cleaned = cleanedText(phraseText);
    if (!cleaned)
        return false;
    const std::lock_guard lock(mutex_);
    const auto found = std::find_if(document_.phrases.begin(), document_.phrases.end(),
                                    [&](const QuickPhrase& p) { return p.id == id; });
    if (found == document_.phrases.end())
        return false;
    // Edits a copy so that it can be compared with the original below. An update that changes
    // nothing skips the write but still returns true.
    QuickPhrase changed = *found;
    changed.text = std::move(*cleaned);
    if (agentIDs)
        changed.agentIDs = cleanedAgentIDs(*agentIDs);
    if (changed != *found) {
        *found = std::move(changed);
        writeLocked();
    }
    return true;
}

bool QuickPhrasesStore::remove(std::string_view id) {
    const std::lock_guard lock(mutex_);
    const auto before = document_.phrases.size();
    std::erase_if(document_.phrases, [&](const QuickPhrase& p) { return p.id == id; });
    if (document_.phrases.size() == before)
        return false;
    writeLocked();
    return true;
}

bool QuickPhrasesStore::move(std::string_view id, std::ptrdiff_t to) {
    const std::lock_guard lock(mutex_);
    auto& list = document_.phrases;
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const QuickPhrase& p) { return p.id == id; });
    if (found == list.end())
        return false;
    const std::ptrdiff_t from = found - list.begin();
    // The list holds at least the found phrase, so the upper bound is never below zero, which
    // std::clamp requires.
    const std::ptrdiff_t target =
        std::clamp<std::ptrdiff_t>(to, 0, static_cast<std::ptrdiff_t>(list.size()) - 1);
    if (target == from)
        return false;
    QuickPhrase moving = std::move(*found);
    // The target is the final index, counted after the erase. Moving A to 2 in A B C D leaves B C
    // D, then inserts at 2 to give B C A D.
    list.erase(found);
    list.insert(list.begin() + target, std::move(moving));
    writeLocked();
    return true;
}

bool QuickPhrasesStore::moveOffsets(const std::set<std::ptrdiff_t>& fromOffsets, std::ptrdiff_t toOffset) {
    if (fromOffsets.empty())
        return false;
    const std::lock_guard lock(mutex_);
    auto& list = document_.phrases;
    const auto size = static_cast<std::ptrdiff_t>(list.size());
    // The set is sorted, so checking its smallest and largest offsets covers all of them.
    if (*fromOffsets.begin() < 0 || *fromOffsets.rbegin() >= size)
        return false;
    std::vector<QuickPhrase> taken;
    std::vector<QuickPhrase> rest;
    // Splits by copying, so the list stays intact for the comparison below and both halves keep
    // their order.
    for (std::ptrdiff_t i = 0; i < size; ++i)
        (fromOffsets.contains(i) ? taken : rest).push_back(list[static_cast<std::size_t>(i)]);
    // Taking out phrases that stood before the target shifts it left by their number. With A B C D
    // E, offsets {0, 3} and target 2, A and D are taken, one of them was below 2, and inserting at
    // 1 gives B A D C E.
    const auto below = static_cast<std::ptrdiff_t>(std::count_if(
        fromOffsets.begin(), fromOffsets.end(), [&](std::ptrdiff_t o) { return o < toOffset; }));
    const std::ptrdiff_t at =
        std::clamp<std::ptrdiff_t>(toOffset - below, 0, static_cast<std::ptrdiff_t>(rest.size()));
    rest.insert(rest.begin() + at, std::make_move_iterator(taken.begin()),
                std::make_move_iterator(taken.end()));
    if (rest == list)
        return false;
    list = std::move(rest);
    writeLocked();
    return true;
}

void QuickPhrasesStore::reset() {
    const std::lock_guard lock(mutex_);
    // builtInPhrases takes no lock, so it can be called while the mutex is held.
    document_ = QuickPhrasesDocument{.v = QuickPhrasesDocument::schemaVersion, .phrases = builtInPhrases()};
    writeLocked();
}

std::optional<std::string> QuickPhrasesStore::cleanedText(std::string_view phraseText) {
    std::string cleaned = text::trim(phraseText, text::isSpaceOrNewline);
    if (cleaned.empty())
        return std::nullopt;
    return cleaned;
}

std::vector<std::string> QuickPhrasesStore::cleanedAgentIDs(const std::vector<std::string>& agentIDs) {
    std::vector<std::string> cleaned;
    for (const auto& id : agentIDs) {
        // Cleans before comparing, so " Alpha " and "alpha" count as one agent. Blank ids are
        // dropped, and a list of nothing but blanks comes out empty, which means every agent.
        std::string agent = text::lowercased(text::trim(id, text::isSpaceOrNewline));
        if (!agent.empty() && std::find(cleaned.begin(), cleaned.end(), agent) == cleaned.end())
            cleaned.push_back(std::move(agent));
    }
    return cleaned;
}

// The caller must hold mutex_, except in the constructor. The document is encoded in full before
// the defaults are touched, so a failed encoding leaves the earlier value in place.
void QuickPhrasesStore::writeLocked() const {
    std::string encoded;
    try {
        encoded = document_.json();
    } catch (const std::exception&) {
        return; // a text the JSON writer refuses: nothing is written
    }
    defaults_.set(defaultsKey,
                  platform::DefaultsValue(platform::DefaultsValue::Data(encoded.begin(), encoded.end())));
}

} // namespace zentrova::kit
