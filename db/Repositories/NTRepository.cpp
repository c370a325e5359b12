/*
 * Decides whether a notification is still to be delivered and keeps the preference row and the
 * rules. Writes that depend on a stored row read it inside the same transaction, so the decision
 * and the write see one state. The shared state is all in the database; the table repositories are
 * made anew for each call.
 */
#include "db/Repositories/NTRepository.hpp"

#include "db/KXDB.hpp"

#include <limits>

namespace zentrova::db {

// Also the starting point of setFileAlerts when no row exists. With rev 0 here, the first switch
// stores rev 1.
NotifyPref NTRepository::defaultPref() {
    NotifyPref pref;
    pref.singleton = 1;
    pref.approvalAlerts = 1;
    pref.completionAlerts = 1;
    pref.errorAlerts = 1;
    pref.offlineAlerts = 1;
    pref.quietHoursEnabled = 0;
    pref.quietHoursTz = "UTC";
    pref.quietHoursStartHour = 22;
    pref.quietHoursEndHour = 7;
    pref.quietHoursApprovalException = 1;
    pref.marketingEnabled = 0;
    pref.rev = 0;
    pref.dirty = false;
    pref.updatedMs = 0;
    pref.subagentDoneAlerts = false;
    pref.idleAlerts = false;
    pref.idleAlertMinutes = 30;
    pref.fileAlerts = 1;
    return pref;
}

bool NTRepository::markNotificationSeen(const std::string& key, std::int64_t at, std::int64_t ttlMs) const {
    database_->requireWritable();
    // At least 1 ms keeps the expiry later than `at`; otherwise a repeat in the same millisecond
    // would purge the record and deliver again.
    const std::int64_t ttl = ttlMs < 1 ? 1 : ttlMs;
    // Compared by subtraction, since at + ttl could itself overflow; ttl is at least 1, so the
    // subtraction cannot.
    if (at > std::numeric_limits<std::int64_t>::max() - ttl)
        throw KXDBError::unsupportedOperation("notification expiry " + std::to_string(at) + " + " +
                                              std::to_string(ttl) + " is beyond the 64-bit range");
    return database_->transaction([&](KXDB& db) {
        // The expiry moment itself counts as expired: a key seen at 1000 with a ttl of 500 is
        // refused at 1499 and delivered again at 1500.
        db.execute("DELETE FROM \"notification_seen\" WHERE \"expires_ms\" <= ?", {at});
        auto stored = notificationSeen().get(key);
        // A record that outlived the purge is a duplicate; its expiry stays as it was, so repeats
        // do not lengthen the silence.
        if (stored && at < stored->expiresMs)
            return false;
        notificationSeen().upsert(NotificationSeen{key, at, at + ttl});
        return true;
    });
}

std::optional<NotifyPref> NTRepository::notifyPref() const {
    auto rows = notifyPrefs().list(std::nullopt, {}, 1);
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

NotifyPref NTRepository::saveNotifyPref(const NotifyPref& pref) const {
    notifyPrefs().upsert(pref);
    return pref;
}

std::vector<NotifyRule> NTRepository::allNotifyRules() const {
    return notifyRules().list(std::nullopt, {SQLOrder::asc("scope"), SQLOrder::asc("machine_id")});
}

NotifyRule NTRepository::setNotifyRule(NotifyRuleScope scope, NotifyRuleMode mode, std::int64_t at,
                                       const std::string& machineID, const std::string& agentID,
                                       const std::string& conversationID,
                                       std::optional<std::int64_t> mutedUntilMs) const {
    return database_->transaction([&](KXDB&) {
        std::optional<std::int64_t> deadline = mutedUntilMs;
        if (!deadline) {
            // An absent deadline never clears a mute the rule already has.
            if (auto stored = notifyRules().get(scope, machineID, agentID, conversationID))
                deadline = stored->mutedUntilMs;
        }
        // Replaces the rule under the same scope and three ids. The returned row carries the
        // deadline actually stored, which may be the kept one.
        NotifyRule rule{scope, machineID, agentID, conversationID, mode, true, at, deadline};
        notifyRules().upsert(rule);
        return rule;
    });
}

NotifyPref NTRepository::setFileAlerts(bool enabled, std::int64_t at) const {
    return database_->transaction([&](KXDB&) {
        // Starting from the whole stored row matters because the upsert writes every field; the
        // other preferences would otherwise fall back to defaults.
        NotifyPref pref = notifyPref().value_or(defaultPref());
        // Checked before the increment, as overflowing a signed integer is undefined behaviour.
        // The throw comes before the upsert, so nothing is written.
        if (pref.rev == std::numeric_limits<std::int64_t>::max())
            throw KXDBError::unsupportedOperation("notify_pref rev is at the 64-bit maximum");
        pref.fileAlerts = enabled ? 1 : 0;
        pref.rev += 1;
        pref.dirty = true;
        pref.updatedMs = at;
        notifyPrefs().upsert(pref);
        return pref;
    });
}

} // namespace zentrova::db
