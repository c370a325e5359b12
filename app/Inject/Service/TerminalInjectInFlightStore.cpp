#include "app/Inject/Service/TerminalInjectInFlightStore.hpp"

#include "app/Inject/Service/TerminalInjectHandledStore.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"

#include <cmath>

namespace zentrova::app {

namespace json = platform::json;

std::map<std::string, TerminalInjectInFlightStore::Entry>
TerminalInjectInFlightStore::load(WallTime now) const {
    std::map<std::string, Entry> out;
    std::optional<std::string> text;
    try {
        text = platform::Files::read(fileURL_);
    } catch (...) {
        return out;
    }
    if (!text)
        return out;
    const auto parsed = json::tryParse(*text);
    if (!parsed || !parsed->is_object())
        return out;
    // The file keeps its times as seconds since 1970.
    const double nowSeconds = TerminalInjectHandledStore::secondsSince1970(now);
    const double retentionSeconds =
        std::chrono::duration<double>(TerminalInjectHandledStore::retention).count();
    try {
        for (const auto& [id, entry] : parsed->items()) {
            json::requireObject(entry, "in-flight entry");
            const double at = json::requiredDouble(entry, "at");
            const auto session = json::requiredString(entry, "session");
            if (!std::isfinite(at) || nowSeconds - at >= retentionSeconds)
                continue;
            out[id] = Entry{session, TerminalInjectHandledStore::fromSecondsSince1970(at)};
        }
    } catch (...) {
        return {};
    }
    return out;
}

bool TerminalInjectInFlightStore::save(const std::map<std::string, Entry>& entries) const {
    platform::Json document = platform::Json::object();
    for (const auto& [id, entry] : entries) {
        platform::Json record = platform::Json::object();
        record["at"] = TerminalInjectHandledStore::secondsSince1970(entry.at);
        record["session"] = entry.sessionId;
        document[id] = std::move(record);
    }
    return writeStateFile(fileURL_, json::writeCompact(document), observer_);
}

} // namespace zentrova::app
