#pragma once
// The one value the tray panel's dashboard draws, and the pure rules behind it: today's usage over
// the shown agents, an agent's state from its usage and whether a session of it runs, the agent named
// by a process tree's command lines, and the compact token text. Every threshold and fallback of the
// dashboard is applied here, once per build; the views only draw.

#include "domain/Localization/AppCalendar.hpp"
#include "kit/Usage/UsageAgentSection.hpp"
#include "kit/Usage/UsageDate.hpp"
#include "kit/Usage/UsageQuotaSection.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

enum class MenuBarConnection { connected, connecting, disconnected };

/// In the order of the conversation statuses (`waiting` standing for needs-you), so one maps onto the
/// other by position.
enum class MenuBarAgentState { running, waiting, done, idle, failed, offline, possiblyStuck };

enum class MenuBarPermissionKind { accessibility, diskAccess };

struct MenuBarPermissionKinds {
    /// "accessibility", "diskAccess".
    static std::string_view rawValue(MenuBarPermissionKind kind);
    static std::optional<MenuBarPermissionKind> fromRawValue(std::string_view raw);
};

/// Today's usage over the shown agents.
struct MenuBarUsage {
    std::int64_t totalTokens = 0;
    /// Sessions whose last activity falls on today's calendar day.
    std::int64_t sessionCount = 0;
    std::optional<double> costUSD{};
    /// The cost leaves out some of today's tokens.
    bool costIsPartial = false;
    /// The earliest price-list date among the agents priced today.
    std::optional<std::string> priceAsOf{};
    /// Always twelve entries, oldest first; an absent entry is a day without data.
    std::vector<std::optional<std::int64_t>> bars{};

    friend bool operator==(const MenuBarUsage&, const MenuBarUsage&) = default;
};

struct MenuBarAgentRow {
    std::string id;
    std::string name;
    MenuBarAgentState state = MenuBarAgentState::idle;
    /// Today's tokens that were not cache reads.
    std::optional<std::int64_t> todayTokens{};

    friend bool operator==(const MenuBarAgentRow&, const MenuBarAgentRow&) = default;
};

struct MenuBarPermissionRow {
    MenuBarPermissionKind kind = MenuBarPermissionKind::accessibility;
    std::string title;
    bool granted = false;

    friend bool operator==(const MenuBarPermissionRow&, const MenuBarPermissionRow&) = default;
};

struct MenuBarDashboardData {
    std::string productName = "Zentrova";
    std::string computerName;
    std::optional<int> latencyMs{};
    MenuBarConnection connection = MenuBarConnection::disconnected;
    /// Usage reporting is on (`usage` may still be absent: nothing collected or shown yet).
    bool usageReportingOn = false;
    /// Absent with usage reporting off or when no usage section passes the filter.
    std::optional<MenuBarUsage> usage{};
    std::vector<MenuBarAgentRow> agents{};
    /// Accessibility, then disk access.
    std::vector<MenuBarPermissionRow> permissions{};
    /// Absent with usage reporting off.
    std::optional<kit::UsageQuotaSection> quota{};
    /// The terminal-mirroring choice was made and mirroring is off.
    bool terminalNotifyOff = false;
    /// Absent without account credentials.
    std::optional<std::string> accountEmailMasked{};

    /// Rows in `running` (possibly stuck and waiting do not count).
    int runningCount() const;

    friend bool operator==(const MenuBarDashboardData&, const MenuBarDashboardData&) = default;
};

struct MenuBarAggregator {
    /// Today's usage of `sections` on the day of `now` in `calendar`; absent without sections.
    static std::optional<MenuBarUsage> usage(const std::vector<kit::UsageAgentSection>& sections,
                                             kit::UsageDate now, const domain::AppCalendar& calendar);
    /// The same over sections held elsewhere (the dashboard's filtered ones, not copied).
    static std::optional<MenuBarUsage> usage(const std::vector<const kit::UsageAgentSection*>& sections,
                                             kit::UsageDate now, const domain::AppCalendar& calendar);
    /// Live agents read running (possibly stuck after 30 minutes without activity); the others done
    /// for 15 minutes after their last activity, then idle.
    static MenuBarAgentState agentState(const kit::UsageAgentSection* section, bool live, kit::UsageDate now);
    /// The first of the six session agents met in the first three words of the lines, in order.
    static std::optional<std::string> agentID(const std::vector<std::string>& commands);
    /// The six ids `agentID` recognises.
    static const std::vector<std::string>& sessionAgentIDs();
};

struct MenuBarFormat {
    /// 9999, "10.0K", "1000.0K", "1.00M", "1.50B"; a point as decimal mark in every locale.
    static std::string tokens(std::int64_t count);
    /// "$9.99" below 10 dollars, "$10.0" from 10 on.
    static std::string dollars(double amount);
};

} // namespace zentrova::app
