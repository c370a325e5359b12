#pragma once
// Which frames of a dsh session file one sync reads. A mirrored session continues from its stored
// offset within a byte budget; a session seen for the first time is read from its newest frames
// back. Stored and decoded sizes are both bounded per call, so a huge or crafted session file costs
// bounded memory; a file rewritten under the engine (shorter than the offset, or the offset no longer
// at a frame) is read again from the start instead of stalling for good.

#include "app/Mirror/Transcripts/ZstdDecoder.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace zentrova::app {

struct DshFramePlan {
    static constexpr std::uint64_t continuationBudget = 3'000'000;
    static constexpr std::uint64_t firstSightBudget = 1'500'000;
    /// What one call may decode in all.
    static constexpr std::size_t decodeBudget = std::size_t{64} << 20;

    /// The data frames to read, in file order.
    std::vector<ZstdDecoder::Frame> frames;
    /// Where the next call starts once these frames are handed on.
    std::uint64_t offset = 0;
    /// The chosen frames are every data frame of the file (a first sight read the whole session).
    bool wholeSession = false;
    /// The stored offset no longer fits the file, which is read again from its start.
    bool rewritten = false;

    /// Chooses among the complete frames of a walk started at `offset` (0 at first sight).
    static DshFramePlan choose(std::span<const ZstdDecoder::Frame> walked, std::uint64_t offset,
                               bool continuation);
    /// Walks `file` from `offset` and chooses; a continuation whose offset lies past the end of the
    /// file, or not at the start of a frame, is planned again from offset 0 and marked `rewritten`.
    static DshFramePlan plan(const std::filesystem::path& file, std::uint64_t offset, bool continuation);

    /// The event lines of the plan's frames, decoding at most `budget` bytes in all. A continuation
    /// stops after the frame that reaches the budget and moves `offset` only past the frames decoded;
    /// a first sight keeps the newest frames that fit (the newest is always decoded).
    std::vector<std::string> read(const std::filesystem::path& file, bool continuation,
                                  std::size_t budget = decodeBudget);

    /// `lines` without the events whose "seq" is below `nextSeq` (lines without a numeric seq stay:
    /// the converter passes over them anyway).
    static std::vector<std::string> droppingSeen(std::vector<std::string> lines, std::int64_t nextSeq);
};

} // namespace zentrova::app
