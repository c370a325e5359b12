#pragma once
// dsh keeps each session as a file of Zstandard frames, appended frame by frame while the session runs.
// This walks the complete frames of such a file (it may still be growing) and decodes one frame at a
// time, without a library. Dictionaries are refused, checksums never verified, and one frame's output
// is bounded, so a damaged or crafted session file cannot exhaust memory.

#include "platform/Error.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace zentrova::app {

struct ZstdDecoder {
    /// What one frame may produce unless the caller says otherwise.
    static constexpr std::size_t defaultOutputLimit = std::size_t{64} << 20;

    /// The byte range [start, end) of one complete frame, magic number included.
    struct Frame {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        bool skippable = false;
        friend bool operator==(const Frame&, const Frame&) = default;
    };

    struct Walk {
        std::vector<Frame> frames;
        /// Just past the last complete frame; where the next walk of the grown file starts.
        std::uint64_t consumed = 0;
    };

    class Failure : public zentrova::Error {
    public:
        enum class Kind { corrupt, unsupported, truncated };
        static Failure corrupt(std::string rule) { return Failure(Kind::corrupt, std::move(rule)); }
        static Failure unsupported(std::string feature) {
            return Failure(Kind::unsupported, std::move(feature));
        }
        static Failure truncated() { return Failure(Kind::truncated, {}); }

        Kind kind() const { return kind_; }
        /// The rule the input breaks (corrupt) or the feature it needs (unsupported); empty for truncated.
        const std::string& detail() const { return detail_; }
        friend bool operator==(const Failure& a, const Failure& b) {
            return a.kind_ == b.kind_ && a.detail_ == b.detail_;
        }

    private:
        Failure(Kind kind, std::string detail);
        Kind kind_;
        std::string detail_;
    };

    /// What one decode went through; tests use it to show that a path of the format was taken.
    struct Trace {
        enum TableMode { predefined = 0, rle = 1, fse = 2, repeat = 3 };
        std::size_t rawBlocks = 0;
        std::size_t rleBlocks = 0;
        std::size_t compressedBlocks = 0;
        std::size_t rawLiterals = 0;
        std::size_t rleLiterals = 0;
        std::size_t compressedLiterals = 0;
        std::size_t treelessLiterals = 0;
        std::size_t oneStreamLiterals = 0;
        std::size_t fourStreamLiterals = 0;
        /// Per table (literal lengths, offsets, match lengths together), counted by mode.
        std::array<std::size_t, 4> tableModes{};
        std::size_t sequences = 0;
    };

    /// The complete frames from `from` on, in file order. Never fails: an unreadable file, an unknown
    /// magic number, a reserved block type or a partly written frame ends the walk with what was found.
    static Walk frames(const std::filesystem::path& file, std::uint64_t from);

    /// The decompressed bytes of one frame that `frames` reported as not skippable. The header at
    /// `frame.start` is parsed without checking the magic number. Throws `Failure`; a range outside
    /// `bytes` is truncated, more than `outputLimit` bytes of output is corrupt("output limit").
    static std::vector<std::uint8_t> decodeFrame(std::span<const std::uint8_t> bytes, const Frame& frame,
                                                 std::size_t outputLimit = defaultOutputLimit,
                                                 Trace* trace = nullptr);
};

} // namespace zentrova::app
