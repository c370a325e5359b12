#pragma once
// Where a deep link into the assistant screens lands: which assistant and which tab, read from and
// written to URL query items ("assistant", "tab"). Outside input: any broken rule gives no target.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::domain {

/// One query item of a URL: a name and, unless the item is a bare name, a value.
struct ZentQueryItem {
    std::string name;
    std::optional<std::string> value;

    friend bool operator==(const ZentQueryItem&, const ZentQueryItem&) = default;
};

struct ZentDeepTarget {
    enum class Tab { chat, activity, schedules, identity, computer, settings };
    static constexpr auto tabNames = platform::makeWireTable<Tab>(
        std::pair{Tab::chat, "chat"}, std::pair{Tab::activity, "activity"},
        std::pair{Tab::schedules, "schedules"}, std::pair{Tab::identity, "identity"},
        std::pair{Tab::computer, "computer"}, std::pair{Tab::settings, "settings"});

    std::optional<std::string> assistant;
    std::optional<Tab> tab;

    bool isEmpty() const { return !assistant && !tab; }

    /// The target of the items: each of "assistant" (a valid identifier) and "tab" (a query value, or
    /// "virtual" for the computer tab) at most once and with a value, no other name. An empty list is
    /// the empty target; anything else gives none.
    static std::optional<ZentDeepTarget> fromQueryItems(const std::vector<ZentQueryItem>& items);
    /// "assistant" then "tab" when present; the computer tab is written "computer".
    std::vector<ZentQueryItem> queryItems() const;

    friend bool operator==(const ZentDeepTarget&, const ZentDeepTarget&) = default;
};

} // namespace zentrova::domain
