#pragma once
// The receipt files of replies typed into account sessions: per conversation one owner-only JSON
// file in a private folder listing every reply prepared but not yet seen in the transcript, so that
// resending the same text posts the very same message (same local id, same ciphertext) again.

#include "app/SessionsWindow/AccountTranscriptVersion.hpp"
#include "kit/Models/EncryptedEnvelope.hpp"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {
class SessionCrypto;
}

namespace zentrova::app {

struct SelectedAccountAccess;
struct SessionWindowTranscript;

struct AccountReplyReceipts {
    static constexpr std::size_t maxEntries = 32;

    struct Pending {
        /// Upper-case random UUID.
        std::string id;
        kit::EncryptedEnvelope envelope;
        /// The conversation's latest sequence when the reply was prepared.
        std::int64_t after = 0;

        /// Whether the entry holds exactly `text` as a plain reply of this computer. Throws when the
        /// envelope does not decrypt or its content is not such a reply.
        bool matches(std::string_view text, const kit::SessionCrypto& crypto) const;

        friend bool operator==(const Pending&, const Pending&) = default;
    };

    std::filesystem::path folder;

    /// The receipt file of a conversation: the lower-case SHA-256 of its key, ".json".
    std::filesystem::path file(const AccountTranscriptVersion& version) const;
    /// The key a file is named by: compact JSON of [server, base64 account, machine, session id] with
    /// "/" written "\/".
    static std::string key(const AccountTranscriptVersion& version);

    /// The entries of a conversation, oldest first; none when the file does not exist. Throws for any
    /// other read failure and for content that is not a list of entries.
    std::vector<Pending> entries(const AccountTranscriptVersion& version) const;
    /// The entry for `text` in the conversation of the access, stored before or new. Throws.
    Pending prepare(std::string_view text, const SelectedAccountAccess& access) const;
    /// The local ids of pending entries that the transcript now shows. Throws.
    std::set<std::string> confirmedIDs(const SessionWindowTranscript& transcript) const;
    /// Removes those entries; the file goes when none is left. Throws.
    void finish(const std::set<std::string>& ids, const AccountTranscriptVersion& version) const;

    /// 8-4-4-4-12 hexadecimal digits of either case.
    static bool isUUID(std::string_view text);
};

} // namespace zentrova::app
