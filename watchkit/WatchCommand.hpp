#pragma once
// A command from the watch to the phone: an approval decision, a voice reply, a default-session
// change or a stop.

#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"
#include "watchkit/WatchDate.hpp"

#include <optional>
#include <string>

namespace zentrova::watch {

struct WatchCommand {
    enum class Kind { approval, voice, voiceAudio, watchDefault, stop };
    enum class Decision { approveOnce, reject };
    static constexpr auto kindWire = platform::makeWireTable<Kind>(
        std::pair{Kind::approval, "approval"}, std::pair{Kind::voice, "voice"},
        std::pair{Kind::voiceAudio, "voiceAudio"}, std::pair{Kind::watchDefault, "watchDefault"},
        std::pair{Kind::stop, "stop"});
    static constexpr auto decisionWire = platform::makeWireTable<Decision>(
        std::pair{Decision::approveOnce, "approve_once"}, std::pair{Decision::reject, "reject"});

    /// A UUID as text.
    std::string id;
    Kind kind = Kind::voice;
    WatchTime issuedAt;
    std::string scope;
    std::string sessionId;
    std::optional<std::string> approvalId;
    std::optional<Decision> decision;
    bool heldToConfirm = false;
    std::optional<std::string> text;

    platform::Json encode() const;
    /// Throws platform::JsonError for a missing key, a wrong type or an unknown kind or decision.
    static WatchCommand decode(const platform::Json& json);
    friend bool operator==(const WatchCommand&, const WatchCommand&) = default;
};

} // namespace zentrova::watch
