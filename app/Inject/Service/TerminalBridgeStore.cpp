#include "app/Inject/Service/TerminalBridgeStore.hpp"

#include "platform/Files.hpp"
#include "platform/Json.hpp"

#include <algorithm>
#include <vector>

namespace zentrova::app {

namespace {

void newestFirst(std::vector<TerminalBridgeEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.seenAt > b.seenAt; });
    if (entries.size() > TerminalBridgeStore::maxEntries)
        entries.resize(TerminalBridgeStore::maxEntries);
}

} // namespace

std::map<std::string, TerminalBridgeEntry>
TerminalBridgeStore::load(std::chrono::system_clock::time_point now) const {
    std::map<std::string, TerminalBridgeEntry> out;
    std::vector<TerminalBridgeEntry> entries;
    try {
        auto text = platform::Files::read(fileURL_);
        if (!text)
            return out;
        auto json = platform::json::parse(*text);
        if (!json.is_array())
            return out;
        for (const auto& item : json) {
            TerminalBridgeEntry entry;
            from_json(item, entry);
            entries.push_back(std::move(entry));
        }
    } catch (const std::exception&) {
        return out;
    }
    // The file keeps its times as seconds since 1970.
    const double nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    const double maxAgeSeconds = std::chrono::duration<double>(maxAge).count();
    std::erase_if(entries, [&](const auto& e) { return !(nowSeconds - e.seenAt < maxAgeSeconds); });
    newestFirst(entries);
    for (const auto& entry : entries)
        out.try_emplace(entry.peltoSessionId, entry);
    return out;
}

void TerminalBridgeStore::save(const std::map<std::string, TerminalBridgeEntry>& entries) const {
    std::vector<TerminalBridgeEntry> values;
    for (const auto& [key, entry] : entries)
        values.push_back(entry);
    newestFirst(values);
    std::string text;
    try {
        platform::Json array = platform::Json::array();
        for (const auto& entry : values)
            array.push_back(entry);
        text = platform::json::writeCompact(array);
    } catch (...) {
        return;
    }
    // On failure the old file stays.
    writeStateFile(fileURL_, text, observer_);
}

} // namespace zentrova::app
