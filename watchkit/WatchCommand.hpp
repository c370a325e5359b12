#pragma once
// A command from the watch to the phone: an approval decision, a voice reply, a default-session
// change or a stop.

#include "domain/DomainID.hpp"
#include "platform/JsonFlatFwd.hpp"
#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"
#include "watchkit/WatchDate.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace zentrova::watch {

struct WatchApprovalItem;

/// Where voice messages go by default.
struct WatchDefaultChoice {
    enum class Kind { session, recent, newTask };
    Kind kind = Kind::recent;
    /// session only.
    std::string sessionId;
    static WatchDefaultChoice session(std::string id) { return {Kind::session, std::move(id)}; }
    static WatchDefaultChoice of(Kind kind) { return {kind, {}}; }
    friend bool operator==(const WatchDefaultChoice&, const WatchDefaultChoice&) = default;
};

/// Ids travel in upper case and read in either; they are compared by their 128 bits.
struct WatchCommandID {
    static std::string write(const domain::UUID& id);
    /// Throws platform::JsonError when the text is no UUID.
    static domain::UUID read(const platform::Json& object, const char* key);
    static domain::UUID readRecord(const platform::json::FlatObject& object, const char* key);
};

struct WatchCommand {
    enum class Kind { approval, voice, voiceAudio, watchDefault, stop };
    enum class Decision { approveOnce, reject };
    static constexpr auto kindWire = platform::makeWireTable<Kind>(
        std::pair{Kind::approval, "approval"}, std::pair{Kind::voice, "voice"},
        std::pair{Kind::voiceAudio, "voiceAudio"}, std::pair{Kind::watchDefault, "watchDefault"},
        std::pair{Kind::stop, "stop"});
    static constexpr auto decisionWire = platform::makeWireTable<Decision>(
        std::pair{Decision::approveOnce, "approve_once"}, std::pair{Decision::reject, "reject"});

    using Seconds = std::chrono::duration<double>;
    static constexpr Seconds approvalLifetime{120};
    static constexpr Seconds preferenceLifetime{600};
    static constexpr Seconds voiceLifetime{86400};
    /// The most characters the phone delivers from one voice command.
    static constexpr std::size_t maxVoiceLength = 2000;

    domain::UUID id;
    Kind kind = Kind::voice;
    WatchTime issuedAt;
    std::string scope;
    std::string sessionId;
    std::optional<std::string> approvalId;
    std::optional<Decision> decision;
    bool heldToConfirm = false;
    std::optional<std::string> text;

    static WatchCommand approval(const WatchApprovalItem& item, Decision decision, bool held,
                                 std::string scope, WatchTime now, domain::UUID id);
    /// The dictation is stored trimmed, never shortened; an empty one is still a command.
    static WatchCommand voice(std::string_view text, std::string sessionId, std::string scope, WatchTime now,
                              domain::UUID id);
    static WatchCommand voiceAudio(std::string sessionId, std::string scope, WatchTime now, domain::UUID id);
    static WatchCommand stop(std::string sessionId, std::string scope, WatchTime now, domain::UUID id);
    static WatchCommand watchDefault(const WatchDefaultChoice& choice, std::string scope, WatchTime now,
                                     domain::UUID id);

    Seconds lifetime() const;
    /// Older than its lifetime at `now`; a command from the future never is.
    bool isExpired(WatchTime now) const;
    std::optional<WatchDefaultChoice> watchDefaultChoice() const;

    platform::Json encode() const;
    /// Throws platform::JsonError for a missing key, a wrong type, an unknown kind or decision, or an
    /// id that is no UUID.
    static WatchCommand decode(const platform::Json& json);
    /// The same record read from a stored document's quick path (platform/JsonFlat.hpp).
    static WatchCommand decodeRecord(const platform::json::FlatObject& record);
    /// Writes what `encode` gives, as text.
    void write(platform::json::FlatWriter& out) const;
    friend bool operator==(const WatchCommand&, const WatchCommand&) = default;
};

} // namespace zentrova::watch
