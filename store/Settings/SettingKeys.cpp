#include "store/Settings/SettingKeys.hpp"

#include "store/Settings/SettingKeyRows.hpp"

namespace zentrova::store::SettingKeys {

using detail::jsonKey;
using detail::key;

namespace Phone {

const SettingKey<bool>& notifyApprovalAlerts() {
    static const auto value = key<bool>(0, "S-001", true);
    return value;
}
const SettingKey<bool>& notifyCompletionAlerts() {
    static const auto value = key<bool>(1, "S-002", true);
    return value;
}
const SettingKey<bool>& notifyErrorAlerts() {
    static const auto value = key<bool>(2, "S-003", true);
    return value;
}
const SettingKey<bool>& notifyOfflineAlerts() {
    static const auto value = key<bool>(3, "S-004", true);
    return value;
}
const SettingKey<bool>& notifyFileAlerts() {
    static const auto value = key<bool>(4, "S-005", true);
    return value;
}
const SettingKey<bool>& notifyQuietHoursEnabled() {
    static const auto value = key<bool>(5, "S-006", false);
    return value;
}
const SettingKey<std::int64_t>& notifyQuietHoursStartHour() {
    static const auto value = key<std::int64_t>(6, "S-007", std::int64_t{22});
    return value;
}
const SettingKey<std::int64_t>& notifyQuietHoursEndHour() {
    static const auto value = key<std::int64_t>(7, "S-008", std::int64_t{7});
    return value;
}
const SettingKey<std::string>& notifyQuietHoursTz() {
    static const auto value = key<std::string>(8, "S-009", std::string("UTC"));
    return value;
}
const SettingKey<bool>& notifyQuietHoursApprovalException() {
    static const auto value = key<bool>(9, "S-010", true);
    return value;
}
const SettingKey<bool>& notifySubagentDoneAlerts() {
    static const auto value = key<bool>(10, "S-011", false);
    return value;
}
const SettingKey<bool>& notifyIdleAlerts() {
    static const auto value = key<bool>(11, "S-012", false);
    return value;
}
const SettingKey<std::int64_t>& notifyIdleAlertMinutes() {
    static const auto value = key<std::int64_t>(12, "S-013", std::int64_t{30});
    return value;
}
const SettingKey<bool>& notifyMarketingEnabled() {
    static const auto value = key<bool>(13, "S-014", false);
    return value;
}
const SettingKey<SettingJSONValue>& notifyRules() {
    static const auto value = jsonKey<SettingJSONValue>(14, "S-015");
    return value;
}
const SettingKey<bool>& liveActivitiesEnabled() {
    static const auto value = key<bool>(15, "S-016", true);
    return value;
}
const SettingKey<bool>& usageAlertsEnabled() {
    static const auto value = key<bool>(16, "S-017", true);
    return value;
}
const SettingKey<SettingJSONValue>& usageAlertsBudgets() {
    static const auto value = jsonKey<SettingJSONValue>(17, "S-018");
    return value;
}
const SettingKey<std::string>& pushAuthorization() {
    static const auto value = key<std::string>(18, "S-019", std::string("system"));
    return value;
}
const SettingKey<std::optional<std::string>>& newTaskDefaultAgentId() {
    static const auto value = key<std::optional<std::string>>(19, "S-020", std::nullopt);
    return value;
}
const SettingKey<std::optional<std::string>>& newTaskDefaultMachineId() {
    static const auto value = key<std::optional<std::string>>(20, "S-021", std::nullopt);
    return value;
}
const SettingKey<SettingJSONValue>& newTaskAgentDefaults() {
    static const auto value = jsonKey<SettingJSONValue>(21, "S-022");
    return value;
}
const SettingKey<bool>& newTaskConfirmMachine() {
    static const auto value = key<bool>(22, "S-023", false);
    return value;
}
const SettingKey<std::optional<SettingJSONValue>>& newTaskLastSelection() {
    static const auto value = key<std::optional<SettingJSONValue>>(23, "S-024", std::nullopt);
    return value;
}
const SettingKey<std::string>& voiceLanguage() {
    static const auto value = key<std::string>(24, "S-025", std::string("zh-CN"));
    return value;
}
const SettingKey<std::string>& voiceSendMode() {
    static const auto value = key<std::string>(25, "S-026", std::string("directSend"));
    return value;
}
const SettingKey<bool>& voiceHaptics() {
    static const auto value = key<bool>(26, "S-027", true);
    return value;
}
const SettingKey<SettingJSONValue>& homeScope() {
    static const auto value = jsonKey<SettingJSONValue>(27, "S-028");
    return value;
}
const SettingKey<SettingJSONValue>& homeNewTaskButton() {
    static const auto value = jsonKey<SettingJSONValue>(28, "S-029");
    return value;
}
const SettingKey<std::optional<SettingJSONValue>>& homeLayout() {
    static const auto value = key<std::optional<SettingJSONValue>>(29, "S-030", std::nullopt);
    return value;
}
const SettingKey<std::optional<std::int64_t>>& machineColorIndex() {
    static const auto value = key<std::optional<std::int64_t>>(30, "S-031", std::nullopt);
    return value;
}
const SettingKey<bool>& machineMonitorOnly() {
    static const auto value = key<bool>(31, "S-032", false);
    return value;
}
const SettingKey<std::string>& sessionsGrouping() {
    static const auto value = key<std::string>(32, "S-033", std::string("machine"));
    return value;
}
const SettingKey<std::optional<SettingJSONValue>>& sessionsByMachineLayout() {
    static const auto value = key<std::optional<SettingJSONValue>>(33, "S-034", std::nullopt);
    return value;
}
const SettingKey<bool>& sessionsCompact() {
    static const auto value = key<bool>(34, "S-035", false);
    return value;
}
const SettingKey<SettingJSONValue>& sessionsFilterMachines() {
    static const auto value = jsonKey<SettingJSONValue>(35, "S-036");
    return value;
}
const SettingKey<SettingJSONValue>& sessionsFilterAgents() {
    static const auto value = jsonKey<SettingJSONValue>(36, "S-037");
    return value;
}
const SettingKey<SettingJSONValue>& sessionsCollapsed() {
    static const auto value = jsonKey<SettingJSONValue>(37, "S-038");
    return value;
}
const SettingKey<bool>& sessionsWaitingCollapsed() {
    static const auto value = key<bool>(38, "S-039", false);
    return value;
}
const SettingKey<std::optional<std::string>>& sessionsTimelineDefault() {
    static const auto value = key<std::optional<std::string>>(39, "S-040", std::nullopt);
    return value;
}
const SettingKey<std::string>& sessionsFilter() {
    static const auto value = key<std::string>(40, "S-041", std::string("all"));
    return value;
}
const SettingKey<std::optional<std::string>>& sessionsAgentDefault() {
    static const auto value = key<std::optional<std::string>>(41, "S-042", std::nullopt);
    return value;
}
const SettingKey<bool>& conversationPinned() {
    static const auto value = key<bool>(42, "S-043", false);
    return value;
}
const SettingKey<bool>& conversationArchived() {
    static const auto value = key<bool>(43, "S-044", false);
    return value;
}
const SettingKey<bool>& conversationHidden() {
    static const auto value = key<bool>(44, "S-045", false);
    return value;
}
const SettingKey<bool>& conversationPurged() {
    static const auto value = key<bool>(45, "S-046", false);
    return value;
}
const SettingKey<bool>& conversationUnread() {
    static const auto value = key<bool>(46, "S-047", false);
    return value;
}
const SettingKey<std::int64_t>& trashRetentionDays() {
    static const auto value = key<std::int64_t>(48, "S-050", std::int64_t{7});
    return value;
}
const SettingKey<bool>& searchIndexEnabled() {
    static const auto value = key<bool>(49, "S-051", true);
    return value;
}
const SettingKey<std::int64_t>& cacheDetailMaxMb() {
    static const auto value = key<std::int64_t>(50, "S-052", std::int64_t{500});
    return value;
}
const SettingKey<std::int64_t>& cacheDetailTtlDays() {
    static const auto value = key<std::int64_t>(51, "S-053", std::int64_t{30});
    return value;
}
const SettingKey<std::optional<SettingJSONValue>>& quickPhrases() {
    static const auto value = key<std::optional<SettingJSONValue>>(53, "S-055", std::nullopt);
    return value;
}
const SettingKey<std::optional<SettingJSONValue>>& diffComments() {
    static const auto value = key<std::optional<SettingJSONValue>>(54, "S-056", std::nullopt);
    return value;
}
const SettingKey<bool>& uiReducedMotion() {
    static const auto value = key<bool>(55, "S-057", false);
    return value;
}
const SettingKey<bool>& appLockEnabled() {
    static const auto value = key<bool>(57, "S-059", false);
    return value;
}
const SettingKey<std::string>& appLockTimeout() {
    static const auto value = key<std::string>(58, "S-060", std::string("default"));
    return value;
}
const SettingKey<bool>& appLockHideInSwitcher() {
    static const auto value = key<bool>(59, "S-061", false);
    return value;
}
const SettingKey<bool>& appLockAutoDisabledNotice() {
    static const auto value = key<bool>(60, "S-062", false);
    return value;
}
const SettingKey<bool>& experimentsFrameMonitor() {
    static const auto value = key<bool>(61, "S-063", false);
    return value;
}
const SettingKey<bool>& experimentsLaunchAnimationAlways() {
    static const auto value = key<bool>(62, "S-064", false);
    return value;
}
const SettingKey<std::optional<std::string>>& launchAnimationLastShownDay() {
    static const auto value = key<std::optional<std::string>>(63, "S-065", std::nullopt);
    return value;
}
const SettingKey<bool>& networkPromptWarmupDone() {
    static const auto value = key<bool>(64, "S-072", false);
    return value;
}
const SettingKey<bool>& migrationsPurgeDone() {
    static const auto value = key<bool>(65, "S-073", false);
    return value;
}
const SettingKey<std::optional<SettingJSONValue>>& accountFlags() {
    static const auto value = key<std::optional<SettingJSONValue>>(66, "S-074", std::nullopt);
    return value;
}
const SettingKey<bool>& watchPaired() {
    static const auto value = key<bool>(67, "S-075", false);
    return value;
}
const SettingKey<std::optional<SettingJSONValue>>& debugOverrides() {
    static const auto value = key<std::optional<SettingJSONValue>>(68, "S-076", std::nullopt);
    return value;
}
const SettingKey<SettingJSONValue>& usageAgentFilter() {
    static const auto value = jsonKey<SettingJSONValue>(116, "S-125");
    return value;
}
const SettingKey<std::string>& usageRange() {
    static const auto value = key<std::string>(117, "S-126", std::string("7d"));
    return value;
}
const SettingKey<std::optional<std::string>>& usageLastTab() {
    static const auto value = key<std::optional<std::string>>(118, "S-127", std::nullopt);
    return value;
}
const SettingKey<bool>& usageShowCost() {
    static const auto value = key<bool>(119, "S-128", true);
    return value;
}

} // namespace Phone

namespace Shared {

const SettingKey<std::int64_t>& archiveAutoDays() {
    static const auto value = key<std::int64_t>(47, "S-049", std::int64_t{30});
    return value;
}
const SettingKey<std::string>& approvalAlwaysAllowScope() {
    static const auto value = key<std::string>(52, "S-054", std::string("conversation"));
    return value;
}
const SettingKey<bool>& uiLargeText() {
    static const auto value = key<bool>(56, "S-058", false);
    return value;
}

} // namespace Shared

namespace Watch {

const SettingKey<SettingJSONValue>& voiceTarget() {
    static const auto value = jsonKey<SettingJSONValue>(69, "S-077");
    return value;
}
const SettingKey<std::string>& voiceLanguage() {
    static const auto value = key<std::string>(70, "S-078", std::string("chinese"));
    return value;
}
const SettingKey<bool>& directEnabled() {
    static const auto value = key<bool>(71, "S-079", true);
    return value;
}
const SettingKey<SettingJSONValue>& dismissedFinishes() {
    static const auto value = jsonKey<SettingJSONValue>(72, "S-080");
    return value;
}

} // namespace Watch

namespace Mac {

const SettingKey<bool>& loginItemAutoRegistered() {
    static const auto value = key<bool>(73, "S-082", false);
    return value;
}
const SettingKey<bool>& preventSleep() {
    static const auto value = key<bool>(74, "S-083", true);
    return value;
}
const SettingKey<bool>& dockIconShow() {
    static const auto value = key<bool>(75, "S-084", false);
    return value;
}
const SettingKey<bool>& menubarTipDismissed() {
    static const auto value = key<bool>(76, "S-085", false);
    return value;
}
const SettingKey<bool>& onboardingCompleted() {
    static const auto value = key<bool>(77, "S-086", false);
    return value;
}
const SettingKey<bool>& migrationsSendToPhoneCleanupDone() {
    static const auto value = key<bool>(78, "S-087", false);
    return value;
}
const SettingKey<std::optional<std::string>>& permissionFingerprintPattern() {
    static const auto value = key<std::optional<std::string>>(79, "S-088", std::nullopt);
    return value;
}
const SettingKey<bool>& legacyUseUpstreamCli() {
    static const auto value = key<bool>(80, "S-089", false);
    return value;
}
const SettingKey<bool>& usageReportingEnabled() {
    static const auto value = key<bool>(81, "S-090", true);
    return value;
}
const SettingKey<bool>& usageReportingShowProjectNames() {
    static const auto value = key<bool>(82, "S-091", true);
    return value;
}
const SettingKey<bool>& usageExperimentalAdapters() {
    static const auto value = key<bool>(83, "S-092", true);
    return value;
}
const SettingKey<bool>& usageAgentEnabledPattern() {
    static const auto value = key<bool>(84, "S-093", true);
    return value;
}
const SettingKey<bool>& usageAdaptiveRefresh() {
    static const auto value = key<bool>(85, "S-094", true);
    return value;
}
const SettingKey<std::string>& menubarStyle() {
    static const auto value = key<std::string>(86, "S-095", std::string("icon"));
    return value;
}
const SettingKey<SettingJSONValue>& usageAlertBudgets() {
    static const auto value = jsonKey<SettingJSONValue>(87, "S-096");
    return value;
}
const SettingKey<bool>& terminalInjectEnabled() {
    static const auto value = key<bool>(88, "S-097", true);
    return value;
}
const SettingKey<bool>& terminalInjectConsented() {
    static const auto value = key<bool>(89, "S-098", false);
    return value;
}
const SettingKey<bool>& terminalInjectAutomationAsked() {
    static const auto value = key<bool>(90, "S-099", false);
    return value;
}
const SettingKey<std::optional<bool>>& terminalMirrorEnabled() {
    static const auto value = key<std::optional<bool>>(91, "S-100", std::nullopt);
    return value;
}
const SettingKey<bool>& terminalMirrorDshEnabled() {
    static const auto value = key<bool>(92, "S-101", true);
    return value;
}
const SettingKey<std::int64_t>& terminalMirrorCodexWindowDays() {
    static const auto value = key<std::int64_t>(93, "S-102", std::int64_t{30});
    return value;
}
const SettingKey<SettingJSONValue>& terminalMirrorExcludedProjects() {
    static const auto value = jsonKey<SettingJSONValue>(94, "S-103");
    return value;
}
const SettingKey<bool>& terminalClaudeSync() {
    static const auto value = key<bool>(95, "S-104", false);
    return value;
}
const SettingKey<bool>& phoneFileNotifications() {
    static const auto value = key<bool>(96, "S-105", true);
    return value;
}
const SettingKey<SettingJSONValue>& phoneFilesRememberedProjects() {
    static const auto value = jsonKey<SettingJSONValue>(97, "S-106");
    return value;
}
const SettingKey<std::optional<std::string>>& windowSelectedConversation() {
    static const auto value = key<std::optional<std::string>>(98, "S-107", std::nullopt);
    return value;
}
const SettingKey<SettingJSONValue>& windowGroupCollapsed() {
    static const auto value = jsonKey<SettingJSONValue>(99, "S-108");
    return value;
}
const SettingKey<std::optional<SettingJSONValue>>& windowSplit() {
    static const auto value = key<std::optional<SettingJSONValue>>(100, "S-109", std::nullopt);
    return value;
}
const SettingKey<std::string>& windowFilter() {
    static const auto value = key<std::string>(101, "S-110", std::string("all"));
    return value;
}
const SettingKey<std::optional<SettingJSONValue>>& mcpEndpoint() {
    static const auto value = key<std::optional<SettingJSONValue>>(102, "S-111", std::nullopt);
    return value;
}
const SettingKey<SettingJSONValue>& usageAgentFilter() {
    static const auto value = jsonKey<SettingJSONValue>(120, "S-129");
    return value;
}
const SettingKey<std::string>& usageRange() {
    static const auto value = key<std::string>(121, "S-130", std::string("7d"));
    return value;
}
const SettingKey<std::optional<std::string>>& usageLastTab() {
    static const auto value = key<std::optional<std::string>>(122, "S-131", std::nullopt);
    return value;
}
const SettingKey<bool>& usageShowCost() {
    static const auto value = key<bool>(123, "S-132", true);
    return value;
}

SettingKey<std::optional<std::string>> permissionFingerprint(std::string_view id) {
    return detail::fromTemplate(permissionFingerprintPattern(), "<id>", id);
}

SettingKey<bool> usageAgentEnabled(std::string_view agentID) {
    return detail::fromTemplate(usageAgentEnabledPattern(), "<agent_id>", agentID);
}

} // namespace Mac

namespace CLI {

const SettingKey<bool>& onboardingCompleted() {
    static const auto value = key<bool>(103, "S-112", false);
    return value;
}
const SettingKey<std::optional<std::string>>& machineId() {
    static const auto value = key<std::optional<std::string>>(104, "S-113", std::nullopt);
    return value;
}
const SettingKey<bool>& machineConfirmedByServer() {
    static const auto value = key<bool>(105, "S-114", false);
    return value;
}
const SettingKey<std::optional<bool>>& daemonAutoStartWithCli() {
    static const auto value = key<std::optional<bool>>(106, "S-115", std::nullopt);
    return value;
}
const SettingKey<bool>& claudeChromeMode() {
    static const auto value = key<bool>(107, "S-116", false);
    return value;
}
const SettingKey<std::optional<SettingJSONValue>>& sandboxConfig() {
    static const auto value = key<std::optional<SettingJSONValue>>(108, "S-117", std::nullopt);
    return value;
}
const SettingKey<std::optional<std::string>>& serverUrl() {
    static const auto value = key<std::optional<std::string>>(109, "S-118", std::nullopt);
    return value;
}
const SettingKey<std::optional<std::string>>& serverWebappUrl() {
    static const auto value = key<std::optional<std::string>>(110, "S-119", std::nullopt);
    return value;
}
const SettingKey<std::optional<std::string>>& machineNickname() {
    static const auto value = key<std::optional<std::string>>(111, "S-120", std::nullopt);
    return value;
}
const SettingKey<bool>& scheduleEnabled() {
    static const auto value = key<bool>(112, "S-121", true);
    return value;
}
const SettingKey<bool>& skillAgentEnabled() {
    static const auto value = key<bool>(113, "S-122", true);
    return value;
}
const SettingKey<std::optional<SettingJSONValue>>& envOverrides() {
    static const auto value = key<std::optional<SettingJSONValue>>(114, "S-123", std::nullopt);
    return value;
}
const SettingKey<std::optional<SettingJSONValue>>& daemonState() {
    static const auto value = key<std::optional<SettingJSONValue>>(115, "S-124", std::nullopt);
    return value;
}

} // namespace CLI

const std::vector<std::shared_ptr<const AnySettingKey>>& all() {
    static const std::vector<std::shared_ptr<const AnySettingKey>> keys = {
        detail::copy(Phone::notifyApprovalAlerts()),
        detail::copy(Phone::notifyCompletionAlerts()),
        detail::copy(Phone::notifyErrorAlerts()),
        detail::copy(Phone::notifyOfflineAlerts()),
        detail::copy(Phone::notifyFileAlerts()),
        detail::copy(Phone::notifyQuietHoursEnabled()),
        detail::copy(Phone::notifyQuietHoursStartHour()),
        detail::copy(Phone::notifyQuietHoursEndHour()),
        detail::copy(Phone::notifyQuietHoursTz()),
        detail::copy(Phone::notifyQuietHoursApprovalException()),
        detail::copy(Phone::notifySubagentDoneAlerts()),
        detail::copy(Phone::notifyIdleAlerts()),
        detail::copy(Phone::notifyIdleAlertMinutes()),
        detail::copy(Phone::notifyMarketingEnabled()),
        detail::copy(Phone::notifyRules()),
        detail::copy(Phone::liveActivitiesEnabled()),
        detail::copy(Phone::usageAlertsEnabled()),
        detail::copy(Phone::usageAlertsBudgets()),
        detail::copy(Phone::pushAuthorization()),
        detail::copy(Phone::newTaskDefaultAgentId()),
        detail::copy(Phone::newTaskDefaultMachineId()),
        detail::copy(Phone::newTaskAgentDefaults()),
        detail::copy(Phone::newTaskConfirmMachine()),
        detail::copy(Phone::newTaskLastSelection()),
        detail::copy(Phone::voiceLanguage()),
        detail::copy(Phone::voiceSendMode()),
        detail::copy(Phone::voiceHaptics()),
        detail::copy(Phone::homeScope()),
        detail::copy(Phone::homeNewTaskButton()),
        detail::copy(Phone::homeLayout()),
        detail::copy(Phone::machineColorIndex()),
        detail::copy(Phone::machineMonitorOnly()),
        detail::copy(Phone::sessionsGrouping()),
        detail::copy(Phone::sessionsByMachineLayout()),
        detail::copy(Phone::sessionsCompact()),
        detail::copy(Phone::sessionsFilterMachines()),
        detail::copy(Phone::sessionsFilterAgents()),
        detail::copy(Phone::sessionsCollapsed()),
        detail::copy(Phone::sessionsWaitingCollapsed()),
        detail::copy(Phone::sessionsTimelineDefault()),
        detail::copy(Phone::sessionsFilter()),
        detail::copy(Phone::sessionsAgentDefault()),
        detail::copy(Phone::conversationPinned()),
        detail::copy(Phone::conversationArchived()),
        detail::copy(Phone::conversationHidden()),
        detail::copy(Phone::conversationPurged()),
        detail::copy(Phone::conversationUnread()),
        detail::copy(Shared::archiveAutoDays()),
        detail::copy(Phone::trashRetentionDays()),
        detail::copy(Phone::searchIndexEnabled()),
        detail::copy(Phone::cacheDetailMaxMb()),
        detail::copy(Phone::cacheDetailTtlDays()),
        detail::copy(Shared::approvalAlwaysAllowScope()),
        detail::copy(Phone::quickPhrases()),
        detail::copy(Phone::diffComments()),
        detail::copy(Phone::uiReducedMotion()),
        detail::copy(Shared::uiLargeText()),
        detail::copy(Phone::appLockEnabled()),
        detail::copy(Phone::appLockTimeout()),
        detail::copy(Phone::appLockHideInSwitcher()),
        detail::copy(Phone::appLockAutoDisabledNotice()),
        detail::copy(Phone::experimentsFrameMonitor()),
        detail::copy(Phone::experimentsLaunchAnimationAlways()),
        detail::copy(Phone::launchAnimationLastShownDay()),
        detail::copy(Phone::networkPromptWarmupDone()),
        detail::copy(Phone::migrationsPurgeDone()),
        detail::copy(Phone::accountFlags()),
        detail::copy(Phone::watchPaired()),
        detail::copy(Phone::debugOverrides()),
        detail::copy(Watch::voiceTarget()),
        detail::copy(Watch::voiceLanguage()),
        detail::copy(Watch::directEnabled()),
        detail::copy(Watch::dismissedFinishes()),
        detail::copy(Mac::loginItemAutoRegistered()),
        detail::copy(Mac::preventSleep()),
        detail::copy(Mac::dockIconShow()),
        detail::copy(Mac::menubarTipDismissed()),
        detail::copy(Mac::onboardingCompleted()),
        detail::copy(Mac::migrationsSendToPhoneCleanupDone()),
        detail::copy(Mac::permissionFingerprintPattern()),
        detail::copy(Mac::legacyUseUpstreamCli()),
        detail::copy(Mac::usageReportingEnabled()),
        detail::copy(Mac::usageReportingShowProjectNames()),
        detail::copy(Mac::usageExperimentalAdapters()),
        detail::copy(Mac::usageAgentEnabledPattern()),
        detail::copy(Mac::usageAdaptiveRefresh()),
        detail::copy(Mac::menubarStyle()),
        detail::copy(Mac::usageAlertBudgets()),
        detail::copy(Mac::terminalInjectEnabled()),
        detail::copy(Mac::terminalInjectConsented()),
        detail::copy(Mac::terminalInjectAutomationAsked()),
        detail::copy(Mac::terminalMirrorEnabled()),
        detail::copy(Mac::terminalMirrorDshEnabled()),
        detail::copy(Mac::terminalMirrorCodexWindowDays()),
        detail::copy(Mac::terminalMirrorExcludedProjects()),
        detail::copy(Mac::terminalClaudeSync()),
        detail::copy(Mac::phoneFileNotifications()),
        detail::copy(Mac::phoneFilesRememberedProjects()),
        detail::copy(Mac::windowSelectedConversation()),
        detail::copy(Mac::windowGroupCollapsed()),
        detail::copy(Mac::windowSplit()),
        detail::copy(Mac::windowFilter()),
        detail::copy(Mac::mcpEndpoint()),
        detail::copy(CLI::onboardingCompleted()),
        detail::copy(CLI::machineId()),
        detail::copy(CLI::machineConfirmedByServer()),
        detail::copy(CLI::daemonAutoStartWithCli()),
        detail::copy(CLI::claudeChromeMode()),
        detail::copy(CLI::sandboxConfig()),
        detail::copy(CLI::serverUrl()),
        detail::copy(CLI::serverWebappUrl()),
        detail::copy(CLI::machineNickname()),
        detail::copy(CLI::scheduleEnabled()),
        detail::copy(CLI::skillAgentEnabled()),
        detail::copy(CLI::envOverrides()),
        detail::copy(CLI::daemonState()),
        detail::copy(Phone::usageAgentFilter()),
        detail::copy(Phone::usageRange()),
        detail::copy(Phone::usageLastTab()),
        detail::copy(Phone::usageShowCost()),
        detail::copy(Mac::usageAgentFilter()),
        detail::copy(Mac::usageRange()),
        detail::copy(Mac::usageLastTab()),
        detail::copy(Mac::usageShowCost()),
    };
    return keys;
}

} // namespace zentrova::store::SettingKeys
