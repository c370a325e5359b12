#pragma once
// The outcome of one reply typed into an account session, with the notice the sessions window shows.

#include <optional>
#include <string>

namespace zentrova::app {

struct AccountReplyResult {
    enum class Kind { received, changed, blocked, offline, uncertain, localStorage, textOnly };

    Kind kind = Kind::blocked;
    /// The reply's local id, for `received` only.
    std::string localID;

    static AccountReplyResult received(std::string localID) { return {Kind::received, std::move(localID)}; }
    static AccountReplyResult of(Kind kind) { return {kind, {}}; }

    /// The catalogue key of the notice (the Chinese text); nothing for `received`.
    std::optional<std::string> noticeKey() const;
    /// The notice, localised for the current language; nothing for `received`.
    std::optional<std::string> notice() const;

    friend bool operator==(const AccountReplyResult& a, const AccountReplyResult& b) {
        return a.kind == b.kind && (a.kind != Kind::received || a.localID == b.localID);
    }
};

} // namespace zentrova::app
