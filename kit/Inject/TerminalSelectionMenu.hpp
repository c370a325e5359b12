#pragma once
// An on-screen selection menu as the computer reads it: rows with a cursor, sometimes numbered,
// sometimes with check boxes, or a free-text prompt. Its id is stable while its title, kind and row
// labels stay the same.

#include "kit/Inject/TerminalInjectRequest.hpp"
#include "kit/Inject/TerminalMenuOption.hpp"
#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"
#include "platform/runtime/Clock.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct TerminalSelectionMenu {
    enum class Kind { singleSelect, multiSelect, textInput };

    std::string id;
    /// The prompt shown above the rows.
    std::string title;
    /// Leading rows of the prompt were left out of the title.
    bool titleTruncated = false;
    Kind kind = Kind::singleSelect;
    /// Top to bottom; empty for a text prompt.
    std::vector<TerminalMenuOption> options;
    /// Typing a row's digit shortcut chooses it.
    bool numbersSelect = false;
    bool allowsCancel = false;

    /// FNV-1a of the title, the kind's wire value and every label, joined by U+001F.
    static std::string makeID(std::string_view title, Kind kind, const std::vector<std::string>& labels);

    /// The cursor row when exactly one row claims it.
    std::optional<int> cursorIndex() const;
    /// Chooses row `index`; nothing for an index outside the rows or a text prompt.
    std::optional<TerminalInjectRequest> optionRequest(int index, platform::Clock::WallTime now) const;
    /// Answers a text prompt with `text` as given; nothing for another kind or a blank text.
    std::optional<TerminalInjectRequest> textRequest(const std::string& text,
                                                     platform::Clock::WallTime now) const;
    /// Dismisses the menu; nothing when it cannot be dismissed.
    std::optional<TerminalInjectRequest> cancelRequest(platform::Clock::WallTime now) const;

    friend bool operator==(const TerminalSelectionMenu&, const TerminalSelectionMenu&) = default;
};

inline constexpr auto terminalSelectionMenuKindNames = platform::makeWireTable<TerminalSelectionMenu::Kind>(
    std::pair{TerminalSelectionMenu::Kind::singleSelect, "single-select"},
    std::pair{TerminalSelectionMenu::Kind::multiSelect, "multi-select"},
    std::pair{TerminalSelectionMenu::Kind::textInput, "text-input"});

void to_json(platform::Json& j, const TerminalSelectionMenu& v);
/// Strict: every key is required; an unknown kind or role fails.
void from_json(const platform::Json& j, TerminalSelectionMenu& v);

} // namespace zentrova::kit
