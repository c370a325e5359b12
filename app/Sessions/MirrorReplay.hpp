#pragma once
// The proof of which transcript lines were already mirrored: a chain of 16-byte stamps, each over the
// previous stamp and one line, of which a fixed set of checkpoints and the most recent stamps are kept.
// Equal stamps at line n mean the first n lines are equal, so a transcript rewritten or read again from
// its start is not mirrored twice.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct MirrorReplay {
    static constexpr std::size_t stampBytes = 16;
    /// Lines 1 to 32 and every 64th line up to 8192.
    static constexpr std::size_t maxCheckpoints = 160;
    static constexpr std::size_t maxRecent = 128;

    /// Stamps of lines 1-32 and 64, 128, ..., 8192, in line order.
    std::string checkpoints;
    /// Stamps of the last lines, oldest first.
    std::string recent;
    std::int64_t count = 0;

    struct Prepared;

    /// `lines` are the complete lines (without line breaks) read from byte `offset` up to `end`.
    /// A read from the file's start is matched against `previous` and starts a new chain; a read that
    /// continues exactly where the last one stopped extends `previous`; any other read loses the proof.
    static Prepared prepare(const std::optional<MirrorReplay>& previous, std::uint64_t offset,
                            std::uint64_t end, const std::vector<std::string>& lines);

    /// The stamp of line n when this record still holds it.
    std::optional<std::string> stamp(std::int64_t line) const;

    platform::Json encode() const;
    /// Strict: every key is required; throws platform::JsonError.
    static MirrorReplay decode(const platform::Json& json);

    friend bool operator==(const MirrorReplay&, const MirrorReplay&) = default;

private:
    void append(const std::string& line);
};

struct MirrorReplay::Prepared {
    /// The lines that still need mirroring.
    std::vector<std::string> lines;
    /// The record to store; absent when the read does not allow a proof.
    std::optional<MirrorReplay> proof;
};

} // namespace zentrova::app
