#pragma once
// The withdrawals of published usage snapshots that have not been confirmed: one (server, machine id)
// pair per withdrawal whose keys were still on the relay, or could not be read back, afterwards. Kept
// in one owner-only JSON file so that the retry survives a restart; a lock guards each operation.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

class UsagePendingWithdrawals {
public:
    struct Entry {
        std::string server;
        std::string machineId;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit UsagePendingWithdrawals(std::filesystem::path file);
    UsagePendingWithdrawals(const UsagePendingWithdrawals&) = delete;
    UsagePendingWithdrawals& operator=(const UsagePendingWithdrawals&) = delete;

    /// Application Support/Zentrova/usage-pending-withdrawals.json.
    static std::filesystem::path defaultFile();

    /// The entries in the order they were added. A file that cannot be read counts as empty (it is
    /// moved aside at the next write).
    std::vector<Entry> entries() const;
    bool contains(const Entry& entry) const;
    /// Adds the entry once; false when the file could not be written.
    bool add(const Entry& entry);
    /// Removes the entry; false when the file could not be written.
    bool remove(const Entry& entry);

private:
    std::vector<Entry> readLocked(bool* unreadable) const;
    bool writeLocked(const std::vector<Entry>& entries, bool unreadable);

    std::filesystem::path file_;
    mutable std::mutex lock_;
};

} // namespace zentrova::app
