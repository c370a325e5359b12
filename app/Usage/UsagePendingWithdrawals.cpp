/*
 * Stores a list of unique (server, machine id) pairs as a JSON file and rereads that file on each
 * call, so no copy of the list stays in memory. Adding and removing hold the lock across the whole
 * read, change and write, which keeps two threads from losing each other's edits. The read also
 * reports whether the file was damaged, and that flag is handed to the write so that the damaged
 * file is set aside before a new one takes its place.
 */
#include "app/Usage/UsagePendingWithdrawals.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"

#include <algorithm>
#include <chrono>

namespace zentrova::app {

UsagePendingWithdrawals::UsagePendingWithdrawals(std::filesystem::path file)
    : file_(std::move(file)) {
    platform::Files::removeStaleTemporaries(file_.parent_path());
}

std::filesystem::path UsagePendingWithdrawals::defaultFile() {
    return domain::FileLocationGuard::applicationDataDirectory() / "usage-pending-withdrawals.json";
}

std::vector<UsagePendingWithdrawals::Entry> UsagePendingWithdrawals::readLocked(bool* unreadable) const {
    *unreadable = false;
    std::optional<std::string> text;
    try {
        text = platform::Files::read(file_);
    } catch (const std::exception&) {
        *unreadable = true;
        return {};
    }
    if (!text)
        return {};
    const auto json = platform::json::tryParse(*text);
    const platform::Json* list =
        json && json->is_object() ? platform::json::tolerantArray(*json, "pending") : nullptr;
    // Text that yields no "pending" list is flagged like a failed read, whereas a single bad item
    // inside the list is merely skipped.
    if (!list) {
        *unreadable = true;
        return {};
    }
    std::vector<Entry> out;
    for (const auto& item : *list) {
        if (!item.is_object())
            continue;
        auto server = platform::json::tolerantString(item, "server");
        auto machine = platform::json::tolerantString(item, "machineId");
        if (!server || !machine || machine->empty())
            continue;
        Entry entry{std::move(*server), std::move(*machine)};
        if (std::find(out.begin(), out.end(), entry) == out.end())
            out.push_back(std::move(entry));
    }
    return out;
}

bool UsagePendingWithdrawals::writeLocked(const std::vector<Entry>& entries, bool unreadable) {
    try {
        if (unreadable) {
            const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
            platform::Files::moveAsideUnreadable(file_, nowMs);
        }
        // An empty list is stored by removing the file, not by writing an empty array.
        if (entries.empty()) {
            platform::Files::remove(file_);
            return true;
        }
        platform::Json list = platform::Json::array();
        for (const auto& entry : entries)
            list.push_back({{"server", entry.server}, {"machineId", entry.machineId}});
        platform::Files::writeAtomically(file_, platform::json::writePretty({{"pending", list}}));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<UsagePendingWithdrawals::Entry> UsagePendingWithdrawals::entries() const {
    std::lock_guard guard(lock_);
    bool unreadable = false;
    return readLocked(&unreadable);
}

bool UsagePendingWithdrawals::contains(const Entry& entry) const {
    // entries() takes the lock itself and the mutex is not recursive, so locking here as well
    // would deadlock.
    const auto all = entries();
    return std::find(all.begin(), all.end(), entry) != all.end();
}

bool UsagePendingWithdrawals::add(const Entry& entry) {
    std::lock_guard guard(lock_);
    bool unreadable = false;
    auto all = readLocked(&unreadable);
    if (std::find(all.begin(), all.end(), entry) != all.end())
        return true;
    all.push_back(entry);
    return writeLocked(all, unreadable);
}

bool UsagePendingWithdrawals::remove(const Entry& entry) {
    std::lock_guard guard(lock_);
    bool unreadable = false;
    auto all = readLocked(&unreadable);
    const auto before = all.size();
    all.erase(std::remove(all.begin(), all.end(), entry), all.end());
    // An unreadable file goes on to the write although nothing was erased, so that it is moved
    // aside and the result tells whether that worked.
    if (all.size() == before && !unreadable)
        return true;
    return writeLocked(all, unreadable);
}

} // namespace zentrova::app
