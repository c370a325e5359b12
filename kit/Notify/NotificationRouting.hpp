#pragma once
// The one table of every event a device can be told about: whether it is pushed, whether it is kept
// in the inbox history, whether it counts as a phone history event, and the kind word its push
// carries. Stateless.

#include <array>
#include <optional>
#include <string_view>

namespace zentrova::kit {

enum class NotificationEvent {
    sessionContent,
    approvalNeeded,
    question,
    turnFinished,
    turnFailed,
    reminderDue,
    computerOffline,
    quotaCritical,
    explicitMessage,
    explicitFile,
    explicitPreview,
    computerInfo,
    approvalResult,
};

struct NotificationRoute {
    bool push = false;
    bool inbox = false;

    static const NotificationRoute none;
    static const NotificationRoute needsUser;
    static const NotificationRoute historyOnly;

    friend bool operator==(const NotificationRoute&, const NotificationRoute&) = default;
};

inline constexpr NotificationRoute NotificationRoute::none{false, false};
inline constexpr NotificationRoute NotificationRoute::needsUser{true, true};
inline constexpr NotificationRoute NotificationRoute::historyOnly{false, true};

struct NotificationRouting {
    struct Row {
        NotificationEvent event;
        /// The kind word of its push; empty for the events that no push names.
        std::string_view pushKind;
        NotificationRoute route;
        bool isPhoneHistoryEvent;
    };

    static const std::array<Row, 13> table;

    static NotificationRoute route(NotificationEvent event);
    /// Exact, case-sensitive; no kind and any word not in the table give `sessionContent`.
    static NotificationEvent event(std::optional<std::string_view> pushKind);
    static bool isPhoneHistoryEvent(NotificationEvent event);
};

} // namespace zentrova::kit
