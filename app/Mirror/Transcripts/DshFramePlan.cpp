/*
 * Selects which Zstandard frames of a session file one call reads and decodes them into event
 * lines within byte limits. Planning walks the file for frames and chooses among them by stored
 * size; reading then decodes them and trims the plan when the decode budget runs out. The offset
 * and the whole-session flag are therefore final only after the read. A continuation works from
 * the oldest unread frame forward, a first sight from the newest back, yet both give their lines
 * in file order.
 */
#include "app/Mirror/Transcripts/DshFramePlan.hpp"

#include "app/Mirror/Transcripts/DshSessionConverter.hpp"
#include "platform/Json.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::app {

namespace {

using Frame = ZstdDecoder::Frame;

// Stored low byte first, so such a frame begins with the bytes 28 B5 2F FD. The format reserves
// sixteen further values for skippable frames, hence the range below.
constexpr std::uint32_t frameMagic = 0xFD2FB528;
constexpr std::uint32_t skippableMagicLow = 0x184D2A50;
constexpr std::uint32_t skippableMagicHigh = 0x184D2A5F;

struct FileHandle {
    int fd = -1;
    ~FileHandle() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Fills all of `into`, whose size is the request. Reaching the end of the file early is a failure
// here, since part of a frame is of no use.
bool readExactly(int fd, std::uint64_t offset, std::vector<std::uint8_t>& into) {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t got = ::pread(fd, into.data() + done, into.size() - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += std::size_t(got);
    }
    return true;
}

/// Whether `offset` can still be where a frame of `file` starts: at or before the end, and, when
/// four bytes follow, they are a frame's magic number.
bool fitsFile(const std::filesystem::path& file, std::uint64_t offset) {
    // True also stands for "cannot tell": only clear evidence against the offset makes plan()
    // start over from 0.
    FileHandle handle{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (handle.fd < 0)
        return true; // gone: nothing to read either way
    struct stat info {};
    if (::fstat(handle.fd, &info) != 0)
        return true;
    const auto size = std::uint64_t(info.st_size);
    if (size < offset)
        return false;
    // Covers an offset exactly at the end, where nothing was added, and a frame whose first bytes
    // have only begun to arrive, such as size 1002 with offset 1000.
    if (size - offset < 4)
        return true;
    std::vector<std::uint8_t> magic(4);
    if (!readExactly(handle.fd, offset, magic))
        return true;
    const std::uint32_t value = std::uint32_t(magic[0]) | std::uint32_t(magic[1]) << 8 |
                                std::uint32_t(magic[2]) << 16 | std::uint32_t(magic[3]) << 24;
    return value == frameMagic || (value >= skippableMagicLow && value <= skippableMagicHigh);
}

// `tooLarge` is kept apart because such a frame may fit in a later call, whereas read() passes
// over an unreadable one.
enum class Decoded { lines, tooLarge, unreadable };

/// Decodes one frame into `into`, producing at most `limit` bytes.
Decoded decodeOne(int fd, const Frame& frame, std::size_t limit, std::vector<std::string>& into,
                  std::size_t& produced) {
    // The first test keeps the subtraction from wrapping; the second bounds the buffer before it
    // is allocated.
    if (frame.end <= frame.start || frame.end - frame.start > DshSessionConverter::maxStoredFrameSize)
        return Decoded::unreadable;
    std::vector<std::uint8_t> stored(std::size_t(frame.end - frame.start));
    if (!readExactly(fd, frame.start, stored))
        return Decoded::unreadable;
    try {
        // The buffer holds this frame alone, so its range is rebased: 5000 to 5400 in the file
        // becomes 0 to 400.
        const auto bytes = ZstdDecoder::decodeFrame(stored, Frame{0, stored.size(), false}, limit);
        produced = bytes.size();
        into = DshSessionConverter::lines(bytes);
        return Decoded::lines;
    } catch (const ZstdDecoder::Failure& failure) {
        // Depends on the decoder's exact detail text. If that wording changed, oversized frames
        // would count as unreadable and be passed over.
        if (failure.kind() == ZstdDecoder::Failure::Kind::corrupt && failure.detail() == "output limit")
            return Decoded::tooLarge;
        return Decoded::unreadable;
    }
}

} // namespace

DshFramePlan DshFramePlan::choose(std::span<const Frame> walked, std::uint64_t offset, bool continuation) {
    DshFramePlan plan;
    plan.offset = offset;
    std::vector<Frame> data;
    for (const auto& frame : walked)
        if (!frame.skippable && (!continuation || frame.start >= offset))
            data.push_back(frame);
    // The offset stays as given, so the next call looks at the same place again.
    if (data.empty())
        return plan;
    std::uint64_t total = 0;
    if (continuation) {
        for (const auto& frame : data) {
            const auto size = frame.end - frame.start;
            // The first frame is taken whatever its size, or a large one would block progress for
            // good. Sizes 2,000,000, 900,000 and 500,000 give two frames, as the third would bring
            // the total to 3,400,000.
            if (!plan.frames.empty() && total + size > continuationBudget)
                break;
            total += size;
            plan.frames.push_back(frame);
        }
        plan.offset = plan.frames.back().end;
    } else {
        // From the newest back: with 1,000,000, 900,000 and 500,000 in file order, the last two
        // are taken, since the first would make 2,400,000.
        for (auto it = data.rbegin(); it != data.rend(); ++it) {
            const auto size = it->end - it->start;
            if (!plan.frames.empty() && total + size > firstSightBudget)
                break;
            total += size;
            plan.frames.push_back(*it);
        }
        std::reverse(plan.frames.begin(), plan.frames.end());
        // Points past the newest frame, so a later continuation does not return to older frames
        // left out here.
        plan.offset = data.back().end;
    }
    // In a continuation `data` holds only frames from `offset` on, so true then means that none of
    // those was left out.
    plan.wholeSession = plan.frames.size() == data.size();
    return plan;
}

DshFramePlan DshFramePlan::plan(const std::filesystem::path& file, std::uint64_t offset, bool continuation) {
    const std::uint64_t start = continuation ? offset : 0;
    if (start > 0 && !fitsFile(file, start)) {
        const auto walk = ZstdDecoder::frames(file, 0);
        // Planned as a continuation from 0, so the oldest frames come first and later calls work
        // forward through the rest.
        auto again = choose(walk.frames, 0, true);
        again.rewritten = true;
        return again;
    }
    const auto walk = ZstdDecoder::frames(file, start);
    return choose(walk.frames, offset, continuation);
}

std::vector<std::string> DshFramePlan::read(const std::filesystem::path& file, bool continuation,
                                            std::size_t budget) {
    std::vector<std::string> out;
    if (frames.empty())
        return out;
    FileHandle handle{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (handle.fd < 0)
        return out;
    std::size_t remaining = budget;
    // Frames handled: decoded, or passed over because they can never be read.
    std::size_t handled = 0;
    std::vector<std::vector<std::string>> pieces;
    const std::size_t count = frames.size();
    for (std::size_t n = 0; n < count; ++n) {
        // A first sight decodes the newest frame first, so a budget that runs out costs the oldest
        // ones.
        const Frame& frame = continuation ? frames[n] : frames[count - 1 - n];
        if (remaining == 0)
            break;
        std::vector<std::string> lines;
        std::size_t produced = 0;
        const auto outcome = decodeOne(handle.fd, frame, remaining, lines, produced);
        // A frame that overflows what is left waits for the next call, unless nothing was decoded
        // yet: then it overflows the whole budget and can never be read, like a damaged frame.
        if (outcome == Decoded::tooLarge && remaining < budget)
            break;
        // Unreadable frames count too, so that `offset` moves past them instead of meeting them in
        // each call.
        ++handled;
        if (outcome == Decoded::lines) {
            remaining -= std::min(remaining, produced);
            pieces.push_back(std::move(lines));
        }
    }
    if (continuation) {
        if (handled < count) {
            // Nothing is handled only when `budget` is 0; the offset then goes back to the first
            // planned frame so none is lost.
            offset = handled > 0 ? frames[handled - 1].end : frames.front().start;
            frames.resize(handled);
            wholeSession = false;
        }
    } else {
        if (handled < count) {
            // Handling ran from the back, so the leading frames are the ones not reached: with 3
            // of 5 handled, the first 2 go.
            frames.erase(frames.begin(), frames.begin() + long(count - handled));
            wholeSession = false;
        }
        // Only the order of the frames is turned round; the lines within each are already in file
        // order.
        std::reverse(pieces.begin(), pieces.end());
    }
    for (auto& piece : pieces)
        out.insert(out.end(), std::make_move_iterator(piece.begin()), std::make_move_iterator(piece.end()));
    return out;
}

std::vector<std::string> DshFramePlan::droppingSeen(std::vector<std::string> lines, std::int64_t nextSeq) {
    std::erase_if(lines, [&](const std::string& line) {
        const auto parsed = platform::json::tryParse(line);
        if (!parsed || !parsed->is_object())
            return false;
        const auto seq = parsed->find("seq");
        if (seq == parsed->end() || !seq->is_number())
            return false;
        // With `nextSeq` 10, event 9 is dropped and event 10 stays.
        return seq->get<double>() < double(nextSeq);
    });
    return lines;
}

} // namespace zentrova::app
