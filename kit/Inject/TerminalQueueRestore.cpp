#include "kit/Inject/TerminalQueueRestore.hpp"

#include "kit/Inject/TerminalInject.hpp"

namespace zentrova::kit {

using Kind = TerminalQueueRestore::Action::Kind;
using State = PersistedTerminalSend::State;

TerminalQueueRestore::Action TerminalQueueRestore::action(const PersistedTerminalSend& message,
                                                          const std::set<std::string>& inboxRequestIDs,
                                                          const std::optional<TerminalInjectAck>& ack,
                                                          platform::Clock::WallTime now, bool macHeld) {
    const auto age = message.age(now);
    if (message.state == State::expired)
        return Action::of(Kind::expired);
    if (ack) {
        if (ack->result == TerminalInjectAck::Result::sent)
            return Action::of(Kind::delivered);
        if (ack->reason == "expired")
            return Action::of(Kind::expired);
        return Action::refused(*ack);
    }
    if (macHeld && age <= TerminalInject::queuedLifetime)
        return Action::of(Kind::queued);
    if (message.state == State::unconfirmed)
        return Action::of(age > TerminalInject::sameIdRetryHorizon ? Kind::expired : Kind::unconfirmed);
    if (age > TerminalInject::queuedLifetime)
        return Action::of(Kind::expired);
    if (inboxRequestIDs.contains(message.requestId))
        return Action::of(Kind::queued);
    return Action::of(Kind::repost);
}

} // namespace zentrova::kit
