#pragma once
// The access tokens whose revocation is still owed after a sign-out, kept in "pending-revoke.json" in
// the home data directory and retried later through the account service. One process-wide lock guards
// every read-modify-write of the file; it is never held across a wait.

#include "kit/Auth/AccountAPI.hpp"
#include "platform/runtime/Async.hpp"

#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace zentrova::app {

class PendingRevokeStore {
public:
    explicit PendingRevokeStore(std::filesystem::path fileURL);
    /// "pending-revoke.json" in the home data directory.
    static PendingRevokeStore inHomeDataDirectory();

    const std::filesystem::path& fileURL() const { return fileURL_; }

    /// The tokens still to revoke, oldest first; empty when the file is missing or unreadable.
    std::vector<std::string> pendingTokens() const;
    /// Appends the token unless it is listed. Throws the write error, or the read error of a file that
    /// exists but cannot be read (which is kept as it is rather than overwritten).
    void add(const std::string& token) const;
    /// Drops every entry equal to the token; never fails. A file that cannot be read is left alone.
    void remove(const std::string& token) const;
    /// Revokes each listed token, one after the other. False when a token of this pass failed for
    /// another reason than being no longer valid (or when the file cannot be read); true otherwise.
    platform::Async<bool> retry(kit::AccountAPI& api) const;

    /// The lock shared by every store of the process.
    static std::mutex& lock();

private:
    struct Read {
        /// Set when the file exists but cannot be read.
        std::exception_ptr error;
        std::vector<std::string> tokens;
    };
    Read read() const;
    /// A non-empty list is written atomically and owner-only; an empty one deletes the file. Throws.
    void write(const std::vector<std::string>& tokens) const;

    std::filesystem::path fileURL_;
};

} // namespace zentrova::app
