#pragma once
// The provider-quota part of every usage surface: one card per agent, the tightest window that decides
// the menu bar, the alert level, and a line for the case that no agent has any window.

#include "kit/Usage/UsageAgentSection.hpp"
#include "kit/Usage/UsageDate.hpp"
#include "kit/Usage/UsageMenuBarLevel.hpp"
#include "kit/Usage/UsageQuotaCard.hpp"
#include "kit/Usage/UsageQuotaWindowDisplay.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::kit {

struct UsageQuotaSection {
    std::vector<UsageQuotaCard> cards{};
    std::optional<UsageQuotaWindowDisplay> tightest{};
    UsageMenuBarLevel level = UsageMenuBarLevel::unavailable;
    std::optional<std::string> emptyLine{};
    std::optional<UsageDate> observedAt{};

    bool hasWindows() const;
    /// The windows of all cards, cards in order.
    std::vector<UsageQuotaWindowDisplay> windows() const;

    /// Cards for the listed agents (only installed ones when `installed` is given), every agent with a
    /// section and every installed agent; rejected first, then by highest use, then by id.
    static UsageQuotaSection make(const std::vector<UsageAgentSection>& sections,
                                  const std::vector<std::string>& agents,
                                  const std::optional<std::set<std::string>>& installed, UsageDate now);
    /// No cards, level unavailable, "暂无官方额度"; built once, on first use.
    static const UsageQuotaSection& empty();

    /// The card of one agent, from its section if there is one.
    static UsageQuotaCard card(const std::string& agent, const UsageAgentSection* section, UsageDate now);
    static std::optional<std::string> creditsLine(const std::optional<UsageCredits>& credits);
    static std::optional<std::string> extraUsageLine(const std::optional<UsageExtraUsage>& extra);

    friend bool operator==(const UsageQuotaSection&, const UsageQuotaSection&) = default;
};

} // namespace zentrova::kit
