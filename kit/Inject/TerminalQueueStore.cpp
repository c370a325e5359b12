#include "kit/Inject/TerminalQueueStore.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"

#include <map>

namespace zentrova::kit {

namespace {

using Queue = std::map<std::string, std::vector<PersistedTerminalSend>>;

std::filesystem::path defaultRoot() {
    return domain::FileLocationGuard::applicationDataDirectory() / "Sync";
}

/// The queue as stored. Only a file that is missing, unreadable or not a JSON object reads as empty:
/// inside it a session whose value is not a list, or a record that does not decode, is left out
/// alone, so that one record from a newer build does not cost every session its queue.
Queue readQueue(const std::filesystem::path& file) {
    Queue queue;
    std::optional<std::string> text;
    try {
        text = platform::Files::read(file);
    } catch (const std::exception&) {
        return queue;
    }
    if (!text)
        return queue;
    auto parsed = platform::json::tryParse(*text);
    if (!parsed || !parsed->is_object())
        return queue;
    for (const auto& [sessionId, records] : parsed->items()) {
        if (!records.is_array())
            continue;
        auto messages = platform::json::decodeTolerantList<PersistedTerminalSend>(
            records, [](const platform::Json& record) { return record.get<PersistedTerminalSend>(); });
        if (!messages.empty())
            queue[sessionId] = std::move(messages);
    }
    return queue;
}

} // namespace

TerminalQueueStore::TerminalQueueStore(std::optional<std::filesystem::path> directory)
    : root(directory ? *directory : defaultRoot()) {
    try {
        platform::Files::createDirectories(root);
    } catch (const std::exception&) {
        // A folder that cannot be made shows as each save below failing on its own.
    }
    platform::Files::removeStaleTemporaries(root);
}

std::vector<PersistedTerminalSend> TerminalQueueStore::load(const std::string& sessionId) const {
    std::lock_guard lock(mutex_);
    auto queue = readQueue(fileURL());
    auto it = queue.find(sessionId);
    return it == queue.end() ? std::vector<PersistedTerminalSend>{} : std::move(it->second);
}

void TerminalQueueStore::save(const std::string& sessionId, std::vector<PersistedTerminalSend> messages) {
    std::lock_guard lock(mutex_);
    auto queue = readQueue(fileURL());
    if (messages.empty()) {
        queue.erase(sessionId);
    } else {
        if (messages.size() > maxPerSession)
            messages.erase(messages.begin(), messages.end() - static_cast<std::ptrdiff_t>(maxPerSession));
        queue[sessionId] = std::move(messages);
    }
    platform::Json document = platform::Json::object();
    for (const auto& [id, list] : queue)
        document[id] = list;
    try {
        platform::Files::writeAtomically(fileURL(), platform::json::writeCompact(document));
    } catch (const std::exception&) {
        // The previous file stays; the queue is a convenience, not a record.
    }
}

} // namespace zentrova::kit
