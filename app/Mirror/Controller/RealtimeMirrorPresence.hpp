#pragma once
// The one realtime client the three mirror engines share, made lazily for the current account and
// replaced when the account token changes. An actor.

#include "app/Sessions/MirrorPresence.hpp"
#include "app/Sessions/UsageAccountContext.hpp"
#include "kit/Realtime/PeltoRealtime.hpp"
#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::app {

class RealtimeMirrorPresence final : public platform::Actor,
                                     public MirrorPresence,
                                     public std::enable_shared_from_this<RealtimeMirrorPresence> {
public:
    using ContextProvider = std::function<std::optional<UsageAccountContext>()>;
    using ClientFactory = std::function<std::shared_ptr<kit::PeltoRealtime>(kit::PeltoRealtimeConfiguration)>;
    static constexpr std::string_view clientName = "zentrova-mac-mirror/1.0";
    static constexpr int aliveAttempts = 10;
    static constexpr int notConnectedRetries = 10;
    static constexpr std::chrono::milliseconds retryPause{500};

    /// `sleeper` paces the retries (required, held: a retry may be under way as the presence goes);
    /// the strand is made on `executor`
    /// (the application's pool); `makeClient` builds the realtime client (`PeltoRealtime::factory`
    /// over the application's clock, sleeper and pool) and is required (std::invalid_argument);
    /// the client records into `diagnostics` (the relay's ring), which must outlive the presence.
    static std::shared_ptr<RealtimeMirrorPresence>
    make(ContextProvider contextProvider, std::shared_ptr<platform::Sleeper> sleeper,
         const platform::Executor& executor, ClientFactory makeClient, kit::PeltoDiagnostics& diagnostics);

    platform::Async<void> alive(std::string sessionId) override;
    platform::Async<kit::RealtimeMetadataUpdate> updateMetadata(std::string sessionId,
                                                                std::int64_t expectedVersion,
                                                                std::string encryptedMetadata) override;
    /// Closes and forgets the client; the next use makes a new one.
    platform::Async<void> disconnect();
    /// The client for the current account, made or replaced as needed; nothing without an account.
    platform::Async<std::shared_ptr<kit::PeltoRealtime>> connectedClient();

    /// The realtime settings of the mirror's client for an account, recording into `diagnostics`.
    static kit::PeltoRealtimeConfiguration configuration(const UsageAccountContext& context,
                                                         kit::PeltoDiagnostics& diagnostics);

private:
    RealtimeMirrorPresence(ContextProvider contextProvider, std::shared_ptr<platform::Sleeper> sleeper,
                           const platform::Executor& executor, ClientFactory makeClient,
                           kit::PeltoDiagnostics& diagnostics);
    platform::Async<std::shared_ptr<kit::PeltoRealtime>> clientOnStrand();
    platform::Async<void> disconnectOnStrand();

    ContextProvider contextProvider_;
    std::shared_ptr<platform::Sleeper> sleeper_;
    ClientFactory makeClient_;
    kit::PeltoDiagnostics& diagnostics_;
    std::shared_ptr<kit::PeltoRealtime> realtime_;
    std::optional<std::string> connectedToken_;
};

} // namespace zentrova::app
