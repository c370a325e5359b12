/*
 * Hashes each line together with the stamp before it, so that one stamp vouches for its own line
 * and the lines ahead of it. prepare() rebuilds or extends this chain from the lines just read and
 * cuts off those the previous record already covers. It finds the old stamps through stamp(),
 * which looks in the recent window first and then among the checkpoints.
 */
#include "app/Sessions/MirrorReplay.hpp"

#include "app/Sessions/MirrorStateJson.hpp"
#include "platform/Json.hpp"
#include "platform/crypto/Digest.hpp"

namespace zentrova::app {

void MirrorReplay::append(const std::string& line) {
    std::string input;
    input.reserve(stampBytes + line.size());
    // The first line has no stamp before it and is hashed alone.
    if (recent.size() >= stampBytes) {
        input.append(recent, recent.size() - stampBytes, stampBytes);
    }
    input += line;
    const auto digest = platform::Digest::sha256(std::string_view(input));
    const std::string next(reinterpret_cast<const char*>(digest.data()), stampBytes);
    ++count;
    if (count < 33 || (count % 64 == 0 && count / 64 <= 128)) {
        checkpoints += next;
    }
    recent += next;
    if (recent.size() > maxRecent * stampBytes) {
        recent.erase(0, stampBytes);
    }
}

MirrorReplay::Prepared MirrorReplay::prepare(const std::optional<MirrorReplay>& previous,
                                             std::uint64_t offset, std::uint64_t end,
                                             const std::vector<std::string>& lines) {
    if (lines.empty()) {
        return {{}, previous};
    }
    std::uint64_t total = 0;
    for (const auto& line : lines) {
        // Counts the stripped line break too, since the sum is compared with byte positions in the
        // file.
        total += line.size() + 1;
    }
    if (total == end) {
        MirrorReplay chain;
        std::size_t matched = 0;
        for (const auto& line : lines) {
            chain.append(line);
            if (previous) {
                const auto earlier = previous->stamp(chain.count);
                if (earlier &&
                    chain.recent.compare(chain.recent.size() - stampBytes, stampBytes, *earlier) == 0) {
                    matched = std::size_t(chain.count);
                }
            }
        }
        const std::size_t skip = std::min(matched, lines.size());
        return {std::vector<std::string>(lines.begin() + std::ptrdiff_t(skip), lines.end()),
                std::move(chain)};
    }
    // Testing the order first keeps the unsigned subtraction from wrapping.
    if (end >= offset && total == end - offset) {
        if (!previous) {
            return {lines, std::nullopt};
        }
        MirrorReplay chain = *previous;
        for (const auto& line : lines) {
            chain.append(line);
        }
        return {lines, std::move(chain)};
    }
    return {lines, std::nullopt};
}

std::optional<std::string> MirrorReplay::stamp(std::int64_t line) const {
    const auto held = std::int64_t(recent.size() / stampBytes);
    const std::int64_t oldest = count - held + 1;
    if (line >= oldest && line <= count && line >= 1) {
        return recent.substr(std::size_t(line - oldest) * stampBytes, stampBytes);
    }
    std::int64_t index;
    if (line >= 1 && line <= 32) {
        index = line;
    } else if (line > 32 && line % 64 == 0) {
        index = line / 64 + 32;
    } else {
        return std::nullopt;
    }
    if (index > std::int64_t(checkpoints.size() / stampBytes)) {
        return std::nullopt;
    }
    return checkpoints.substr(std::size_t(index - 1) * stampBytes, stampBytes);
}

platform::Json MirrorReplay::encode() const {
    return {{"checkpoints", mirrorjson::base64(checkpoints)},
            {"recent", mirrorjson::base64(recent)},
            {"count", count}};
}

MirrorReplay MirrorReplay::decode(const platform::Json& json) {
    platform::json::requireObject(json, "replay");
    MirrorReplay replay;
    replay.checkpoints = mirrorjson::requiredBytes(json, "checkpoints");
    replay.recent = mirrorjson::requiredBytes(json, "recent");
    replay.count = platform::json::requiredInt(json, "count");
    return replay;
}

} // namespace zentrova::app
