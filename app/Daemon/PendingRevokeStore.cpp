#include "app/Daemon/PendingRevokeStore.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "kit/Auth/AccountError.hpp"
#include "kit/Crypto/PrivateFile.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"

#include <algorithm>

namespace zentrova::app {

namespace fs = std::filesystem;

PendingRevokeStore::PendingRevokeStore(fs::path fileURL)
    : fileURL_(std::move(fileURL)) {
    platform::Files::removeStaleTemporaries(fileURL_.parent_path());
}

PendingRevokeStore PendingRevokeStore::inHomeDataDirectory() {
    return PendingRevokeStore(domain::FileLocationGuard::homeDataDirectory() / "pending-revoke.json");
}

std::mutex& PendingRevokeStore::lock() {
    static std::mutex mutex;
    return mutex;
}

PendingRevokeStore::Read PendingRevokeStore::read() const {
    Read out;
    std::optional<std::string> text;
    try {
        text = platform::Files::read(fileURL_);
    } catch (...) {
        out.error = std::current_exception();
        return out;
    }
    if (!text)
        return out;
    auto json = platform::json::tryParse(*text);
    if (!json || !json->is_object())
        return out;
    auto it = json->find("tokens");
    if (it == json->end() || !it->is_array())
        return out;
    std::vector<std::string> tokens;
    for (const auto& entry : *it) {
        if (!entry.is_string())
            return out;
        tokens.push_back(entry.get<std::string>());
    }
    out.tokens = std::move(tokens);
    return out;
}

void PendingRevokeStore::write(const std::vector<std::string>& tokens) const {
    if (tokens.empty()) {
        if (!fs::remove(fileURL_))
            throw platform::FileError(platform::FileError::Code::notFound, fileURL_, ENOENT, "remove");
        return;
    }
    kit::PrivateFile::ensurePrivateDirectory(fileURL_.parent_path(), true);
    platform::Json record = {{"tokens", tokens}};
    kit::PrivateFile::write(platform::json::writeCompact(record), fileURL_, true);
}

std::vector<std::string> PendingRevokeStore::pendingTokens() const {
    std::lock_guard guard(lock());
    return read().tokens;
}

void PendingRevokeStore::add(const std::string& token) const {
    std::lock_guard guard(lock());
    auto current = read();
    // A transient read error must not cost the tokens already owed: the file is kept as it is.
    if (current.error)
        std::rethrow_exception(current.error);
    if (std::find(current.tokens.begin(), current.tokens.end(), token) != current.tokens.end())
        return;
    current.tokens.push_back(token);
    write(current.tokens);
}

void PendingRevokeStore::remove(const std::string& token) const {
    std::lock_guard guard(lock());
    auto current = read();
    if (current.error)
        return;
    std::erase(current.tokens, token);
    try {
        write(current.tokens);
    } catch (const std::exception&) {
        // The token stays listed: the next retry revokes it again and the relay answers that it is gone.
    }
}

platform::Async<bool> PendingRevokeStore::retry(kit::AccountAPI& api) const {
    Read current;
    {
        std::lock_guard guard(lock());
        current = read();
    }
    bool allSettled = !current.error;
    for (const auto& token : current.tokens) {
        bool revoked = false;
        try {
            auto logout = api.logout(token);
            co_await std::move(logout);
            revoked = true;
        } catch (const kit::AccountError& error) {
            // The service no longer accepts the token: nothing is owed for it any more.
            revoked = error.code == kit::AccountError::Code::invalidCredentials ||
                      error.code == kit::AccountError::Code::deviceRevoked;
        } catch (...) {
            // Not revoked: the token stays owed and is sent again at the next attempt.
        }
        if (revoked)
            remove(token);
        else
            allSettled = false;
    }
    co_return allSettled;
}

} // namespace zentrova::app
