#pragma once
// One thing the phone asks of a terminal session, as it travels in the session's inbox. The factories
// give each request a new lower-case UUID id and stamp it with the current milliseconds; every field
// a factory does not name stays absent, and absent fields are left out of the JSON.

#include "kit/Files/TerminalInjectAttachment.hpp"
#include "kit/Inject/TerminalInjectFileRecord.hpp"
#include "kit/Inject/TerminalInjectOption.hpp"
#include "kit/Inject/TerminalMenuRequest.hpp"
#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"
#include "platform/runtime/Clock.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct TerminalInjectChoice;
struct TerminalSelectionMenu;

struct TerminalInjectRequest {
    enum class Kind {
        send,
        choose,
        handoff,
        handoffCancel,
        interrupt,
        fileRead,
        fileWrite,
        snapshot,
        noteAck
    };

    std::string id;
    Kind kind = Kind::send;
    /// The text to type (send), the custom answer (choose), the menu's free text, the handoff to
    /// cancel (handoffCancel) or the note id (noteAck).
    std::optional<std::string> text;
    /// The key of an approval option to press, with its label.
    std::optional<std::string> digit;
    std::optional<std::string> label;
    /// send: may wait until the agent is idle (and then lives 1800 s); handoff: hand over once idle.
    std::optional<bool> waitForIdle;
    std::optional<bool> clearDraft;
    /// Absent rather than empty.
    std::optional<std::vector<TerminalInjectAttachment>> attachments;
    std::optional<TerminalInjectFileRecord> file;
    std::optional<bool> reopen;
    std::optional<std::string> choiceID;
    std::optional<std::string> choiceStep;
    std::optional<bool> choiceChat;
    std::optional<std::vector<std::string>> digits;
    std::optional<TerminalMenuRequest> menu;
    /// Written only as false; the factories leave it out for true.
    std::optional<bool> noteRoom;
    /// Milliseconds since 1970 when the phone made the request; expiry counts from here.
    std::int64_t createdAt = 0;

    static TerminalInjectRequest message(std::string text, bool clearDraft,
                                         std::vector<TerminalInjectAttachment> attachments, bool queueIfBusy,
                                         bool reopen, bool noteRoom, platform::Clock::WallTime now);
    static TerminalInjectRequest noteAck(std::string noteId, platform::Clock::WallTime now);
    static TerminalInjectRequest handoff(bool waitForIdle, platform::Clock::WallTime now);
    static TerminalInjectRequest handoffCancel(std::string requestId, platform::Clock::WallTime now);
    static TerminalInjectRequest interrupt(bool noteRoom, platform::Clock::WallTime now);
    static TerminalInjectRequest snapshot(platform::Clock::WallTime now);
    /// Presses one of the approval options the status document lists.
    static TerminalInjectRequest choice(const TerminalInjectOption& option, platform::Clock::WallTime now);
    /// Answers a choice prompt with digits the caller already chose (not checked against the prompt).
    static TerminalInjectRequest choiceAnswer(const TerminalInjectChoice& choice,
                                              std::vector<std::string> digits,
                                              std::optional<std::string> custom,
                                              platform::Clock::WallTime now);
    /// Answers a selection menu.
    static TerminalInjectRequest menuAnswer(const TerminalSelectionMenu& menu,
                                            TerminalMenuRequest::Action action,
                                            std::optional<int> optionIndex, std::optional<std::string> text,
                                            platform::Clock::WallTime now);

    /// Asks for a project file's content and stamp (file channel).
    static TerminalInjectRequest fileRead(std::string path, platform::Clock::WallTime now);
    /// Writes a project file from an uploaded content; `expectedHash` absent means it must not exist.
    static TerminalInjectRequest fileWrite(std::string path, std::optional<std::string> expectedHash,
                                           std::optional<TerminalInjectAttachment> content,
                                           platform::Clock::WallTime now);

    /// 1800 s for a send that waits for idle, else 60 s.
    std::chrono::seconds lifetime() const;
    /// True when the request is older than its lifetime at `now`; exactly at the limit it still
    /// lives, and a stamp in the future is live. A stamp too far from `now` to subtract is expired.
    bool isExpired(platform::Clock::WallTime now) const;

    friend bool operator==(const TerminalInjectRequest&, const TerminalInjectRequest&) = default;
};

inline constexpr auto terminalInjectRequestKindNames = platform::makeWireTable<TerminalInjectRequest::Kind>(
    std::pair{TerminalInjectRequest::Kind::send, "send"},
    std::pair{TerminalInjectRequest::Kind::choose, "choose"},
    std::pair{TerminalInjectRequest::Kind::handoff, "handoff"},
    std::pair{TerminalInjectRequest::Kind::handoffCancel, "handoffCancel"},
    std::pair{TerminalInjectRequest::Kind::interrupt, "interrupt"},
    std::pair{TerminalInjectRequest::Kind::fileRead, "fileRead"},
    std::pair{TerminalInjectRequest::Kind::fileWrite, "fileWrite"},
    std::pair{TerminalInjectRequest::Kind::snapshot, "snapshot"},
    std::pair{TerminalInjectRequest::Kind::noteAck, "noteAck"});

void to_json(platform::Json& j, const TerminalInjectRequest& v);
/// Strict: "id", a known "kind" and "createdAt" are required; a present field of the wrong kind or an
/// unknown menu action fails. Unknown keys are ignored.
void from_json(const platform::Json& j, TerminalInjectRequest& v);

} // namespace zentrova::kit
