// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "app/Usage/CodexRolloutQuotaProbe.hpp"

#include "app/Usage/CodexRollouts.hpp"
#include "app/Usage/UsageAccountIdentity.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "kit/Usage/UsageText.hpp"
#include "platform/Json.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::app {

namespace json = platform::json;

// Reads quota windows from the rate limits that Codex records in its rollout files. observe goes
// through a limited number of files under one shared byte budget, and lastRateLimits reads each
// backwards until observation accepts a line. The newest accepted event that is not in the future
// is kept, and windows converts its limits once the account reference is known. An empty result
// carries a reason that tells no event found from an event without usable windows.
std::vector<std::string> CodexRolloutQuotaProbe::roots(const AdapterEnvironment& env) const {
    return {CodexRollouts::codexHome(env), UsageAccountIdentity::quotaDirectory(env)};
}

std::optional<CodexRolloutQuotaProbe::Observation>
CodexRolloutQuotaProbe::observation(std::string_view line) {
    // A cheap text test that spares parsing the many lines without limits; the checks below still
    // decide, since the words may also occur inside other content.
    if (line.empty() || line.find("rate_limits") == std::string_view::npos)
        return std::nullopt;
    // The parser reads invalid UTF-8 as malformed; such a line is no event of ours either way.
    const auto parsed = json::tryParse(line);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    if (json::tolerantString(*parsed, "type") != std::optional<std::string>("event_msg"))
        return std::nullopt;
    const auto timestamp = json::tolerantString(*parsed, "timestamp");
    const platform::Json* payload = json::tolerantObject(*parsed, "payload");
    if (!timestamp || payload == nullptr ||
        json::tolerantString(*payload, "type") != std::optional<std::string>("token_count"))
        return std::nullopt;
    const auto limits = payload->find("rate_limits");
    if (limits == payload->end())
        return std::nullopt;
    if (limits->is_object()) {
        const auto id = limits->find("limit_id");
        // Only a limit_id that is a string other than "codex" rejects the line; events without the
        // field are accepted.
        if (id != limits->end() && id->is_string() && id->get_ref<const std::string&>() != "codex")
            return std::nullopt;
    }
    const auto at = kit::UsageSnapshotCodec::parseDate(*timestamp);
    if (!at)
        return std::nullopt;
    // Limits that are no object, such as null, become an empty object instead of a rejection. The
    // event then still counts as the latest one, and older limits are not shown in its place.
    auto kept = std::make_shared<platform::Json>(limits->is_object() ? *limits : platform::Json::object());
    return Observation{std::move(kept), *at};
}

// Reads the file from its end in steps, so the last matching line is found without loading what
// comes before it. bytesRead is returned even without a hit, because the caller charges it to its
// budget.
CodexRolloutQuotaProbe::Found CodexRolloutQuotaProbe::lastRateLimits(const std::string& path,
                                                                     std::int64_t size, std::int64_t maxBytes,
                                                                     const UsageFileSystem& fileSystem) {
    Found found;
    if (size < 1 || maxBytes < 1)
        return found;
    std::int64_t end = size;
    std::string carry;
    for (;;) {
        // The step shrinks to what is left of the file or the budget. With 100 bytes, a budget of
        // 70 and steps of 40, it reads 60 to 100, then 30 to 60, and stops.
        const std::int64_t length = std::min({end, maxBytes - found.bytesRead, stepBytes});
        const std::int64_t start = end - length;
        std::optional<std::string> chunk;
        try {
            chunk = fileSystem.readRange(path, start, length);
        } catch (const std::exception&) {
            chunk.reset();
        }
        // A failed or short read ends the search of this file, since joining the carry to
        // incomplete text would make up a line that was never written.
        if (!chunk || static_cast<std::int64_t>(chunk->size()) < length)
            return found;
        found.bytesRead += length;
        // The carry is the tail of a line that begins in this earlier chunk. For "ab\ncd" read as
        // "b\ncd" and then "a", the first round checks "cd" and carries "b", and the second checks
        // "ab".
        std::string text = *chunk + carry;
        std::vector<std::string_view> pieces;
        std::size_t begin = 0;
        for (std::size_t newline = text.find('\n'); newline != std::string::npos;
             newline = text.find('\n', begin)) {
            pieces.push_back(std::string_view(text).substr(begin, newline - begin));
            begin = newline + 1;
        }
        pieces.push_back(std::string_view(text).substr(begin));
        std::size_t first = 0;
        std::string nextCarry;
        if (start > 0) {
            // Copied because the pieces are views into text, which is gone by the next round.
            // Unless the chunk starts the file, its first piece may lack its beginning and must
            // wait.
            nextCarry = std::string(pieces.front());
            first = 1;
        }
        // Goes from the last line to the first, so the first hit is the latest matching event in
        // the file.
        for (std::size_t i = pieces.size(); i > first; --i)
            if (auto hit = observation(pieces[i - 1])) {
                found.observation = std::move(hit);
                return found;
            }
        // When the budget ends before the start of the file, the carried piece is dropped unread,
        // as its beginning is unknown.
        if (start == 0 || found.bytesRead >= maxBytes)
            return found;
        carry = std::move(nextCarry);
        end = start;
    }
}

std::vector<kit::UsageQuotaWindow>
CodexRolloutQuotaProbe::windows(const platform::Json& limits, Date observedAt,
                                const std::optional<std::string>& accountRef) {
    std::vector<kit::UsageQuotaWindow> out;
    if (!limits.is_object())
        return out;
    std::optional<std::string> planType;
    if (const auto plan = limits.find("plan_type"); plan != limits.end() && plan->is_string())
        planType = kit::UsageText::modelName(plan->get_ref<const std::string&>());
    std::vector<std::string> keys;
    // Every member that is an object is a candidate window, whatever its name; plain values such
    // as plan_type are left out here.
    for (auto it = limits.begin(); it != limits.end(); ++it)
        if (it.value().is_object())
            keys.push_back(it.key());
    // Sorting gives the windows an order that does not depend on how the event listed them.
    std::sort(keys.begin(), keys.end());
    for (const auto& key : keys) {
        const auto& window = limits.at(key);
        const auto used = window.find("used_percent");
        // A window without a usable percentage is skipped, whereas a bad length or reset time
        // below only leaves that field unset.
        if (used == window.end() || !used->is_number())
            continue;
        const double percent = used->get<double>();
        if (!std::isfinite(percent) || percent < 0 || percent > 100)
            continue;
        kit::UsageQuotaWindow w;
        w.id = "codex." + key;
        w.usedPercent = percent;
        if (const auto minutes = window.find("window_minutes");
            minutes != window.end() && minutes->is_number())
            if (const auto value = json::truncatedNumber(*minutes); value && *value >= 1)
                w.windowMinutes = *value;
        if (const auto resets = window.find("resets_at"); resets != window.end() && resets->is_number()) {
            const double seconds = resets->get<double>();
            if (std::isfinite(seconds) && seconds > 0 && seconds < 1e12)
                w.resetsAt =
                    Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
        }
        w.planType = planType;
        w.observedAt = observedAt;
        kit::UsageSource source;
        source.kind = kit::UsageSourceKind::officialClient;
        source.via = "codex-rollout";
        w.source = source;
        w.accountRef = accountRef;
        out.push_back(std::move(w));
    }
    return out;
}

platform::Async<UsageQuotaObservation> CodexRolloutQuotaProbe::observe(AdapterEnvironment env) const {
    auto files = CodexRollouts::rolloutFiles(env, lookBackDays);
    if (files.size() > filesExamined)
        files.resize(filesExamined);
    std::int64_t budget = observationBudget;
    std::optional<Observation> best;
    for (const auto& file : files) {
        // The budget is shared by all files, so a long search in the first ones leaves less for
        // the later ones.
        if (budget < 1)
            break;
        // A file last modified before the best event was recorded should hold nothing newer.
        // Leaving the loop, not just skipping the file, relies on the list being ordered newest
        // first.
        if (best && file.modified < best->observedAt)
            break;
        auto found = lastRateLimits(file.path, file.size, budget, *env.fileSystem);
        budget -= found.bytesRead;
        // An event dated after env.now is ignored, or it would beat every real one; the bytes read
        // for it are charged all the same.
        if (!found.observation || found.observation->observedAt > env.now)
            continue;
        if (!best || found.observation->observedAt > best->observedAt)
            best = std::move(found.observation);
    }
    UsageQuotaObservation result;
    if (!best) {
        result.reason = notObserved;
        co_return result;
    }
    const auto accountRef = UsageAccountIdentity::accountRef(agentID_, env, {});
    result.windows = windows(*best->limits, best->observedAt, accountRef);
    if (result.windows.empty())
        result.reason = notOffered;
    co_return result;
}

} // namespace zentrova::app
