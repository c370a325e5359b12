#pragma once
// Where one engine keeps its state file for one account and relay server, and how it is saved: the
// name is derived from the account key and the server, so another account gets another file beside it.

#include "app/Sessions/MirrorState.hpp"
#include "platform/crypto/Bytes.hpp"

#include <filesystem>
#include <string>

namespace zentrova::app {

struct MirrorStateStore {
    std::filesystem::path directory;
    /// The account context's content public key.
    platform::Bytes accountKey;
    /// The relay server's address as absolute text.
    std::string serverURL;

    /// "state-" + 16 lower-case hex digits of SHA-256(accountKey ‖ serverURL) + ".json".
    std::filesystem::path fileURL() const;
    /// The stored state; a missing, unreadable or undecodable file, or another version, is empty.
    MirrorState load() const;
    /// Replaces the file atomically with an owner-only one, in an owner-only folder; a file that
    /// already holds these very bytes so is left as it is. Throws the file layer's errors.
    void save(const MirrorState& state) const;
    /// Deletes the file; a file that is not there counts as deleted. Throws platform::FileError for
    /// any other failure.
    void remove() const;
};

} // namespace zentrova::app
