#pragma once
// The watch's deck of cards, one shown at a time: keeps its place when the items change or the
// wearer acts on a card.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::watch {

struct WatchDeck {
    std::vector<std::string> ids;
    std::optional<std::string> currentID;

    WatchDeck() = default;
    explicit WatchDeck(std::vector<std::string> newIds) { sync(std::move(newIds)); }

    std::size_t count() const { return ids.size(); }
    bool isEmpty() const { return ids.empty(); }
    /// The position of the current card; 0 when there is none or it is not in the deck.
    std::size_t index() const;
    /// "2/5"; nothing for fewer than two cards.
    std::optional<std::string> pagerText() const;
    /// Takes the new ids, keeping the current card or its position.
    void sync(std::vector<std::string> newIds);
    bool focus(const std::string& id);
    bool page(std::int64_t step);
    /// Removes the current card and shows the one now at its place.
    void advanceAfterActing();

    friend bool operator==(const WatchDeck&, const WatchDeck&) = default;
};

} // namespace zentrova::watch
