#pragma once
// The URLs of the phone app's own scheme that the widgets open, built for each destination and parsed
// back, everything else refused; and the agents the widget's task intent offers, matched against what
// the user said.

#include "domain/Zent/ZentDeepTarget.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::widgets {

struct WidgetDeepLink {
    enum class Kind {
        machine,
        session,
        sessionSay,
        approval,
        zentTarget,
        home,
        waiting,
        tasks,
        newTask,
        zent
    };
    static constexpr std::string_view scheme = "zentrova";

    Kind kind = Kind::home;
    /// machine, session, sessionSay: the id; approval: the session id.
    std::string id;
    /// approval only.
    std::string approvalID;
    /// zentTarget only.
    domain::ZentDeepTarget target;

    static WidgetDeepLink machine(std::string id) { return {Kind::machine, std::move(id), {}, {}}; }
    static WidgetDeepLink session(std::string id) { return {Kind::session, std::move(id), {}, {}}; }
    static WidgetDeepLink sessionSay(std::string id) { return {Kind::sessionSay, std::move(id), {}, {}}; }
    static WidgetDeepLink approval(std::string sessionID, std::string approvalID) {
        return {Kind::approval, std::move(sessionID), std::move(approvalID), {}};
    }
    static WidgetDeepLink zentTarget(domain::ZentDeepTarget target) {
        return {Kind::zentTarget, {}, {}, target};
    }
    static WidgetDeepLink of(Kind kind) { return {kind, {}, {}, {}}; }

    /// The link a URL names; nothing for any URL of another form.
    static std::optional<WidgetDeepLink> parse(std::string_view url);
    /// "zentrova://…", identifiers percent-encoded as path text.
    std::string url() const;

    friend bool operator==(const WidgetDeepLink&, const WidgetDeepLink&) = default;
};

struct WidgetIntentAgentOffer {
    /// Lower case.
    std::string id;
    std::string name;
    friend bool operator==(const WidgetIntentAgentOffer&, const WidgetIntentAgentOffer&) = default;
};

namespace WidgetIntentAgentResolver {
/// The installed agents that can be started from the phone, once each, in the order of `startable`.
std::vector<WidgetIntentAgentOffer> offers(const std::vector<WidgetIntentAgentOffer>& installed,
                                           const std::vector<std::string>& startable);
/// The offers whose id or name equals the spoken text (case and white space aside), else those whose
/// name contains it; in list order.
std::vector<WidgetIntentAgentOffer> match(std::string_view spoken,
                                          const std::vector<WidgetIntentAgentOffer>& offers);
} // namespace WidgetIntentAgentResolver

} // namespace zentrova::widgets
