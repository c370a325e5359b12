#pragma once
// What every mirror engine does alike without any of an engine's state: the user text of a failed
// pass, the cap on a state file's sessions, and reading a session file's complete new lines (from an
// offset, or from near the end of a large file). The engine core and each engine build on it.

#include "app/Sessions/MirrorState.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace zentrova::app {

struct MirrorEngineSteps {
    /// The complete lines read after an offset.
    struct Chunk {
        /// One element per complete line, without its line feed (a carriage return before it stays).
        std::vector<std::string> lines;
        /// Just past the last line returned; the next read starts here.
        std::uint64_t end = 0;
        friend bool operator==(const Chunk&, const Chunk&) = default;
    };

    /// Where reading of a large session file starts when only its recent end is mirrored.
    struct TailStart {
        std::uint64_t offset = 0;
        /// Line feeds before `offset`: the zero-based number of the line that starts there.
        std::int64_t line = 0;
        friend bool operator==(const TailStart&, const TailStart&) = default;
    };

    static constexpr std::uint64_t readLimit = 8 * 1024 * 1024;
    static constexpr std::uint64_t lineCap = 64 * 1024 * 1024;
    static constexpr std::uint64_t tailPiece = 1024 * 1024;

    /// The complete lines after `offset` (from the start when the file is now shorter). Reads 8 MiB at
    /// a time; a line of 64 MiB or more without a line feed is dropped as one empty line. Throws
    /// platform::FileError when the file cannot be opened, positioned or read.
    static Chunk readNewLines(const std::filesystem::path& file, std::uint64_t offset);
    /// How much the first read of `readNewLines` asks for: what a file of `size` bytes holds past
    /// `start`, at most `readLimit`.
    static std::size_t firstReadSize(std::uint64_t size, std::uint64_t start);

    /// The first line that starts strictly after the point `tailBytes` before the end, and the number
    /// of line feeds before it; (size, all line feeds) when no line starts there. Reads 1 MiB pieces.
    /// Throws platform::FileError.
    static TailStart skipToTail(const std::filesystem::path& file, std::uint64_t tailBytes);

    /// The user text for a failure of a mirror pass, in the interface language.
    static std::string describe(const std::exception& error);
    /// The same for a caught exception of any type.
    static std::string describe(std::exception_ptr error);

    /// Keeps an engine's state file bounded: when it holds more than `maxTracked` sessions, drops as
    /// many of those that are ended or have no relay session as exceed it; mirrored, running sessions
    /// always stay. True when the state was over the limit.
    static bool capState(MirrorState& state, std::size_t maxTracked);
};

} // namespace zentrova::app
