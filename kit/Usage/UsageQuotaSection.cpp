/*
 * Assembles the quota section from the agents' snapshot sections. make() settles which agents get
 * a card, has card() build each one through the window derivation, and sorts the cards; only then
 * does it pick the tightest window, the level, the empty line and the newest observation time. The
 * order matters, because ties and first matches in those later steps follow the sorted cards.
 * Texts are produced in the language current at the time of the call, and empty() keeps one
 * prebuilt section for each of its two language branches.
 */
#include "kit/Usage/UsageQuotaSection.hpp"

#include "kit/Usage/UsageAgentDisplay.hpp"
#include "kit/Usage/UsageCostFormat.hpp"
#include "kit/Usage/UsageLanguage.hpp"
#include "kit/Usage/UsageQuotaDerivation.hpp"
#include "kit/Usage/UsageTimeFormat.hpp"

#include <algorithm>
#include <charconv>
#include <map>

namespace zentrova::kit {

namespace {

/// The shortest decimal text that reads back as the same value; a whole value keeps ".0".
std::string shortestDecimal(double value) {
    char buffer[64];
    // Without a precision argument, to_chars writes the shortest text that round-trips.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return "0.0";
    std::string out(buffer, end);
    // 5 becomes "5.0", while "2.5" and "1e+30" stay as they are. The "n" in the search keeps "inf"
    // and "nan" from getting a suffix.
    if (out.find_first_of(".eEn") == std::string::npos)
        out += ".0";
    return out;
}

// The last resort for a card without windows, used when the section's quota reason gives no text.
std::string statusReason(UsageAgentStatus status) {
    switch (status) {
    case UsageAgentStatus::ok:
        return UsageLanguage::text("暂无官方额度");
    case UsageAgentStatus::partial:
        return UsageLanguage::text("读取不完整，已保留上次数据");
    case UsageAgentStatus::noSource:
        return UsageLanguage::text("等待首次使用");
    case UsageAgentStatus::disabled:
        return UsageLanguage::text("已关闭上报");
    case UsageAgentStatus::unsupported:
        return UsageLanguage::text("本版本暂不支持读取");
    case UsageAgentStatus::error:
        break;
    }
    return UsageLanguage::text("暂时无法读取");
}

} // namespace

bool UsageQuotaSection::hasWindows() const {
    return std::any_of(cards.begin(), cards.end(), [](const auto& c) { return !c.windows.empty(); });
}

// Returns copies, so the result stays valid after the section is gone.
std::vector<UsageQuotaWindowDisplay> UsageQuotaSection::windows() const {
    std::vector<UsageQuotaWindowDisplay> out;
    for (const auto& card : cards)
        out.insert(out.end(), card.windows.begin(), card.windows.end());
    return out;
}

const UsageQuotaSection& UsageQuotaSection::empty() {
    // Once per language: the process has one, a thread that pins the other gets its own.
    auto build = [] {
        UsageQuotaSection s;
        s.emptyLine = UsageLanguage::text("暂无官方额度");
        return s;
    };
    // Function-local statics are initialised once even when several threads arrive together, and
    // the returned references stay valid until the program's static objects are destroyed.
    if (UsageLanguage::current() == domain::ZVLanguage::en) {
        static const UsageQuotaSection english = build();
        return english;
    }
    static const UsageQuotaSection chinese = build();
    return chinese;
}

std::optional<std::string> UsageQuotaSection::creditsLine(const std::optional<UsageCredits>& credits) {
    if (!credits)
        return std::nullopt;
    // Unlimited wins over a balance, and a balance over the bare flag that credits exist. A
    // balance of 0 is still shown.
    if (credits->unlimited.value_or(false))
        return UsageLanguage::text("额度不限");
    if (credits->balance) {
        // A balance without a currency is formatted as dollars; other currencies get the plain
        // number followed by their code.
        const bool dollars = !credits->currency || *credits->currency == "USD";
        const auto amount = dollars ? UsageCostFormat::usd(*credits->balance)
                                    : shortestDecimal(*credits->balance) + " " + *credits->currency;
        return UsageLanguage::text("余额 %@", {amount});
    }
    if (credits->hasCredits.value_or(false))
        return UsageLanguage::text("有可用额度");
    return std::nullopt;
}

std::optional<std::string> UsageQuotaSection::extraUsageLine(const std::optional<UsageExtraUsage>& extra) {
    if (!extra)
        return std::nullopt;
    // Presence decides here, not the amount: a used amount of 0 with a limit still gives the line
    // with both figures.
    if (!extra->usedUSD) {
        if (!extra->limitUSD)
            return std::nullopt;
        return UsageLanguage::text("额外用量上限 %@", {UsageCostFormat::usd(*extra->limitUSD)});
    }
    if (!extra->limitUSD)
        return UsageLanguage::text("额外用量 %@", {UsageCostFormat::usd(*extra->usedUSD)});
    return UsageLanguage::text(
        "额外用量 %@ / %@", {UsageCostFormat::usd(*extra->usedUSD), UsageCostFormat::usd(*extra->limitUSD)});
}

UsageQuotaCard UsageQuotaSection::card(const std::string& agent, const UsageAgentSection* section,
                                       UsageDate now) {
    UsageQuotaCard c;
    c.id = agent;
    c.agent = agent;
    c.agentName = UsageAgentDisplay::name(agent);
    if (section)
        for (const auto& w : section->windows)
            c.windows.push_back(UsageQuotaDerivation::window(w, agent, now));
    // The first window in section order that names a plan decides it for the whole card.
    if (section)
        for (const auto& w : section->windows)
            if (w.planType) {
                c.planType = w.planType;
                break;
            }
    // Has to run before the sort below, so that "first" means the section's own order and not the
    // shortest window. The section's source is used only when no window yields a text.
    for (const auto& d : c.windows)
        if (d.sourceText) {
            c.sourceText = d.sourceText;
            break;
        }
    if (!c.sourceText && section)
        c.sourceText = UsageQuotaDerivation::sourceText(section->source);
    // The newest window observation dates the card; the section's own time counts only when no
    // window has one.
    for (const auto& d : c.windows)
        if (d.observedAt && (!c.observedAt || *d.observedAt > *c.observedAt))
            c.observedAt = d.observedAt;
    if (!c.observedAt && section)
        c.observedAt = section->observedAt;
    if (c.observedAt)
        c.observedText = UsageTimeFormat::ago(*c.observedAt, now);
    // The reason goes from specific to general: the text for the quota reason code, then the wait
    // for a first report when there is no section, then the section's status. A code without a
    // text therefore still ends in a readable line.
    if (c.windows.empty()) {
        if (auto text =
                section ? UsageQuotaDerivation::reasonText(section->quotaReason, agent) : std::nullopt) {
            c.reason = text;
        } else if (!section) {
            c.reason = UsageLanguage::text("等待首次上报");
            c.awaitsFirstReport = true;
        } else {
            c.reason = statusReason(section->status);
        }
    }
    if (section) {
        c.reasonCode = section->quotaReason;
        c.creditsLine = creditsLine(section->credits);
        c.extraUsageLine = extraUsageLine(section->extraUsage);
        c.sectionStatus = section->status;
    }
    std::stable_sort(c.windows.begin(), c.windows.end(), [](const auto& a, const auto& b) {
        // Comparing presence first ensures that both lengths exist or both are missing when the
        // next test reads them.
        if (a.windowMinutes.has_value() != b.windowMinutes.has_value())
            return a.windowMinutes.has_value();
        if (a.windowMinutes && *a.windowMinutes != *b.windowMinutes)
            return *a.windowMinutes < *b.windowMinutes;
        return a.id < b.id;
    });
    return c;
}

UsageQuotaSection UsageQuotaSection::make(const std::vector<UsageAgentSection>& sections,
                                          const std::vector<std::string>& agents,
                                          const std::optional<std::set<std::string>>& installed,
                                          UsageDate now) {
    std::map<std::string, const UsageAgentSection*> byAgent;
    std::vector<std::string> sectionOrder;
    // When an agent has several sections, the last one supplies the data while the first one fixes
    // its place in the order. The map points into the caller's list, which must stay unchanged
    // during this call.
    for (const auto& s : sections) {
        if (!byAgent.contains(s.agent))
            sectionOrder.push_back(s.agent);
        byAgent[s.agent] = &s;
    }
    std::vector<std::string> ids;
    std::set<std::string> taken;
    for (const auto& a : agents) {
        // The filter applies only to the listed agents; one that isn't installed but has a section
        // still gets its card from the next loop.
        if (installed && !installed->contains(a))
            continue;
        ids.push_back(a);
        taken.insert(a);
    }
    // The insertion succeeds only for an id not taken yet, which keeps agents already added from
    // getting a second card here.
    for (const auto& a : sectionOrder)
        if (taken.insert(a).second)
            ids.push_back(a);
    if (installed)
        for (const auto& a : *installed)
            if (taken.insert(a).second)
                ids.push_back(a);

    UsageQuotaSection out;
    for (const auto& id : ids) {
        auto found = byAgent.find(id);
        out.cards.push_back(card(id, found == byAgent.end() ? nullptr : found->second, now));
    }
    std::stable_sort(out.cards.begin(), out.cards.end(), [](const auto& a, const auto& b) {
        if (a.hasRejected() != b.hasRejected())
            return a.hasRejected();
        // The -1 places a card without any known share after one at 0. These shares count whatever
        // the window's state, so an expired window can still move its card up.
        const double ma = a.maxUsedPercent().value_or(-1);
        const double mb = b.maxUsedPercent().value_or(-1);
        if (ma != mb)
            return ma > mb;
        return a.agent < b.agent;
    });

    // These pointers refer to windows inside the sorted cards, so the cards must not be reordered
    // or changed until the tightest window has been copied out.
    std::vector<const UsageQuotaWindowDisplay*> candidates;
    for (const auto& c : out.cards)
        for (const auto& w : c.windows)
            if (w.state == UsageQuotaWindowState::active && w.usedPercent)
                candidates.push_back(&w);
    const UsageQuotaWindowDisplay* tightest = nullptr;
    // The first rejected candidate in card order is taken, even when another window has a higher
    // share.
    for (const auto* w : candidates)
        if (w->isRejected()) {
            tightest = w;
            break;
        }
    std::optional<double> highest;
    // The highest share is tracked even when a rejected window is already chosen, because the
    // level depends on it. With a rejected window at 40 and another at 95, the first becomes the
    // tightest and the level is critical. On equal shares the earlier window stays.
    for (const auto* w : candidates) {
        if (!highest || *w->usedPercent > *highest) {
            highest = w->usedPercent;
            if (!tightest || !tightest->isRejected())
                tightest = w;
        }
    }
    if (tightest)
        out.tightest = *tightest;
    // With no active window that has a share, the level is unavailable, even if cards hold expired
    // or stale windows.
    if (!highest)
        out.level = UsageMenuBarLevel::unavailable;
    else if (*highest >= 90)
        out.level = UsageMenuBarLevel::critical;
    else if (*highest >= 70)
        out.level = UsageMenuBarLevel::warning;
    else
        out.level = UsageMenuBarLevel::normal;

    // A reason from an agent that has a section is preferred; the wait for a first report is used
    // only when no card offers anything else. Without any cards the line ends with the general
    // hint.
    if (!out.hasWindows()) {
        std::optional<std::string> reason;
        for (const auto& c : out.cards)
            if (c.reason && !c.awaitsFirstReport) {
                reason = c.reason;
                break;
            }
        if (!reason)
            for (const auto& c : out.cards)
                if (c.reason) {
                    reason = c.reason;
                    break;
                }
        out.emptyLine = UsageLanguage::text("暂无官方额度 · %@",
                                            {reason ? *reason : UsageLanguage::text("使用后自动出现")});
    }
    for (const auto& c : out.cards)
        if (c.observedAt && (!out.observedAt || *c.observedAt > *out.observedAt))
            out.observedAt = c.observedAt;
    return out;
}

} // namespace zentrova::kit
