/*
 * Keeps one realtime client for the current account and sends keep-alives and metadata updates
 * through it. Both operations run on the actor's strand and first call clientOnStrand, which
 * reuses, replaces or creates the client according to the account token. The strand is free while
 * a coroutine awaits, so realtime_ may change across each co_await and is set or looked at again
 * around them. Failed sends are repeated after a fixed pause, up to a limit.
 */
#include "app/Mirror/Controller/RealtimeMirrorPresence.hpp"

#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Realtime/PeltoRealtimeError.hpp"

#include <stdexcept>

namespace zentrova::app {

using platform::Async;

std::shared_ptr<RealtimeMirrorPresence>
RealtimeMirrorPresence::make(ContextProvider contextProvider, std::shared_ptr<platform::Sleeper> sleeper,
                             const platform::Executor& executor, ClientFactory makeClient,
                             kit::PeltoDiagnostics& diagnostics) {
    return std::shared_ptr<RealtimeMirrorPresence>(new RealtimeMirrorPresence(
        std::move(contextProvider), std::move(sleeper), executor, std::move(makeClient), diagnostics));
}

RealtimeMirrorPresence::RealtimeMirrorPresence(ContextProvider contextProvider,
                                               std::shared_ptr<platform::Sleeper> sleeper,
                                               const platform::Executor& executor, ClientFactory makeClient,
                                               kit::PeltoDiagnostics& diagnostics)
    : platform::Actor(executor)
    , contextProvider_(std::move(contextProvider))
    , sleeper_(std::move(sleeper))
    , makeClient_(std::move(makeClient))
    , diagnostics_(diagnostics) {
    // The checks read the members because the parameters have already been moved from.
    if (!makeClient_)
        throw std::invalid_argument("the mirror's presence needs a realtime client factory");
    if (!sleeper_)
        throw std::invalid_argument("the mirror's presence needs a sleeper");
}

kit::PeltoRealtimeConfiguration RealtimeMirrorPresence::configuration(const UsageAccountContext& context,
                                                                      kit::PeltoDiagnostics& diagnostics) {
    kit::PeltoRealtimeConfiguration configuration;
    configuration.endpoint = context.serverURL;
    configuration.token = context.token;
    configuration.peltoClient = std::string(clientName);
    configuration.initialAppState = "background";
    configuration.rpcTimeout = std::chrono::seconds(50);
    configuration.diagnostics = &diagnostics;
    configuration.livenessProbeInterval = std::chrono::seconds(8);
    configuration.livenessProbeTimeout = std::chrono::seconds(4);
    configuration.connectStallTimeout = std::chrono::seconds(6);
    return configuration;
}

Async<std::shared_ptr<kit::PeltoRealtime>> RealtimeMirrorPresence::connectedClient() {
    return isolated<std::shared_ptr<kit::PeltoRealtime>>(
        [this]() -> Async<std::shared_ptr<kit::PeltoRealtime>> { return clientOnStrand(); });
}

Async<std::shared_ptr<kit::PeltoRealtime>> RealtimeMirrorPresence::clientOnStrand() {
    assertOnStrand();
    // The account is asked for on each call, so a new token takes effect at the next use. With no
    // account the result is null and an existing client is left as it is.
    const auto context = contextProvider_ ? contextProvider_() : std::nullopt;
    if (!context) {
        co_return nullptr;
    }
    if (realtime_ && connectedToken_ == context->token) {
        co_return realtime_;
    }
    if (realtime_) {
        // The old client leaves realtime_ before the await, so a caller that runs during the
        // disconnect cannot pick up a client that is closing.
        auto old = std::move(realtime_);
        realtime_.reset();
        co_await old->disconnect();
        // Another caller may have made the client for this token meanwhile.
        if (realtime_ && connectedToken_ == context->token) {
            co_return realtime_;
        }
    }
    // The client is kept before it connects, so a caller that arrives while this one awaits the
    // connection shares it instead of making a second one.
    auto client = makeClient_(configuration(*context, diagnostics_));
    realtime_ = client;
    connectedToken_ = context->token;
    // A caller sharing this client can receive it before connect has finished. The retries in
    // alive and updateMetadata cover that gap.
    co_await client->connect();
    co_return client;
}

Async<void> RealtimeMirrorPresence::alive(std::string sessionId) {
    return isolated([this, sessionId = std::move(sessionId)]() -> Async<void> {
        assertOnStrand();
        const auto client = co_await clientOnStrand();
        if (!client) {
            co_return;
        }
        // A pause follows each failed attempt, the last one included, so ten failures take about 5
        // s at 500 ms each. Running out of attempts is not reported to the caller.
        for (int attempt = 0; attempt < aliveAttempts; ++attempt) {
            // The member is read anew on each attempt, because the client may have been replaced
            // or dropped during the pause. With none present the attempt only waits.
            if (const auto current = realtime_) {
                if (co_await current->sendSessionAlive(sessionId, false)) {
                    co_return;
                }
            }
            // A sleep that ends early counts as slept.
            co_await sleeper_->sleepUnlessCancelled(retryPause);
        }
    });
}

Async<kit::RealtimeMetadataUpdate> RealtimeMirrorPresence::updateMetadata(std::string sessionId,
                                                                          std::int64_t expectedVersion,
                                                                          std::string encryptedMetadata) {
    return isolated<kit::RealtimeMetadataUpdate>(
        [this, sessionId = std::move(sessionId), expectedVersion,
         encryptedMetadata = std::move(encryptedMetadata)]() -> Async<kit::RealtimeMetadataUpdate> {
            assertOnStrand();
            const auto client = co_await clientOnStrand();
            if (!client) {
                throw kit::PeltoRealtimeError::of(kit::PeltoRealtimeError::Code::notConnected);
            }
            // The first call is retry 0 and the error is passed on at retry 10, which makes up to
            // eleven calls with ten pauses, about 5 s in all. Only notConnected is repeated; other
            // errors, such as a refused update, reach the caller at once.
            for (int retry = 0;; ++retry) {
                bool notConnected = false;
                try {
                    co_return co_await client->updateSessionMetadata(sessionId, expectedVersion,
                                                                     encryptedMetadata);
                } catch (const kit::PeltoRealtimeError& error) {
                    if (error.code != kit::PeltoRealtimeError::Code::notConnected ||
                        retry >= notConnectedRetries) {
                        throw;
                    }
                    // C++ does not allow co_await inside a catch handler, so the handler sets a
                    // flag and the pause happens after it.
                    notConnected = true;
                }
                if (notConnected) {
                    co_await sleeper_->sleepUnlessCancelled(retryPause);
                }
            }
        });
}

Async<void> RealtimeMirrorPresence::disconnect() {
    return isolated([this]() -> Async<void> { return disconnectOnStrand(); });
}

Async<void> RealtimeMirrorPresence::disconnectOnStrand() {
    assertOnStrand();
    // connectedToken_ may keep its old value here, since clientOnStrand compares it only while
    // realtime_ is set.
    if (auto client = std::move(realtime_)) {
        realtime_.reset();
        co_await client->disconnect();
    }
}

} // namespace zentrova::app
