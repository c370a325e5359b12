#pragma once
// Opens older messages of a session that this computer's terminal mirror wrote under the session's
// other key id (the adopted form for Claude Code, the plain id for Codex and dsh), but only plain
// text turns the mirror itself wrote. The session crypto asks it when a message does not open with
// the session's own key.

#include "kit/SessionCrypto.hpp"

#include <memory>
#include <optional>

namespace zentrova::kit {

class HistoricalMirrorReader final : public HistoricalMessageReader {
public:
    /// A reader when the metadata is a terminal mirror's and its other key differs from `primary`;
    /// nothing otherwise. Never throws.
    static std::optional<HistoricalMirrorReader>
    make(const SessionMetadata& metadata, const AccountKeys& accountKeys, platform::ByteView primary);
    /// The factory the session crypto takes.
    static HistoricalMirrorReaderFactory factory();

    /// The decrypted body of a text turn the mirror wrote; nothing for anything else. Never throws.
    std::optional<platform::Bytes> read(const SessionMessage& message) const override;

    const platform::Bytes& key() const { return key_; }

private:
    explicit HistoricalMirrorReader(platform::Bytes key);
    platform::Bytes key_;
};

} // namespace zentrova::kit
