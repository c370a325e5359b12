#pragma once
// Follows the selected account conversation live: each tick stream opens its own realtime connection
// with the daemon's account identity and ticks when the connection comes up (also after every
// reconnection, when changes may have been missed) and when the followed session itself changes.
// A version of another server, account or computer is never followed. Also hands out the daemon's
// running sessions, which the same refresh needs.

#include "app/Sessions/DaemonSessionChild.hpp"
#include "app/Sessions/UsageAccountContext.hpp"
#include "app/SessionsWindow/AccountTranscriptVersion.hpp"
#include "app/SessionsWindow/ConversationTickStream.hpp"
#include "kit/Realtime/PeltoRealtimeConfiguration.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zentrova::kit {
class PeltoRealtime;
struct RealtimeEvent;
} // namespace zentrova::kit

namespace zentrova::app {

struct SelectedConversationChanges {
    using ContextSource = std::function<std::optional<UsageAccountContext>()>;
    using Lister = std::function<platform::Async<std::optional<std::vector<DaemonSessionChild>>>()>;
    using RealtimeFactory =
        std::function<std::shared_ptr<kit::PeltoRealtime>(kit::PeltoRealtimeConfiguration)>;

    static constexpr const char* clientName = "zentrova-mac-window/1.0";

    /// Opens the tick stream of the conversation `version` names; the feed starts in the background.
    std::function<ConversationTickStream(AccountTranscriptVersion)> stream;
    /// The daemon's running sessions; nothing when the daemon could not be asked.
    Lister list;

    /// The feed over the relay's realtime channel; each feed runs on a strand of its own on `pool`
    /// (the application's). Making it opens nothing; `context` may be called on any thread.
    /// `realtime` makes the client (`PeltoRealtime::factory` over the application's clock, sleeper and
    /// pool) and is required (std::invalid_argument). The feeds record into `diagnostics` (the relay's
    /// ring), which must outlive them.
    static SelectedConversationChanges live(ContextSource context, Lister lister, platform::Executor pool,
                                            RealtimeFactory realtime, kit::PeltoDiagnostics& diagnostics);

    /// The connection settings of a feed for `account`, recording into `diagnostics`.
    static kit::PeltoRealtimeConfiguration configuration(const UsageAccountContext& account,
                                                         kit::PeltoDiagnostics& diagnostics);
    /// The session an event of a counting kind names; nothing for every other event.
    static std::optional<std::string> changedSession(const kit::RealtimeEvent& event);
};

} // namespace zentrova::app
