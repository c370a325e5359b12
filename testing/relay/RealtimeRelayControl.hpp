#pragma once
// Scripts the realtime channel of the local relay (routes/realtime.js) through its control routes.

#include "testing/LocalRelay.hpp"

#include <string>

namespace zentrova::testing {

struct RealtimeRelayControl {
    const LocalRelay& relay;

    /// {"connections": [{id, path, auth, connected, reason}], "emits": [{socket, event, args, acked}],
    ///  "scripted": [{received: [frame...]}]}.
    std::string journal() const { return call("GET", "/__realtime/journal"); }
    /// {event: "update" | "ephemeral", payload?, noArgument?}: sent to every connected socket.
    void push(const std::string& rule) const { call("POST", "/__realtime/push", rule); }
    /// {event, mode: "answer" | "never" | "echo", reply?, delayMs?, times?}.
    void addAckRule(const std::string& rule) const { call("POST", "/__realtime/acks", rule); }
    /// {kind: "drop" | "disconnect" | "stall-before-upgrade" | "stall-after-upgrade", onEvent?, times?},
    /// or {kind: "scripted", frames: [...], times?}: the next connection gets exactly these Engine.IO frames.
    void addFault(const std::string& rule) const { call("POST", "/__realtime/faults", rule); }

private:
    std::string call(const std::string& method, const std::string& path, const std::string& body = {}) const {
        auto answer = relay.request(method, path, body);
        if (answer.status != 200)
            throw std::runtime_error("realtime control " + path + " answered " +
                                     std::to_string(answer.status));
        return answer.body;
    }
};

} // namespace zentrova::testing
