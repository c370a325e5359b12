#pragma once
// The vocabulary shared with the always-on assistant on a computer: its remote-call names, the
// constants both sides agree on, and the failure a call answers with.

#include "platform/WireEnum.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::domain {

struct ZentRPC {
    ZentRPC() = delete;

    static constexpr std::string_view defaultAssistant = "default";
    /// The Hermes version the assistant needs, for a computer known only by its published state.
    static constexpr std::string_view requiredHermesVersion = "0.22.2";

    /// This side's limits of the identity documents (the assistant reports its own with each reply).
    struct IdentityLimits {
        static constexpr std::int64_t soul = 20000;
        static constexpr std::int64_t memory = 2200;
        static constexpr std::int64_t user = 1375;
    };

    enum class Method {
        status,
        enable,
        disable,
        modelGet,
        modelList,
        modelSet,
        sessionList,
        sessionCreate,
        sessionRename,
        sessionDelete,
        search,
        activityList,
        cronList,
        cronCreate,
        cronUpdate,
        cronPause,
        cronResume,
        cronTrigger,
        cronDelete,
        displayStatus,
        displayThumbnail,
        sessionOpen,
        autonomyGet,
        autonomySet,
        notifyGet,
        notifySet,
        approvalsGet,
        approvalsSet,
        identityGet,
        identitySet,
        assistantList,
        assistantCreate,
        assistantUpdate,
        assistantDelete,
    };

    /// The method names as sent, case-sensitive, in declaration order.
    static constexpr auto methodNames = platform::makeWireTable<Method>(
        std::pair{Method::status, "zent-status"}, std::pair{Method::enable, "zent-enable"},
        std::pair{Method::disable, "zent-disable"}, std::pair{Method::modelGet, "zent-hermes-model-get"},
        std::pair{Method::modelList, "zent-hermes-model-list"},
        std::pair{Method::modelSet, "zent-hermes-model-set"},
        std::pair{Method::sessionList, "zent-session-list"},
        std::pair{Method::sessionCreate, "zent-session-create"},
        std::pair{Method::sessionRename, "zent-session-rename"},
        std::pair{Method::sessionDelete, "zent-session-delete"}, std::pair{Method::search, "zent-search"},
        std::pair{Method::activityList, "zent-activity-list"}, std::pair{Method::cronList, "zent-cron-list"},
        std::pair{Method::cronCreate, "zent-cron-create"}, std::pair{Method::cronUpdate, "zent-cron-update"},
        std::pair{Method::cronPause, "zent-cron-pause"}, std::pair{Method::cronResume, "zent-cron-resume"},
        std::pair{Method::cronTrigger, "zent-cron-trigger"},
        std::pair{Method::cronDelete, "zent-cron-delete"},
        std::pair{Method::displayStatus, "zent-display-status"},
        std::pair{Method::displayThumbnail, "zent-display-thumbnail"},
        std::pair{Method::sessionOpen, "zent-session-open"},
        std::pair{Method::autonomyGet, "zent-autonomy-get"},
        std::pair{Method::autonomySet, "zent-autonomy-set"}, std::pair{Method::notifyGet, "zent-notify-get"},
        std::pair{Method::notifySet, "zent-notify-set"},
        std::pair{Method::approvalsGet, "zent-hermes-approvals-get"},
        std::pair{Method::approvalsSet, "zent-hermes-approvals-set"},
        std::pair{Method::identityGet, "zent-identity-get"},
        std::pair{Method::identitySet, "zent-identity-set"},
        std::pair{Method::assistantList, "zent-assistant-list"},
        std::pair{Method::assistantCreate, "zent-assistant-create"},
        std::pair{Method::assistantUpdate, "zent-assistant-update"},
        std::pair{Method::assistantDelete, "zent-assistant-delete"});

    static constexpr std::string_view name(Method method) { return methodNames.name(method); }
};

/// The failure codes this side knows; any other code is kept as text by ZentRpcFailure.
enum class ZentRpcErrorCode {
    zentDisabled,
    invalidParams,
    unsupportedPlatform,
    notInstalled,
    versionTooOld,
    hermesUnavailable,
    hermesAsleep,
    serveReadinessTimeout,
    gatewayPlatformsConfigured,
    timeout,
    requestFailed,
    internal,
    assistantNotFound,
    assistantLimitReached,
    assistantNameDuplicate,
    assistantProviderKeyMissing,
    storeCorrupt,
    storeRekeyFailed,
};

inline constexpr auto zentRpcErrorCodes = platform::makeWireTable<ZentRpcErrorCode>(
    std::pair{ZentRpcErrorCode::zentDisabled, "zent-disabled"},
    std::pair{ZentRpcErrorCode::invalidParams, "invalid-params"},
    std::pair{ZentRpcErrorCode::unsupportedPlatform, "unsupported-platform"},
    std::pair{ZentRpcErrorCode::notInstalled, "not-installed"},
    std::pair{ZentRpcErrorCode::versionTooOld, "version-too-old"},
    std::pair{ZentRpcErrorCode::hermesUnavailable, "hermes-unavailable"},
    std::pair{ZentRpcErrorCode::hermesAsleep, "hermes-asleep"},
    std::pair{ZentRpcErrorCode::serveReadinessTimeout, "serve-readiness-timeout"},
    std::pair{ZentRpcErrorCode::gatewayPlatformsConfigured, "gateway-platforms-configured"},
    std::pair{ZentRpcErrorCode::timeout, "timeout"},
    std::pair{ZentRpcErrorCode::requestFailed, "request-failed"},
    std::pair{ZentRpcErrorCode::internal, "internal"},
    std::pair{ZentRpcErrorCode::assistantNotFound, "assistant-not-found"},
    std::pair{ZentRpcErrorCode::assistantLimitReached, "assistant-limit-reached"},
    std::pair{ZentRpcErrorCode::assistantNameDuplicate, "assistant-name-duplicate"},
    std::pair{ZentRpcErrorCode::assistantProviderKeyMissing, "assistant-provider-key-missing"},
    std::pair{ZentRpcErrorCode::storeCorrupt, "store-corrupt"},
    std::pair{ZentRpcErrorCode::storeRekeyFailed, "store-rekey-failed"});

/// What a call answered instead of a result: the code exactly as sent and the computer's message.
struct ZentRpcFailure {
    std::string code;
    std::string message;

    /// The known case whose wire text equals `code` exactly; nothing for any other code.
    std::optional<ZentRpcErrorCode> knownCode() const { return zentRpcErrorCodes.parse(code); }

    friend bool operator==(const ZentRpcFailure&, const ZentRpcFailure&) = default;
};

} // namespace zentrova::domain
