#pragma once
// What one read of an account session saw: whose session it was (server, account, this computer, id)
// and how far the relay record stood. Later reads compare with it to reuse pages, replies compare with
// it to notice that the conversation moved on.

#include "platform/Url.hpp"
#include "platform/crypto/Bytes.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::app {

struct AccountTranscriptVersion {
    platform::Url server;
    /// The account's content public key.
    platform::Bytes account;
    /// This computer's machine id.
    std::string machine;
    /// The relay session id.
    std::string id;
    std::int64_t sequence = 0;
    std::int64_t metadataVersion = 0;
    /// As the relay gives it.
    std::int64_t updatedAt = 0;
    bool messageChannelAvailable = false;
    /// The record's wrapped data key as stored on the relay.
    std::optional<std::string> keyMarker;

    friend bool operator==(const AccountTranscriptVersion&, const AccountTranscriptVersion&) = default;
};

} // namespace zentrova::app
