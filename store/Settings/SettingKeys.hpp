#pragma once
// The registry of every setting of every surface: one typed key constant per setting, grouped by
// surface, and the list of all keys in ascending order of their codes. Each constant is built once, on
// first use, from its row of the setting_def seed, which holds the row texts; the registry adds the
// code, the typed default and the template.

#include "store/Settings/SettingKey.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::store::SettingKeys {

namespace Phone {
const SettingKey<bool>& notifyApprovalAlerts();                               // S-001
const SettingKey<bool>& notifyCompletionAlerts();                             // S-002
const SettingKey<bool>& notifyErrorAlerts();                                  // S-003
const SettingKey<bool>& notifyOfflineAlerts();                                // S-004
const SettingKey<bool>& notifyFileAlerts();                                   // S-005
const SettingKey<bool>& notifyQuietHoursEnabled();                            // S-006
const SettingKey<std::int64_t>& notifyQuietHoursStartHour();                  // S-007
const SettingKey<std::int64_t>& notifyQuietHoursEndHour();                    // S-008
const SettingKey<std::string>& notifyQuietHoursTz();                          // S-009
const SettingKey<bool>& notifyQuietHoursApprovalException();                  // S-010
const SettingKey<bool>& notifySubagentDoneAlerts();                           // S-011
const SettingKey<bool>& notifyIdleAlerts();                                   // S-012
const SettingKey<std::int64_t>& notifyIdleAlertMinutes();                     // S-013
const SettingKey<bool>& notifyMarketingEnabled();                             // S-014
const SettingKey<SettingJSONValue>& notifyRules();                            // S-015
const SettingKey<bool>& liveActivitiesEnabled();                              // S-016
const SettingKey<bool>& usageAlertsEnabled();                                 // S-017
const SettingKey<SettingJSONValue>& usageAlertsBudgets();                     // S-018
const SettingKey<std::string>& pushAuthorization();                           // S-019
const SettingKey<std::optional<std::string>>& newTaskDefaultAgentId();        // S-020
const SettingKey<std::optional<std::string>>& newTaskDefaultMachineId();      // S-021
const SettingKey<SettingJSONValue>& newTaskAgentDefaults();                   // S-022
const SettingKey<bool>& newTaskConfirmMachine();                              // S-023
const SettingKey<std::optional<SettingJSONValue>>& newTaskLastSelection();    // S-024
const SettingKey<std::string>& voiceLanguage();                               // S-025
const SettingKey<std::string>& voiceSendMode();                               // S-026
const SettingKey<bool>& voiceHaptics();                                       // S-027
const SettingKey<SettingJSONValue>& homeScope();                              // S-028
const SettingKey<SettingJSONValue>& homeNewTaskButton();                      // S-029
const SettingKey<std::optional<SettingJSONValue>>& homeLayout();              // S-030
const SettingKey<std::optional<std::int64_t>>& machineColorIndex();           // S-031
const SettingKey<bool>& machineMonitorOnly();                                 // S-032
const SettingKey<std::string>& sessionsGrouping();                            // S-033
const SettingKey<std::optional<SettingJSONValue>>& sessionsByMachineLayout(); // S-034
const SettingKey<bool>& sessionsCompact();                                    // S-035
const SettingKey<SettingJSONValue>& sessionsFilterMachines();                 // S-036
const SettingKey<SettingJSONValue>& sessionsFilterAgents();                   // S-037
const SettingKey<SettingJSONValue>& sessionsCollapsed();                      // S-038
const SettingKey<bool>& sessionsWaitingCollapsed();                           // S-039
const SettingKey<std::optional<std::string>>& sessionsTimelineDefault();      // S-040
const SettingKey<std::string>& sessionsFilter();                              // S-041
const SettingKey<std::optional<std::string>>& sessionsAgentDefault();         // S-042
const SettingKey<bool>& conversationPinned();                                 // S-043
const SettingKey<bool>& conversationArchived();                               // S-044
const SettingKey<bool>& conversationHidden();                                 // S-045
const SettingKey<bool>& conversationPurged();                                 // S-046
const SettingKey<bool>& conversationUnread();                                 // S-047
const SettingKey<std::int64_t>& trashRetentionDays();                         // S-050
const SettingKey<bool>& searchIndexEnabled();                                 // S-051
const SettingKey<std::int64_t>& cacheDetailMaxMb();                           // S-052
const SettingKey<std::int64_t>& cacheDetailTtlDays();                         // S-053
const SettingKey<std::optional<SettingJSONValue>>& quickPhrases();            // S-055
const SettingKey<std::optional<SettingJSONValue>>& diffComments();            // S-056
const SettingKey<bool>& uiReducedMotion();                                    // S-057
const SettingKey<bool>& appLockEnabled();                                     // S-059
const SettingKey<std::string>& appLockTimeout();                              // S-060
const SettingKey<bool>& appLockHideInSwitcher();                              // S-061
const SettingKey<bool>& appLockAutoDisabledNotice();                          // S-062
const SettingKey<bool>& experimentsFrameMonitor();                            // S-063
const SettingKey<bool>& experimentsLaunchAnimationAlways();                   // S-064
const SettingKey<std::optional<std::string>>& launchAnimationLastShownDay();  // S-065
const SettingKey<bool>& networkPromptWarmupDone();                            // S-072
const SettingKey<bool>& migrationsPurgeDone();                                // S-073
const SettingKey<std::optional<SettingJSONValue>>& accountFlags();            // S-074
const SettingKey<bool>& watchPaired();                                        // S-075
const SettingKey<std::optional<SettingJSONValue>>& debugOverrides();          // S-076
const SettingKey<SettingJSONValue>& usageAgentFilter();                       // S-125
const SettingKey<std::string>& usageRange();                                  // S-126
const SettingKey<std::optional<std::string>>& usageLastTab();                 // S-127
const SettingKey<bool>& usageShowCost();                                      // S-128
} // namespace Phone

namespace Shared {
const SettingKey<std::int64_t>& archiveAutoDays();         // S-049
const SettingKey<std::string>& approvalAlwaysAllowScope(); // S-054
const SettingKey<bool>& uiLargeText();                     // S-058
} // namespace Shared

namespace Watch {
const SettingKey<SettingJSONValue>& voiceTarget();       // S-077
const SettingKey<std::string>& voiceLanguage();          // S-078
const SettingKey<bool>& directEnabled();                 // S-079
const SettingKey<SettingJSONValue>& dismissedFinishes(); // S-080
} // namespace Watch

namespace Mac {
const SettingKey<bool>& loginItemAutoRegistered();                            // S-082
const SettingKey<bool>& preventSleep();                                       // S-083
const SettingKey<bool>& dockIconShow();                                       // S-084
const SettingKey<bool>& menubarTipDismissed();                                // S-085
const SettingKey<bool>& onboardingCompleted();                                // S-086
const SettingKey<bool>& migrationsSendToPhoneCleanupDone();                   // S-087
const SettingKey<std::optional<std::string>>& permissionFingerprintPattern(); // S-088
const SettingKey<bool>& legacyUseUpstreamCli();                               // S-089
const SettingKey<bool>& usageReportingEnabled();                              // S-090
const SettingKey<bool>& usageReportingShowProjectNames();                     // S-091
const SettingKey<bool>& usageExperimentalAdapters();                          // S-092
const SettingKey<bool>& usageAgentEnabledPattern();                           // S-093
const SettingKey<bool>& usageAdaptiveRefresh();                               // S-094
const SettingKey<std::string>& menubarStyle();                                // S-095
const SettingKey<SettingJSONValue>& usageAlertBudgets();                      // S-096
const SettingKey<bool>& terminalInjectEnabled();                              // S-097
const SettingKey<bool>& terminalInjectConsented();                            // S-098
const SettingKey<bool>& terminalInjectAutomationAsked();                      // S-099
const SettingKey<std::optional<bool>>& terminalMirrorEnabled();               // S-100
const SettingKey<bool>& terminalMirrorDshEnabled();                           // S-101
const SettingKey<std::int64_t>& terminalMirrorCodexWindowDays();              // S-102
const SettingKey<SettingJSONValue>& terminalMirrorExcludedProjects();         // S-103
const SettingKey<bool>& terminalClaudeSync();                                 // S-104
const SettingKey<bool>& phoneFileNotifications();                             // S-105
const SettingKey<SettingJSONValue>& phoneFilesRememberedProjects();           // S-106
const SettingKey<std::optional<std::string>>& windowSelectedConversation();   // S-107
const SettingKey<SettingJSONValue>& windowGroupCollapsed();                   // S-108
const SettingKey<std::optional<SettingJSONValue>>& windowSplit();             // S-109
const SettingKey<std::string>& windowFilter();                                // S-110
const SettingKey<std::optional<SettingJSONValue>>& mcpEndpoint();             // S-111
const SettingKey<SettingJSONValue>& usageAgentFilter();                       // S-129
const SettingKey<std::string>& usageRange();                                  // S-130
const SettingKey<std::optional<std::string>>& usageLastTab();                 // S-131
const SettingKey<bool>& usageShowCost();                                      // S-132
/// The fingerprint setting of one permission: "permission_fingerprint." and the id, no default;
/// the metadata is the template row's, its pattern included. The id is used as it is.
SettingKey<std::optional<std::string>> permissionFingerprint(std::string_view id);
/// Whether usage is collected for one agent: "usage.agent_enabled." and the id, default true.
SettingKey<bool> usageAgentEnabled(std::string_view agentID);
} // namespace Mac

namespace CLI {
const SettingKey<bool>& onboardingCompleted();                      // S-112
const SettingKey<std::optional<std::string>>& machineId();          // S-113
const SettingKey<bool>& machineConfirmedByServer();                 // S-114
const SettingKey<std::optional<bool>>& daemonAutoStartWithCli();    // S-115
const SettingKey<bool>& claudeChromeMode();                         // S-116
const SettingKey<std::optional<SettingJSONValue>>& sandboxConfig(); // S-117
const SettingKey<std::optional<std::string>>& serverUrl();          // S-118
const SettingKey<std::optional<std::string>>& serverWebappUrl();    // S-119
const SettingKey<std::optional<std::string>>& machineNickname();    // S-120
const SettingKey<bool>& scheduleEnabled();                          // S-121
const SettingKey<bool>& skillAgentEnabled();                        // S-122
const SettingKey<std::optional<SettingJSONValue>>& envOverrides();  // S-123
const SettingKey<std::optional<SettingJSONValue>>& daemonState();   // S-124
} // namespace CLI

/// Every registry key, 124 entries in ascending code order; the templates appear as themselves.
const std::vector<std::shared_ptr<const AnySettingKey>>& all();

} // namespace zentrova::store::SettingKeys
