#pragma once
// The fixture answers of the assistant's calls (tests/fixtures/zent/, one file per call and case, as a
// computer's daemon writes them) and the decoder each one is read with.

#include "domain/Zent/ZentAutonomy.hpp"
#include "domain/Zent/ZentMachineState.hpp"
#include "domain/Zent/ZentSession.hpp"
#include "platform/Json.hpp"
#include "zent/ZentClient.hpp"
#include "zent/ZentCron.hpp"
#include "zent/ZentDisplay.hpp"
#include "zent/ZentIdentity.hpp"
#include "zent/ZentModel.hpp"
#include "zent/ZentSettings.hpp"
#include "zent/ZentStatus.hpp"

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zentrova::zent::fixtures {

struct ZentAnswerCase {
    std::string file;
    /// Decodes the object; throws JsonError on a value the type refuses.
    std::function<void(const platform::Json&)> decode;
    /// Decodes, writes and reads again: nothing when the type has no written form, else whether the
    /// value came back equal and the written keys are exactly those of the value's present fields.
    std::function<std::optional<platform::Json>(const platform::Json&)> rewrite;
    /// Top-level keys whose loss or null still reads (optional, defaulted or lenient fields).
    std::vector<std::string> forgiving;
    /// Paths ("*" for any one step) under which no change of any kind fails the value: lenient fields.
    std::vector<std::string> lenient = {};
    /// Paths whose key must be present but whose value never fails (lenient enumerations).
    std::vector<std::string> lenientValues = {};
};

template <typename T>
ZentAnswerCase readOnly(std::string file, std::vector<std::string> forgiving) {
    return {std::move(file), [](const platform::Json& j) { (void)T::decode(j); }, nullptr,
            std::move(forgiving)};
}

template <typename T>
ZentAnswerCase writable(std::string file, std::vector<std::string> forgiving) {
    return {std::move(file), [](const platform::Json& j) { (void)T::decode(j); },
            [](const platform::Json& j) -> std::optional<platform::Json> {
                T value = T::decode(j);
                platform::Json written = value.encode();
                if (!(T::decode(written) == value))
                    return std::nullopt;
                return written;
            },
            std::move(forgiving)};
}

inline std::vector<ZentAnswerCase> zentAnswerCases() {
    const std::vector<std::string> statusForgiving{"assistants", "maxAssistants", "capabilities",
                                                   "storeError"};
    const std::vector<std::string> statusLenient{"/capabilities", "/storeError", "/assistants/*/avatarState",
                                                 "/assistants/*/autonomy"};
    const std::vector<std::string> machineLenient{
        "/assistants/*/avatarState", "/assistants/*/autonomy", "/desks/*/display",
        "/desks/*/holder",           "/desks/*/phase",         "/desks/*/stream",
        "/desks/*/paused",           "/desks/*/updatedAt",     "/desks/*/sharedWith"};
    const std::vector<std::string> machineForgiving{"hermesVersion", "assistants", "liveSupported", "desks"};
    auto with = [](ZentAnswerCase c, std::vector<std::string> lenient) {
        c.lenient = std::move(lenient);
        if (c.forgiving.size() == 4 && c.forgiving[0] == "assistants") // the status and its flattened forms
            c.lenientValues = {"/hermes/status"};
        return c;
    };
    std::vector<ZentAnswerCase> cases{
        with(writable<ZentStatus>("zent-status", statusForgiving), statusLenient),
        with(writable<ZentStatus>("zent-status-minimal", statusForgiving), statusLenient),
        with(readOnly<ZentEnableResult>("zent-enable", statusForgiving), statusLenient),
        with(readOnly<ZentDisableResult>("zent-disable", statusForgiving), statusLenient),
        writable<ZentModelInfo>("zent-hermes-model-get", {}),
        writable<ZentModelList>("zent-hermes-model-list", {}),
        writable<ZentModelSetResult>("zent-hermes-model-set", {}),
        writable<domain::ZentSessionListResult>("zent-session-list", {"mainSessionId"}),
        writable<domain::ZentSessionListResult>("zent-session-list-empty", {"mainSessionId"}),
        writable<domain::ZentSessionCreateResult>("zent-session-create", {}),
        writable<domain::ZentSessionRenameResult>("zent-session-rename", {}),
        writable<domain::ZentSessionDeleteResult>("zent-session-delete", {}),
        writable<domain::ZentSessionOpenResult>("zent-session-open", {}),
        writable<domain::ZentSearchResult>("zent-search", {}),
        writable<domain::ZentActivityListResult>("zent-activity-list", {}),
        writable<ZentCronListResult>("zent-cron-list", {}),
        writable<ZentCronDeleteResult>("zent-cron-delete", {}),
        readOnly<ZentDisplayStatus>("zent-display-status", {"running"}),
        readOnly<ZentDisplayThumbnail>("zent-display-thumbnail", {}),
        readOnly<ZentDisplayThumbnail>("zent-display-thumbnail-suppressed", {}),
        writable<domain::ZentAutonomyGetData>("zent-autonomy-get", {"session"}),
        writable<domain::ZentAutonomySetData>("zent-autonomy-set", {"output", "warning"}),
        readOnly<ZentNotifyState>("zent-notify-get", {"changed", "appliesTo"}),
        readOnly<ZentNotifyState>("zent-notify-set", {"changed", "appliesTo"}),
        writable<ZentApprovalsInfo>("zent-hermes-approvals-get", {}),
        writable<ZentApprovalsInfo>("zent-hermes-approvals-set", {}),
        writable<ZentIdentityContent>("zent-identity-get", {"modifiedAt"}),
        writable<ZentIdentityWrite>("zent-identity-set", {}),
        with(writable<domain::ZentMachineState>("machine-state", machineForgiving), machineLenient),
        writable<domain::ZentMachineState>("machine-state-minimal", machineForgiving),
    };
    for (const char* call : {"create", "update", "pause", "resume", "trigger"})
        cases.push_back(writable<ZentCronJobResult>(std::string("zent-cron-") + call, {}));
    return cases;
}

/// Whether `path` lies at or under one of the `patterns`.
inline bool underAny(const std::string& path, const std::vector<std::string>& patterns) {
    for (const auto& pattern : patterns) {
        std::size_t p = 0, q = 0;
        bool match = true;
        while (q < pattern.size()) {
            if (p >= path.size() || path[p] != '/' || pattern[q] != '/') {
                match = false;
                break;
            }
            std::size_t pe = path.find('/', p + 1), qe = pattern.find('/', q + 1);
            std::string step = path.substr(p + 1, pe == std::string::npos ? std::string::npos : pe - p - 1);
            std::string want =
                pattern.substr(q + 1, qe == std::string::npos ? std::string::npos : qe - q - 1);
            if (want != "*" && want != step) {
                match = false;
                break;
            }
            p = pe == std::string::npos ? path.size() : pe;
            q = qe == std::string::npos ? pattern.size() : qe;
        }
        if (match)
            return true;
    }
    return false;
}

/// The fixture's text; tests run from the module folder.
inline std::string zentFixtureText(const std::string& file) {
    std::ifstream in("tests/fixtures/zent/" + file + ".json", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace zentrova::zent::fixtures
