/*
 * Reads a push payload and works out what the notification shows: kind, routing ids, agent brand,
 * phrase, urgency, category and actions. PushContent::make does the reading; extras flattens the
 * result into strings, and card restores a display card from such a map or falls back to make when
 * it is unusable. Headline and body come from the kind's phrase, not from the text that arrived
 * with the push. redact stands apart from this path and masks credentials in free text before
 * shortening it.
 */
#include "watchkit/PushContent.hpp"

#include "platform/text/Pattern.hpp"
#include "platform/text/Text.hpp"
#include "watchkit/WatchKitResources.hpp"

namespace zentrova::watch {

namespace text = platform::text;

std::string PushPhrase::done() {
    return trWatch("PUSH_DONE");
}
std::string PushPhrase::permission() {
    return trWatch("PUSH_PERMISSION");
}
std::string PushPhrase::question() {
    return trWatch("PUSH_QUESTION");
}
std::string PushPhrase::error() {
    return trWatch("PUSH_ERROR");
}
std::string PushPhrase::offline() {
    return trWatch("PUSH_OFFLINE");
}
std::string PushPhrase::handoff() {
    return trWatch("PUSH_HANDOFF");
}
std::string PushPhrase::agentMessage() {
    return trWatch("PUSH_AGENT_MESSAGE");
}
std::string PushPhrase::reminder() {
    return trWatch("PUSH_REMINDER");
}
std::string PushPhrase::other() {
    return trWatch("PUSH_OTHER");
}
std::string PushPhrase::titleReminder() {
    return trWatch("PUSH_TITLE_REMINDER");
}

// PushContent::make looks up its phrase through this key, so a new kind needs a case here or it is
// shown with the "other" phrase.
std::string_view PushPhrase::key(PushEventKind kind) {
    switch (kind) {
    case PushEventKind::permission:
        return "PUSH_PERMISSION";
    case PushEventKind::question:
        return "PUSH_QUESTION";
    case PushEventKind::done:
        return "PUSH_DONE";
    case PushEventKind::error:
        return "PUSH_ERROR";
    case PushEventKind::offline:
        return "PUSH_OFFLINE";
    case PushEventKind::agentMessage:
        return "PUSH_AGENT_MESSAGE";
    case PushEventKind::reminder:
        return "PUSH_REMINDER";
    case PushEventKind::other:
        break;
    }
    return "PUSH_OTHER";
}

// Offline, agent message, reminder and other have no category, and therefore no entry in extras
// and no actions. Because of the default branch, a new kind also ends up without one until it is
// listed.
std::optional<std::string_view> PushPhrase::category(PushEventKind kind) {
    switch (kind) {
    case PushEventKind::permission:
        return PushCategoryID::approval;
    case PushEventKind::question:
        return PushCategoryID::question;
    case PushEventKind::done:
        return PushCategoryID::done;
    case PushEventKind::error:
        return PushCategoryID::error;
    default:
        return std::nullopt;
    }
}

PushAgentBrand PushAgentBrand::resolve(const std::optional<std::string>& agentID) {
    return {AgentBrandCatalog::resolve(agentID, std::nullopt)};
}

// The fallback name matters for ids outside the brand table, where it becomes the display name
// ahead of the id; a known id keeps the name from its row.
PushAgentBrand PushAgentBrand::forAgentID(const std::optional<std::string>& agentID,
                                          const std::optional<std::string>& fallbackName) {
    return {AgentBrandCatalog::resolve(agentID, fallbackName)};
}

namespace {

/// A non-empty string member; an empty string counts as absent.
std::optional<std::string> pushTextValue(const platform::Json& dictionary, std::string_view key) {
    if (!dictionary.is_object())
        return std::nullopt;
    const auto found = dictionary.find(key);
    if (found == dictionary.end() || !found->is_string())
        return std::nullopt;
    auto value = found->get<std::string>();
    if (value.empty())
        return std::nullopt;
    return value;
}

struct PushLevel {
    PushInterruption interruption;
    double relevance;
};

// Relevance runs from permission at 0.95 down to done at 0.3, with unknown kinds at 0.4. The level
// counts for agent messages alone: exactly "warning" lifts one from active at 0.5 to
// time-sensitive at 0.8, level with a reminder.
PushLevel pushLevel(PushEventKind kind, const std::optional<std::string>& level) {
    switch (kind) {
    case PushEventKind::permission:
        return {PushInterruption::timeSensitive, 0.95};
    case PushEventKind::question:
        return {PushInterruption::timeSensitive, 0.9};
    case PushEventKind::reminder:
        return {PushInterruption::timeSensitive, 0.8};
    case PushEventKind::agentMessage:
        if (level == "warning")
            return {PushInterruption::timeSensitive, 0.8};
        return {PushInterruption::active, 0.5};
    case PushEventKind::error:
        return {PushInterruption::active, 0.7};
    case PushEventKind::offline:
        return {PushInterruption::active, 0.6};
    case PushEventKind::done:
        return {PushInterruption::active, 0.3};
    case PushEventKind::other:
        break;
    }
    return {PushInterruption::active, 0.4};
}

// A missing or unrecognised wire name becomes other, so an unfamiliar push is still shown with a
// general phrase.
PushEventKind pushKindOf(const std::optional<std::string>& wire) {
    if (!wire)
        return PushEventKind::other;
    return pushEventKindWire.parse(*wire).value_or(PushEventKind::other);
}

/// Digits 0-9, a-f, A-F after an optional plus sign; anything else, or a value past 32 bits, is none.
std::optional<std::uint32_t> pushStrictHex(std::string_view digits) {
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Checking after each digit keeps the value within 32 bits before the next multiplication,
        // so the 64-bit sum cannot overflow however long the input is. Leading zeros are accepted
        // in any number.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::string pushLowerHex(std::uint32_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // Digits come out lowest first and are inserted at the front, without padding: 0x0F9D8A
    // becomes "f9d8a", which pushStrictHex reads back to the same value. The loop runs at least
    // once so that zero gives "0".
    do {
        out.insert(out.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return out;
}

} // namespace

PushContent PushContent::make(const platform::Json& userInfo, std::string_view title, std::string_view) {
    PushContent content;
    // Points into userInfo and stays null when there is no "aps" object; it is used only during
    // this call.
    const platform::Json* aps = nullptr;
    if (userInfo.is_object()) {
        const auto found = userInfo.find("aps");
        if (found != userInfo.end() && found->is_object())
            aps = &*found;
    }
    // The kind has to be known first, because the session lookup below depends on it.
    content.kind = pushKindOf(pushTextValue(userInfo, "kind"));
    content.sessionID = pushTextValue(userInfo, "sessionId");
    // The thread id stands in for a missing session id, except for offline pushes: a thread id can
    // also be a machine id, as the threadID fallback below shows.
    if (!content.sessionID && aps && content.kind != PushEventKind::offline)
        content.sessionID = pushTextValue(*aps, "thread-id");
    content.machineID = pushTextValue(userInfo, "machineId");
    content.approvalID = pushTextValue(userInfo, "requestId");
    if (!content.approvalID)
        content.approvalID = pushTextValue(userInfo, "approvalId");

    // The incoming title is used only as a name for an agent that has an id but no "agentName".
    // Without an agent id, the title is ignored and the brand is the generic one.
    const auto agentID = pushTextValue(userInfo, "agent");
    std::optional<std::string> fallbackName;
    if (agentID) {
        fallbackName = pushTextValue(userInfo, "agentName");
        if (!fallbackName) {
            auto trimmed = text::trim(title, text::isWhiteSpace);
            if (!trimmed.empty())
                fallbackName = std::move(trimmed);
        }
    }
    content.brand = PushAgentBrand::forAgentID(agentID, fallbackName);

    const auto phrase = trWatch(PushPhrase::key(content.kind));
    content.headline = phrase;
    content.body = phrase;
    content.senderName = bannerName(content.brand, content.kind, content.headline);
    // Groups notifications by session, then by machine, and puts those with neither into one
    // shared thread.
    content.threadID = content.sessionID   ? *content.sessionID
                       : content.machineID ? *content.machineID
                                           : std::string(PushAgentBrand::genericID);
    const auto level = pushLevel(content.kind, pushTextValue(userInfo, "level"));
    content.interruption = level.interruption;
    content.relevance = level.relevance;
    content.summaryArgument = content.brand.shortName();
    if (const auto category = PushPhrase::category(content.kind))
        content.categoryID = std::string(*category);
    return content;
}

std::string PushContent::notificationTitle() const {
    return bannerName(brand, kind, headline);
}

// All values are strings because card accepts the stored map only in that form. "logo" and
// "category" are left out when they do not apply. card reads neither "body" nor "category" back.
std::map<std::string, std::string> PushContent::extras() const {
    std::map<std::string, std::string> out{
        {"kind", std::string(pushEventKindWire.name(kind))},
        {"sender", senderName},
        {"headline", headline},
        {"body", body},
        {"agent", brand.shortName()},
        {"hex", pushLowerHex(brand.brandHex())},
    };
    if (brand.isNamed())
        out["logo"] = brand.id();
    if (categoryID)
        out["category"] = *categoryID;
    return out;
}

PushContent::Card PushContent::card(const platform::Json& userInfo, std::string_view title,
                                    std::string_view body) {
    if (userInfo.is_object()) {
        const auto found = userInfo.find(extrasKey);
        // One member that is not a string rejects the whole stored map, and the card is then
        // rebuilt from the payload. This check is also what makes get<std::string>() valid in the
        // lambda below.
        bool allStrings = found != userInfo.end() && found->is_object();
        if (allStrings)
            for (const auto& member : found->items())
                allStrings = allStrings && member.value().is_string();
        // An empty object passes the string check, so "kind" is required separately.
        if (allStrings && found->contains("kind")) {
            const auto& stored = *found;
            const auto member = [&](const char* key) -> std::optional<std::string> {
                const auto it = stored.find(key);
                if (it == stored.end())
                    return std::nullopt;
                return it->get<std::string>();
            };
            Card card;
            card.kind = pushKindOf(member("kind"));
            card.agentName = member("agent").value_or("Zentrova");
            card.logoKey = member("logo");
            // A missing or malformed colour falls back to the generic one without discarding the
            // rest of the card.
            card.brandHex = pushStrictHex(member("hex").value_or("")).value_or(PushAgentBrand::genericHex);
            card.headline = member("headline").value_or(std::string(title));
            card.senderName = member("sender").value_or(std::string(title));
            return card;
        }
    }
    const auto content = make(userInfo, title, body);
    Card card;
    card.kind = content.kind;
    card.agentName = content.brand.shortName();
    if (content.brand.isNamed())
        card.logoKey = content.brand.id();
    card.brandHex = content.brand.brandHex();
    card.headline = content.headline;
    card.senderName = content.senderName;
    return card;
}

// An absent category equals none of the constants and gives no actions, as does an unknown one.
std::vector<PushContent::Action> PushContent::actions(const std::optional<std::string>& category) {
    if (category == PushCategoryID::approval || category == PushCategoryID::question)
        return {Action::open};
    if (category == PushCategoryID::done || category == PushCategoryID::error)
        return {Action::view};
    return {};
}

// A reminder without a specific agent gets the reminder title; everything else is headed by the
// brand's short name.
std::string PushContent::bannerName(const PushAgentBrand& brand, PushEventKind kind, std::string_view) {
    if (brand.id() == PushAgentBrand::genericID && kind == PushEventKind::reminder)
        return PushPhrase::titleReminder();
    return brand.shortName();
}

// "token=abc next" becomes "token=[REDACTED] next". Masking comes before shortening, because a cut
// could leave a bare token with fewer than the twelve characters the last pattern needs.
std::string PushContent::redact(std::string_view input, long long limit) {
    // Patterns run in this order on the same text, so one may meet an earlier marker: in
    // "--token=abc" the second masks the value and the third replaces that marker with an
    // identical one.
    static const std::array<text::Pattern, 4> patterns{
        text::Pattern(R"((?i)(authorization\s*:\s*bearer\s+)\S+)"),
        text::Pattern(R"((?i)((?:api[_-]?key|token|secret|password|passwd)\s*[=:]\s*)\S+)"),
        text::Pattern(R"((?i)(--(?:token|password|api-key|secret)[= ])\S+)"),
        // A bare access token: a secret-key prefix or a personal-access-token prefix.
        text::Pattern(R"(\b(?:sk|ghp|github_pat)_[A-Za-z0-9_\-]{12,}\b)"),
    };
    std::string out(input);
    // Newlines become spaces before matching because the option pattern accepts only "=" or a
    // space after the name; "--token" with its value on the next line would not match otherwise.
    for (auto& c : out)
        if (c == '\n')
            c = ' ';
    // The index 3 below is tied to the array order: a pattern inserted before the bare-token one
    // shifts it, and "$1" would then be used without a group.
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        // The bare-token pattern has no group: its matches become the marker alone.
        const auto replaced = patterns[i].replaceAllChecked(out, i == 3 ? "[REDACTED]" : "$1[REDACTED]");
        // A text the matcher could not search whole is not shown at all: it might hold a credential.
        if (!replaced)
            return "[REDACTED]";
        out = *replaced;
    }
    out = text::collapse(out, text::isWhiteSpace);
    // The count is cast to signed so that a negative limit compares correctly. Text that fits is
    // returned whole.
    if (static_cast<long long>(text::characterCount(out)) <= limit)
        return out;
    // One place is kept for the ellipsis: with limit 5, "abcdefgh" becomes "abcd" plus the
    // ellipsis. At limit 1 or less only the ellipsis remains, which also keeps limit - 1 from
    // wrapping in the unsigned cast.
    return (limit > 1 ? text::prefixCharacters(out, static_cast<std::size_t>(limit - 1)) : std::string()) +
           std::string(text::ellipsis);
}

} // namespace zentrova::watch
