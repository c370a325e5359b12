#pragma once
// The notification family: notification keys delivered at most once within a time to live, the
// account's one preference row, and the per-computer, per-agent and per-conversation rules. A value
// over the facade; it keeps no state of its own.

#include "db/Core/TableRepository.hpp"
#include "db/Models/NotificationSeen.hpp"
#include "db/Models/NotifyPref.hpp"
#include "db/Models/NotifyRule.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::db {

class NTRepository {
public:
    explicit NTRepository(KXDB& database)
        : database_(&database) {}

    KXDB& database() const { return *database_; }
    TableRepository<NotificationSeen> notificationSeen() const {
        return TableRepository<NotificationSeen>(*database_);
    }
    TableRepository<NotifyPref> notifyPrefs() const { return TableRepository<NotifyPref>(*database_); }
    TableRepository<NotifyRule> notifyRules() const { return TableRepository<NotifyRule>(*database_); }

    /// The preference row the table's defaults describe; dirty, updatedMs and fileAlerts are the
    /// writer's.
    static NotifyPref defaultPref();

    /// In one transaction: purges every record expired at `at`, then records `key` until
    /// `at` + `ttlMs` (at least 1 ms) unless an unexpired record exists. True when the notification
    /// is to be delivered now. An expiry beyond the 64-bit range throws unsupportedOperation.
    bool markNotificationSeen(const std::string& key, std::int64_t at, std::int64_t ttlMs) const;
    std::optional<NotifyPref> notifyPref() const;
    /// Upserts the row as given; rev, dirty and updatedMs are the caller's.
    NotifyPref saveNotifyPref(const NotifyPref& pref) const;
    /// Every rule by scope, then computer id.
    std::vector<NotifyRule> allNotifyRules() const;
    /// Writes the rule in one transaction; an absent deadline keeps the stored one. Returns the row.
    NotifyRule setNotifyRule(NotifyRuleScope scope, NotifyRuleMode mode, std::int64_t at,
                             const std::string& machineID = "", const std::string& agentID = "",
                             const std::string& conversationID = "",
                             std::optional<std::int64_t> mutedUntilMs = std::nullopt) const;
    /// Switches file alerts in one transaction, from the default row when there is none; raises rev.
    NotifyPref setFileAlerts(bool enabled, std::int64_t at) const;

private:
    KXDB* database_;
};

} // namespace zentrova::db
