#pragma once
// What a push notification about an agent shows: kind, brand, sender line, the kind's phrase as
// headline and body (never the agent's own words), the ids that tie it to a session, computer and
// request, its thread, interruption level, relevance and category. Also the compact card a
// notification view draws, and the cleaning of free text before it may be shown.

#include "platform/Json.hpp"
#include "platform/WireEnum.hpp"
#include "watchkit/AgentBrandCatalog.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::watch {

enum class PushEventKind { permission, question, done, error, offline, agentMessage, reminder, other };

inline constexpr auto pushEventKindWire = platform::makeWireTable<PushEventKind>(
    std::pair{PushEventKind::permission, "permission"}, std::pair{PushEventKind::question, "question"},
    std::pair{PushEventKind::done, "done"}, std::pair{PushEventKind::error, "error"},
    std::pair{PushEventKind::offline, "offline"}, std::pair{PushEventKind::agentMessage, "agent-message"},
    std::pair{PushEventKind::reminder, "reminder"}, std::pair{PushEventKind::other, "other"});

enum class PushInterruption { timeSensitive, active, passive };

inline constexpr auto pushInterruptionWire = platform::makeWireTable<PushInterruption>(
    std::pair{PushInterruption::timeSensitive, "timeSensitive"},
    std::pair{PushInterruption::active, "active"}, std::pair{PushInterruption::passive, "passive"});

struct PushCategoryID {
    static constexpr std::string_view approval = "zentrova.approval";
    static constexpr std::string_view question = "zentrova.question";
    static constexpr std::string_view done = "zentrova.done";
    static constexpr std::string_view error = "zentrova.error";
    /// The notification categories to register, in this order.
    static constexpr std::array<std::string_view, 4> all{approval, question, done, error};
};

/// The localised phrases of the pushes, in the resolved interface language.
struct PushPhrase {
    static std::string done();
    static std::string permission();
    static std::string question();
    static std::string error();
    static std::string offline();
    static std::string handoff();
    static std::string agentMessage();
    static std::string reminder();
    static std::string other();
    /// The sender line of the product's own reminders.
    static std::string titleReminder();
    /// "PUSH_PERMISSION", "PUSH_AGENT_MESSAGE", ...
    static std::string_view key(PushEventKind kind);
    /// The category of a kind; only permission, question, done and error have one.
    static std::optional<std::string_view> category(PushEventKind kind);
};

struct PushAgentBrand {
    static constexpr std::uint32_t genericHex = 0x586474;
    static constexpr std::string_view genericID = "zentrova";

    ResolvedAgentBrand resolved;

    const std::string& id() const { return resolved.id; }
    const std::string& shortName() const { return resolved.displayName; }
    std::uint32_t brandHex() const { return resolved.tintHex; }
    bool isTemplate() const { return resolved.isTemplate; }
    const std::optional<std::string>& assetName() const { return resolved.assetName; }
    const std::string& monogram() const { return resolved.monogram; }
    /// False only for the product's own generic brand.
    bool isNamed() const { return resolved.id != genericID; }

    static PushAgentBrand resolve(const std::optional<std::string>& agentID);
    static PushAgentBrand forAgentID(const std::optional<std::string>& agentID,
                                     const std::optional<std::string>& fallbackName);
    friend bool operator==(const PushAgentBrand&, const PushAgentBrand&) = default;
};

struct PushContent {
    static constexpr std::size_t maxDetail = 140;
    static constexpr std::size_t maxBody = 160;
    static constexpr std::string_view extrasKey = "kxp";

    struct Card {
        PushEventKind kind = PushEventKind::other;
        std::string agentName;
        std::optional<std::string> logoKey;
        std::uint32_t brandHex = PushAgentBrand::genericHex;
        std::string headline;
        std::string senderName;
        friend bool operator==(const Card&, const Card&) = default;
    };

    enum class Action { open, view };

    PushEventKind kind = PushEventKind::other;
    PushAgentBrand brand;
    std::string senderName;
    std::string headline;
    std::string body;
    std::optional<std::string> sessionID;
    std::optional<std::string> machineID;
    std::optional<std::string> approvalID;
    std::string threadID;
    PushInterruption interruption = PushInterruption::active;
    double relevance = 0;
    std::string summaryArgument;
    std::optional<std::string> categoryID;

    /// The content of a payload dictionary; `body` is accepted and not used: the agent's own words
    /// never reach the notification.
    static PushContent make(const platform::Json& userInfo, std::string_view title, std::string_view body);

    std::string notificationTitle() const;
    /// The card dictionary to store in a payload under `extrasKey`.
    std::map<std::string, std::string> extras() const;

    static Card card(const platform::Json& userInfo, std::string_view title, std::string_view body);
    static std::vector<Action> actions(const std::optional<std::string>& category);
    /// The brand's short name, except the product's own reminders, which get their own sender line.
    static std::string bannerName(const PushAgentBrand& brand, PushEventKind kind, std::string_view headline);
    /// Line feeds become spaces, credentials become "[REDACTED]", white space folds to single spaces,
    /// and a text longer than `limit` characters keeps `limit` - 1 of them and "…".
    static std::string redact(std::string_view text, long long limit);

    friend bool operator==(const PushContent&, const PushContent&) = default;
};

} // namespace zentrova::watch
