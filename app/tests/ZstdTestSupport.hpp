#pragma once
// Fixtures for the Zstandard decoder's tests: session-like JSON lines, frames made by libzstd with
// chosen parameters, and a small writer for hand-built frames.

#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

namespace zentrova::app::zstdtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

/// `lines` JSON event lines as a dsh session writes them, deterministic for a seed.
inline std::string sessionLines(std::size_t lines, unsigned seed) {
    static const char* const words[] = {"the",   "build", "passed", "file", "error", "line",   "test",
                                        "agent", "reply", "tool",   "read", "write", "README", "main.cpp",
                                        "{",     "}",     "42",     "δ",    "状态",  "ok",     "diff"};
    std::mt19937 random(seed);
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) {
        out += R"({"type":")";
        out += (random() % 3 == 0) ? "tool_call" : "message";
        out += R"(","seq":)" + std::to_string(i) + R"(,"role":"assistant","text":")";
        const std::size_t count = 3 + random() % 40;
        for (std::size_t w = 0; w < count; ++w) {
            out += words[random() % (sizeof(words) / sizeof(words[0]))];
            out += ' ';
        }
        out += "\"}\n";
    }
    return out;
}

inline Bytes randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes out(size);
    for (auto& b : out) {
        b = std::uint8_t(random());
    }
    return out;
}

struct CompressOptions {
    int level = 3;
    bool checksum = false;
    bool contentSize = true;
};

inline Bytes compress(const Bytes& input, CompressOptions options = {}) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, options.level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, options.checksum ? 1 : 0);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, options.contentSize ? 1 : 0);
    Bytes out(ZSTD_compressBound(input.size()));
    const std::size_t n = ZSTD_compress2(context, out.data(), out.size(), input.data(), input.size());
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(n)) {
        throw std::runtime_error(ZSTD_getErrorName(n));
    }
    out.resize(n);
    return out;
}

/// libzstd's reading of a buffer of frames (skippable frames included); nothing when it refuses.
inline std::optional<Bytes> referenceDecode(const Bytes& input, std::size_t capacity) {
    Bytes out(capacity + 1);
    ZSTD_DCtx* context = ZSTD_createDCtx();
    const std::size_t n = ZSTD_decompressDCtx(context, out.data(), out.size(), input.data(), input.size());
    ZSTD_freeDCtx(context);
    if (ZSTD_isError(n) || n > capacity) {
        return std::nullopt;
    }
    out.resize(n);
    return out;
}

inline Bytes skippableFrame(std::uint8_t magicLowNibble, const std::string& payload) {
    Bytes out = {std::uint8_t(0x50 | magicLowNibble), 0x2A, 0x4D, 0x18};
    const auto n = std::uint32_t(payload.size());
    for (int i = 0; i < 4; ++i) {
        out.push_back(std::uint8_t(n >> (8 * i)));
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline void append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

/// Least significant bit first, as FSE table descriptions are read.
class BitWriter {
public:
    void put(std::uint32_t value, unsigned bits) {
        for (unsigned i = 0; i < bits; ++i) {
            if (used_ % 8 == 0) {
                out_.push_back(0);
            }
            out_.back() |= std::uint8_t(((value >> i) & 1) << (used_ % 8));
            ++used_;
        }
    }
    Bytes bytes() const { return out_; }

private:
    Bytes out_;
    std::size_t used_ = 0;
};

/// An FSE table description: the accuracy log, then each listed count (−1, 0 or more) in the
/// variable-length scheme; a 0 is followed by the given number of 2-bit repeat flags (`zeroRuns`).
inline Bytes fseDescription(unsigned accuracyLog, const std::vector<int>& counts,
                            const std::vector<std::vector<unsigned>>& zeroRuns = {}) {
    BitWriter w;
    w.put(accuracyLog - 5, 4);
    int remaining = (1 << accuracyLog) + 1;
    int threshold = 1 << accuracyLog;
    unsigned bitCount = accuracyLog + 1;
    std::size_t zeroIndex = 0;
    for (const int count : counts) {
        const int value = count + 1;
        const int max = (2 * threshold - 1) - remaining;
        if (value < max) {
            w.put(std::uint32_t(value), bitCount - 1);
        } else if (value < threshold) {
            w.put(std::uint32_t(value), bitCount);
        } else {
            w.put(std::uint32_t(value + max), bitCount);
        }
        remaining -= count < 0 ? -count : count;
        if (count == 0) {
            const auto flags = zeroIndex < zeroRuns.size() ? zeroRuns[zeroIndex] : std::vector<unsigned>{0};
            ++zeroIndex;
            for (const auto f : flags) {
                w.put(f, 2);
            }
        }
        while (remaining < threshold && threshold > 1) {
            --bitCount;
            threshold >>= 1;
        }
    }
    return w.bytes();
}

/// Magic number and a frame header without checksum, content size or dictionary (window byte 0x58).
inline Bytes frameHeader(std::uint8_t descriptor = 0x00, const Bytes& fields = {0x58}) {
    Bytes out = {0x28, 0xB5, 0x2F, 0xFD, descriptor};
    append(out, fields);
    return out;
}

/// A block header (type 0 raw, 1 RLE, 2 compressed, 3 reserved) and its content.
inline Bytes block(unsigned type, bool last, std::uint32_t size, const Bytes& content) {
    const std::uint32_t header = (last ? 1u : 0u) | (type << 1) | (size << 3);
    Bytes out = {std::uint8_t(header), std::uint8_t(header >> 8), std::uint8_t(header >> 16)};
    append(out, content);
    return out;
}

inline Bytes compressedBlock(const Bytes& content, bool last = true) {
    return block(2, last, std::uint32_t(content.size()), content);
}

/// Raw literals section (fewer than 32 bytes).
inline Bytes rawLiterals(const std::string& text) {
    Bytes out = {std::uint8_t(text.size() << 3)};
    append(out, bytesOf(text));
    return out;
}

/// The 3-byte header of compressed (type 2) or treeless (type 3) literals with size format 0 or 1.
inline Bytes huffmanLiteralsHeader(unsigned type, unsigned sizeFormat, std::uint32_t regenerated,
                                   std::uint32_t compressed) {
    const std::uint32_t bits = type | (sizeFormat << 2) | (regenerated << 4) | (compressed << 14);
    return {std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16)};
}

} // namespace zentrova::app::zstdtest
