/*
 * Builds, stores and words the small status summary the watch shows. `make` cleans the values and
 * `encode` and `decode` carry them as JSON, while `mood` and `summaryText` are derived from the
 * counts on demand. `WatchFreshness` separately judges how old a summary is and words its age.
 */
#include "watchkit/WatchGlance.hpp"

#include "platform/Json.hpp"
#include "platform/text/Text.hpp"
#include "watchkit/WatchKitResources.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::watch {

namespace json = platform::json;
using platform::Json;

namespace {

// Trimming comes before the cut, so leading blanks do not use up the character limit. Blank text
// becomes nothing, and the field is then left out of the JSON.
std::optional<std::string> line(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    const std::string trimmed = platform::text::trim(*text, platform::text::isWhiteSpace);
    if (trimmed.empty())
        return std::nullopt;
    return platform::text::prefixCharacters(trimmed, WatchGlance::maxLineCharacters);
}

} // namespace

// Negative counts are raised to 0, so -1 waiting is stored as 0.
WatchGlance WatchGlance::make(WatchTime generatedAt, std::int64_t waiting, std::int64_t running,
                              std::int64_t computersOnline, std::int64_t computersTotal,
                              const std::optional<std::string>& topItem,
                              const std::optional<std::string>& defaultSession) {
    return {generatedAt,
            std::max<std::int64_t>(waiting, 0),
            std::max<std::int64_t>(running, 0),
            std::max<std::int64_t>(computersOnline, 0),
            std::max<std::int64_t>(computersTotal, 0),
            line(topItem),
            line(defaultSession)};
}

// Uses the clock's epoch as a fixed time, so each call gives the same value.
WatchGlance WatchGlance::placeholder() {
    return make(WatchTime{}, 2, 3, 2, 3, std::string("Codex · 删除 3 个文件"),
                std::string("Codex · 整理周报"));
}

// The order is the priority: 2 waiting with 0 of 3 computers online gives `needsYou`, not
// `offline`. Having no computers at all does not count as offline.
WatchGlance::RobotMood WatchGlance::mood() const {
    if (waiting > 0)
        return RobotMood::needsYou;
    if (computersTotal > 0 && computersOnline == 0)
        return RobotMood::offline;
    if (running > 0)
        return RobotMood::working;
    return RobotMood::idle;
}

std::string WatchGlance::summaryText() const {
    if (waiting != 0 || running != 0)
        return trvWatch("等你 %lld · 运行中 %lld", {waiting, running});
    return trWatch("一切正常");
}

Json WatchGlance::encode() const {
    Json out{{"generatedAt", WatchDate::format(generatedAt)},
             {"waiting", waiting},
             {"running", running},
             {"computersOnline", computersOnline},
             {"computersTotal", computersTotal}};
    // The optional lines are written only when set, and `decode` reads them as optional to match.
    if (topItem)
        out["topItem"] = *topItem;
    if (defaultSession)
        out["defaultSession"] = *defaultSession;
    return out;
}

WatchGlance WatchGlance::decode(const Json& object) {
    json::requireObject(object, "watch glance");
    WatchGlance glance;
    glance.generatedAt = WatchDate::required(object, "generatedAt");
    glance.waiting = json::requiredInt(object, "waiting");
    glance.running = json::requiredInt(object, "running");
    glance.computersOnline = json::requiredInt(object, "computersOnline");
    glance.computersTotal = json::requiredInt(object, "computersTotal");
    glance.topItem = json::optionalString(object, "topItem");
    glance.defaultSession = json::optionalString(object, "defaultSession");
    return glance;
}

WatchFreshness WatchFreshness::evaluate(const std::optional<WatchTime>& generatedAt, WatchTime now,
                                        std::chrono::duration<double> freshFor) {
    if (!generatedAt)
        return stale(0);
    // A date up to one minute ahead of `now` is tolerated and falls through to the fresh test.
    // Beyond that it is stale with 0 minutes, since no sensible age can be given.
    if (*generatedAt > WatchDate::shifted(now, std::chrono::minutes(1)))
        return stale(0);
    // The limit is inclusive: with `freshFor` at 10 minutes, a summary exactly 10 minutes old is
    // still fresh.
    if (*generatedAt >= WatchDate::shifted(now, -std::chrono::duration_cast<WatchTime::duration>(freshFor)))
        return {true, 0};
    // Apart in floating point: an old date is further from now than the clock's duration holds.
    const std::chrono::duration<double> age = std::chrono::duration<double>(now.time_since_epoch()) -
                                              std::chrono::duration<double>(generatedAt->time_since_epoch());
    // Whole minutes, cut off rather than rounded: an age of 14.9 minutes is reported as 14.
    return stale(static_cast<std::int64_t>(std::trunc(age / std::chrono::minutes(1))));
}

std::string WatchFreshness::label() const {
    if (fresh)
        return {};
    // A stale result can still have 0 minutes, which gets the wording without a number.
    if (minutes < 1)
        return trWatch("上次同步刚刚");
    return trvWatch("上次同步 %lld 分钟前", {minutes});
}

} // namespace zentrova::watch
