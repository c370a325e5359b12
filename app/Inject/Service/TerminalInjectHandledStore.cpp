// g++ 12 misreads asio's coroutine frame allocator here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Service/TerminalInjectHandledStore.hpp"

#include "platform/Files.hpp"
#include "platform/Json.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zentrova::app {

namespace json = platform::json;

// Keeps the fraction of a second. At present-day values a double resolves to roughly a quarter of
// a microsecond, so a time that goes through the file and back can shift by that much.
double TerminalInjectHandledStore::secondsSince1970(WallTime time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

TerminalInjectHandledStore::WallTime TerminalInjectHandledStore::fromSecondsSince1970(double seconds) {
    return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(seconds)));
}

namespace {

// The limit is strict: 25 hours are 90000 seconds, so an entry aged 89999 seconds stays and one
// aged exactly 90000 goes. A time later than now gives a negative age and stays, so setting the
// clock back drops nothing.
bool withinRetention(double nowSeconds, double atSeconds) {
    return nowSeconds - atSeconds <
           std::chrono::duration<double>(TerminalInjectHandledStore::retention).count();
}

// An ack time in milliseconds from seconds, or nothing when it cannot be a 64-bit count.
std::optional<std::int64_t> millisecondsOf(double seconds) {
    const double ms = std::trunc(seconds * 1000.0);
    // The bounds sit just inside the 64-bit range (about 9.22e18), because casting a double
    // outside it is undefined behaviour.
    if (!std::isfinite(ms) || ms >= 9.2e18 || ms <= -9.2e18)
        return std::nullopt;
    return static_cast<std::int64_t>(ms);
}

} // namespace

// Entries are gathered in `decoded`, while `loaded` stays empty as the answer for every failure.
// One malformed entry therefore discards the whole file rather than yielding part of it.
TerminalInjectHandledStore::Loaded TerminalInjectHandledStore::load(WallTime now) const {
    Loaded loaded;
    std::optional<std::string> text;
    try {
        text = platform::Files::read(fileURL_);
    } catch (...) {
        return loaded;
    }
    if (!text)
        return loaded;
    auto parsed = json::tryParse(*text);
    if (!parsed || !parsed->is_object())
        return loaded;
    const double nowSeconds = secondsSince1970(now);
    Loaded decoded;
    try {
        for (const auto& [id, entry] : parsed->items()) {
            json::requireObject(entry, "handled entry");
            const double at = json::requiredDouble(entry, "at");
            const auto result = json::optionalString(entry, "result");
            const auto reason = json::optionalString(entry, "reason");
            const auto ackAt = json::optionalInt(entry, "ackAt");
            std::optional<kit::TerminalInjectAck::Result> kind;
            if (result) {
                kind = kit::terminalInjectAckResultNames.parse(*result);
                // A result name this build does not know counts as damage: the throw ends in the
                // catch below and the whole load comes back empty.
                if (!kind)
                    throw platform::JsonError(platform::JsonError::Code::invalidValue, "result",
                                              "unknown result");
            }
            // Comes after the field checks, so even an expired entry must be well formed.
            if (!std::isfinite(at) || !withinRetention(nowSeconds, at))
                continue;
            // Recorded before the ack is looked at, so an entry without a result still counts as
            // handled.
            decoded.handled[id] = fromSecondsSince1970(at);
            if (!kind)
                continue;
            // Without a stored `ackAt` the handled time stands in: 1700000000.25 seconds becomes
            // 1700000000250 milliseconds.
            const auto at1000 = ackAt ? ackAt : millisecondsOf(at);
            // A time beyond the 64-bit range only comes from a damaged file: the request stays
            // handled, without an ack to give back.
            if (!at1000)
                continue;
            kit::TerminalInjectAck ack;
            ack.id = id;
            ack.result = *kind;
            ack.reason = reason;
            ack.at = *at1000;
            decoded.acks[id] = std::move(ack);
        }
    } catch (...) {
        return loaded;
    }
    return decoded;
}

// `handled` decides what is written: an ack whose id is missing there, has expired or falls past
// the cap is left out with it. The caller's maps are not pruned.
bool TerminalInjectHandledStore::save(const std::map<std::string, WallTime>& handled,
                                      const std::map<std::string, kit::TerminalInjectAck>& acks,
                                      WallTime now) const {
    const double nowSeconds = secondsSince1970(now);
    std::vector<std::pair<std::string, double>> kept;
    kept.reserve(handled.size());
    for (const auto& [id, at] : handled) {
        const double seconds = secondsSince1970(at);
        if (withinRetention(nowSeconds, seconds))
            kept.emplace_back(id, seconds);
    }
    if (kept.size() > maxEntries) {
        // Newest first, so the cut below drops the oldest: of 5002 entries, the last two go. Equal
        // times keep the map's id order, which makes the choice repeatable.
        std::stable_sort(kept.begin(), kept.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        kept.resize(maxEntries);
    }
    platform::Json document = platform::Json::object();
    for (const auto& [id, seconds] : kept) {
        platform::Json entry = platform::Json::object();
        entry["at"] = seconds;
        if (const auto ack = acks.find(id); ack != acks.end()) {
            entry["result"] = std::string(kit::terminalInjectAckResultNames.name(ack->second.result));
            if (ack->second.reason)
                entry["reason"] = *ack->second.reason;
            // Stored apart from `at`, in whole milliseconds, so `load` gives back the ack's own
            // time unchanged.
            entry["ackAt"] = ack->second.at;
        }
        document[id] = std::move(entry);
    }
    // Request ids and outcomes are the user's business: the file is owner-only from creation.
    return writeStateFile(fileURL_, json::writeCompact(document), observer_);
}

} // namespace zentrova::app
