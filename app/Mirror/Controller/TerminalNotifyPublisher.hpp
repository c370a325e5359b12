#pragma once
// Keeps this computer's notify state document in the relay's key-value store, so the phone knows
// whether terminal mirroring here is on, off, or switched off by the user. An actor; every failure
// ends a publication quietly and the next call with the same flags tries again.

#include "app/Sessions/UsageAccountContext.hpp"
#include "kit/Inject/TerminalMirrorNotifyState.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Clock.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace zentrova::app {

class TerminalNotifyPublisher final : public platform::Actor,
                                      public std::enable_shared_from_this<TerminalNotifyPublisher> {
public:
    using ContextProvider = std::function<std::optional<UsageAccountContext>()>;
    using TransportFactory =
        std::function<std::shared_ptr<kit::UsageKeyValueTransport>(const UsageAccountContext&)>;
    static constexpr int maxAttempts = 3;

    /// `transportFactory` reaches the relay for a context; `clock` must outlive the publisher; the
    /// strand is made on `executor` (the application's pool).
    static std::shared_ptr<TerminalNotifyPublisher> make(ContextProvider context,
                                                         TransportFactory transportFactory,
                                                         const platform::Clock& clock,
                                                         const platform::Executor& executor);

    platform::Async<void> publish(bool enabled, bool explicitlyOff);
    /// The state last written successfully.
    platform::Async<std::optional<kit::TerminalMirrorNotifyState>> lastWritten();

private:
    TerminalNotifyPublisher(ContextProvider context, TransportFactory transportFactory,
                            const platform::Clock& clock, const platform::Executor& executor);
    platform::Async<void> publishOnStrand(bool enabled, bool explicitlyOff);

    ContextProvider context_;
    TransportFactory transportFactory_;
    const platform::Clock& clock_;
    std::optional<kit::TerminalMirrorNotifyState> last_;
};

} // namespace zentrova::app
