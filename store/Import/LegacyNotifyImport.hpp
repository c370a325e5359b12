#pragma once
// The one-time move of the earlier application's notification rules (modes per computer, per agent on
// a computer and per session, with mute deadlines) and notification preferences into notify_rule and
// the notify_pref row. A session rule can only be stored under its conversation, which a later sync
// may bring, so the step is deferred: it keeps what it placed as progress and retries the rest.

#include "platform/JsonFwd.hpp"
#include "store/Import/LegacyImport.hpp"
#include "store/Notify/NotifyPreferences.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::store {

struct LegacyNotifyImport {
    static constexpr std::string_view importName = "notify";
    /// Data: the JSON rules document.
    static constexpr std::string_view rulesKey = "zentrova.notifyRules.v1";
    /// Whether the earlier rules had changes not yet uploaded; the imported rows' dirty flag.
    static constexpr std::string_view dirtyKey = "zentrova.notifyRules.dirty";
    /// Data: the JSON preferences object. Read and backed up, never removed.
    static constexpr std::string_view settingsKey = "zentrova.notificationSettings";
    static constexpr std::array<std::string_view, 2> sourceKeys = {rulesKey, dirtyKey};
    /// The members of the earlier preferences object, in the record's order.
    static constexpr std::array<std::string_view, 14> notificationFields = {"approvalAlerts",
                                                                            "completionAlerts",
                                                                            "errorAlerts",
                                                                            "offlineAlerts",
                                                                            "fileAlerts",
                                                                            "subagentDoneAlerts",
                                                                            "idleAlerts",
                                                                            "idleAlertMinutes",
                                                                            "marketingEnabled",
                                                                            "quietHoursEnabled",
                                                                            "quietHoursTimeZoneIdentifier",
                                                                            "quietHoursStartHour",
                                                                            "quietHoursEndHour",
                                                                            "quietHoursApprovalException"};

    struct Report {
        /// Machine, agent and session entries of the earlier document; 0 when none was read.
        std::int64_t rules = 0;
        /// Session rules whose conversation is not known yet, ascending.
        std::vector<std::string> unresolvedSessionRules{};
        bool preferencesImported = false;
        /// Defaults keys whose value was unreadable.
        std::vector<std::string> undecodable{};
        friend bool operator==(const Report&, const Report&) = default;
    };

    /// Throws the framework's and the database's errors; the run's writes are rolled back then.
    static std::pair<LegacyImport::Outcome, Report>
    run(db::KXDB& database, platform::DefaultsStore& defaults,
        const std::optional<std::filesystem::path>& backupDirectory, bool afterFullListSync,
        const std::string& launch, const LegacyImport::Clock& now);

    /// The earlier preferences object over the defaults in the system's time zone; a member that is
    /// missing or of the wrong kind keeps its default. Nothing is clamped here.
    static NotifyPreferences preferences(const platform::Json& object);

    /// Whether the earlier preferences have reached the notify_pref row or matched it.
    static bool columnsMayBeStripped(db::KXDB& database);
};

} // namespace zentrova::store
