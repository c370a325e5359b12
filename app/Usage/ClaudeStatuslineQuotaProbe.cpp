// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Usage/ClaudeStatuslineQuotaProbe.hpp"

#include "app/Usage/UsageAccountIdentity.hpp"
#include "platform/Json.hpp"

#include <cmath>

namespace zentrova::app {

namespace json = platform::json;
using platform::Json;

namespace {

// Turns the small JSON file under the quota directory into up to two quota windows, one for five
// hours and one for seven days. observe reads the file, looks up the account reference and passes
// both to windows, which checks the capture time first and then each window by itself. Numbers go
// through member and number, so an absent or mistyped field becomes an empty value instead of an
// exception. fromSeconds does no range check, so callers bound the seconds first.
kit::UsageDate fromSeconds(double seconds) {
    return kit::UsageDate(
        std::chrono::duration_cast<kit::UsageDate::duration>(std::chrono::duration<double>(seconds)));
}

// The pointer refers into the given object and is valid only as long as that document is alive and
// unchanged.
const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

std::vector<std::string> ClaudeStatuslineQuotaProbe::roots(const AdapterEnvironment& env) const {
    return {UsageAccountIdentity::quotaDirectory(env), env.home + "/.claude.json"};
}

// Accepts null so that the result of member can be passed straight in, whether or not the field
// exists.
std::optional<double> ClaudeStatuslineQuotaProbe::number(const Json* value) {
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    double v = value->get<double>();
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

std::vector<kit::UsageQuotaWindow>
ClaudeStatuslineQuotaProbe::windows(std::string_view bytes, kit::UsageDate now,
                                    const std::optional<std::string>& accountRef) {
    auto document = json::tryParse(bytes);
    if (!document || !document->is_object())
        return {};
    auto captured = number(member(*document, "captured_at"));
    // Beyond what a clock may be off by, a capture from the future is not believed.
    if (!captured || *captured <= 0 || *captured > 9e9 ||
        fromSeconds(*captured) - now > std::chrono::seconds(300))
        return {};
    std::vector<kit::UsageQuotaWindow> out;
    for (auto [key, minutes] : {std::pair{"five_hour", 300}, std::pair{"seven_day", 10080}}) {
        const Json* window = member(*document, key);
        // A missing or malformed window is skipped alone; the other one is still reported.
        if (window == nullptr || !window->is_object())
            continue;
        auto used = number(member(*window, "used_percentage"));
        if (!used || *used < 0 || *used > 100)
            continue;
        kit::UsageQuotaWindow w;
        w.id = std::string("claude.") + key;
        w.usedPercent = *used;
        w.windowMinutes = minutes;
        // A bad reset time costs only the reset time, since the percentage is useful without it.
        if (auto resets = number(member(*window, "resets_at")); resets && *resets > 0 && *resets <= 9e9)
            w.resetsAt = fromSeconds(*resets);
        w.observedAt = fromSeconds(*captured);
        kit::UsageSource source;
        source.kind = kit::UsageSourceKind::officialClient;
        source.via = "claude-statusline";
        w.source = source;
        w.accountRef = accountRef;
        out.push_back(std::move(w));
    }
    return out;
}

platform::Async<UsageQuotaObservation> ClaudeStatuslineQuotaProbe::observe(AdapterEnvironment env) const {
    UsageQuotaObservation observation;
    // The whole object has to fit in the 4096 bytes asked for, because text cut short does not
    // parse and gives no windows.
    auto bytes = env.fileSystem->readHead(UsageAccountIdentity::quotaDirectory(env) + "/claude.json", 4096);
    if (!bytes)
        co_return observation;
    auto reference = UsageAccountIdentity::accountRef(agentID_, env, {});
    observation.windows = windows(*bytes, env.now, reference);
    co_return observation;
}

} // namespace zentrova::app
