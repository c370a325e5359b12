#pragma once
// Sealing and opening of the inject channel's documents. Session documents (inbox, status, the
// computer's note file) are compact sorted-key JSON without escaped "/", sealed with the session's
// encryptor and stored as standard Base64. Account documents (capability, bridge key, open sessions,
// notify state) are JSON in a public-key box to the account's content key behind the format byte
// 0x01, stored as standard Base64. Opening is strict: any character outside the Base64 alphabet
// fails with invalidBase64. Pure functions; any thread.

#include "platform/JsonFwd.hpp"
#include "platform/crypto/Bytes.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zentrova::kit {

class SessionEncryptor;
struct TerminalInjectInbox;
struct TerminalInjectStatus;
struct TerminalInjectCapability;
struct TerminalBridgeKey;
struct TerminalOpenSessions;
struct TerminalMirrorNotifyState;

struct TerminalInjectCodec {
    /// The first byte of every value sealed to the account's content key.
    static constexpr std::uint8_t accountFormat = 0x01;

    /// The bytes of strict standard Base64 (padded, no white space); throws
    /// TerminalInjectCodecError(invalidBase64).
    static platform::Bytes decodeBase64(std::string_view text);

    // Session-sealed. Seals throw the encryptor's errors; opens throw TerminalInjectCodecError, the
    // encryptor's errors and platform::JsonError.
    static std::string sealJson(const platform::Json& document, const SessionEncryptor& encryptor);
    static platform::Json openJson(std::string_view value, const SessionEncryptor& encryptor);
    static std::string seal(const TerminalInjectInbox& inbox, const SessionEncryptor& encryptor);
    static std::string seal(const TerminalInjectStatus& status, const SessionEncryptor& encryptor);
    static TerminalInjectInbox openInbox(std::string_view value, const SessionEncryptor& encryptor);
    static TerminalInjectStatus openStatus(std::string_view value, const SessionEncryptor& encryptor);

    // Account-sealed. Seals throw BoxError for an unusable public key; opens throw
    // TerminalInjectCodecError, BoxError and platform::JsonError.
    static std::string sealAccountJson(const platform::Json& document, platform::ByteView contentPublicKey);
    static platform::Json openAccountJson(std::string_view value, platform::ByteView contentSecretKey);
    static std::string sealCapability(const TerminalInjectCapability& capability,
                                      platform::ByteView contentPublicKey);
    static TerminalInjectCapability openCapability(std::string_view value,
                                                   platform::ByteView contentSecretKey);
    static std::string sealBridgeKey(const TerminalBridgeKey& key, platform::ByteView contentPublicKey);
    static TerminalBridgeKey openBridgeKey(std::string_view value, platform::ByteView contentSecretKey);
    static std::string sealOpenSessions(const TerminalOpenSessions& sessions,
                                        platform::ByteView contentPublicKey);
    static TerminalOpenSessions openOpenSessions(std::string_view value, platform::ByteView contentSecretKey);
    static std::string sealNotifyState(const TerminalMirrorNotifyState& state,
                                       platform::ByteView contentPublicKey);
    static TerminalMirrorNotifyState openNotifyState(std::string_view value,
                                                     platform::ByteView contentSecretKey);
};

} // namespace zentrova::kit
