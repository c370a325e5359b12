/*
 * Seals the two mirroring flags with the current time for the account's content public key and
 * writes the result to the key-value store under a key made from the machine id. Calls enter
 * through isolated wrappers, so last_ is touched on the actor's strand. A publication runs from
 * the cached state through the account context and sealing to a read followed by a versioned
 * write, and only a confirmed write updates last_.
 */
#include "app/Mirror/Controller/TerminalNotifyPublisher.hpp"

#include "kit/Inject/TerminalInjectCodec.hpp"

namespace zentrova::app {

using platform::Async;

std::shared_ptr<TerminalNotifyPublisher> TerminalNotifyPublisher::make(ContextProvider context,
                                                                       TransportFactory transportFactory,
                                                                       const platform::Clock& clock,
                                                                       const platform::Executor& executor) {
    return std::shared_ptr<TerminalNotifyPublisher>(
        new TerminalNotifyPublisher(std::move(context), std::move(transportFactory), clock, executor));
}

TerminalNotifyPublisher::TerminalNotifyPublisher(ContextProvider context, TransportFactory transportFactory,
                                                 const platform::Clock& clock,
                                                 const platform::Executor& executor)
    : platform::Actor(executor)
    , context_(std::move(context))
    , transportFactory_(std::move(transportFactory))
    , clock_(clock) {}

Async<void> TerminalNotifyPublisher::publish(bool enabled, bool explicitlyOff) {
    return isolated(
        [this, enabled, explicitlyOff]() -> Async<void> { return publishOnStrand(enabled, explicitlyOff); });
}

Async<std::optional<kit::TerminalMirrorNotifyState>> TerminalNotifyPublisher::lastWritten() {
    return isolated<std::optional<kit::TerminalMirrorNotifyState>>(
        [this]() -> Async<std::optional<kit::TerminalMirrorNotifyState>> { co_return last_; });
}

Async<void> TerminalNotifyPublisher::publishOnStrand(bool enabled, bool explicitlyOff) {
    assertOnStrand();
    // Only the flags are compared, not the time, so a repeated call with the same pair costs no
    // request. The cache starts empty, which makes the first call go on to the store.
    if (last_ && last_->enabled == enabled && last_->explicitlyOff == explicitlyOff) {
        co_return;
    }
    const auto context = context_ ? context_() : std::nullopt;
    if (!context || context->machineId.empty()) {
        co_return;
    }
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch()).count();
    const kit::TerminalMirrorNotifyState state(enabled, explicitlyOff, millis);
    std::string sealed;
    // Sealing happens once, ahead of the loop, so each attempt sends the same bytes and the same
    // timestamp.
    try {
        sealed = kit::TerminalInjectCodec::sealNotifyState(state, context->contentPublicKey);
    } catch (const std::exception&) {
        co_return;
    }
    const auto transport = transportFactory_(*context);
    const std::string key = kit::TerminalNotify::key(context->machineId);
    try {
        for (int attempt = 0; attempt < maxAttempts; ++attempt) {
            const auto entry = co_await transport->get(key);
            // The write names the version just read: an entry at version 7 gives 7, an absent one
            // gives -1. If the put is not written, the next round reads the version again instead
            // of reusing a stale one.
            const std::int64_t expected = entry ? entry->version : -1;
            const auto result = co_await transport->put(key, sealed, expected);
            if (result.isWritten()) {
                last_ = state;
                co_return;
            }
        }
    } catch (const std::exception&) {
        // Transport and server failures end this publication; the next one tries again.
    }
}

} // namespace zentrova::app
