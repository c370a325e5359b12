// The system's own Zstandard decoder beside libzstd (the anchor), on what dsh writes: a 64 MiB
// corpus of JSON event lines in one frame at levels 3 and 19, and a session file of 10,000 small
// frames walked from its start (the anchor reads the file and finds each frame's end with libzstd).
// Rounds are interleaved; the table shows medians of five rounds.

#include "app/Mirror/Transcripts/ZstdDecoder.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>
#include <zstd.h>

namespace {

using zentrova::app::ZstdDecoder;
using Bytes = std::vector<std::uint8_t>;

// An odd count, so that the middle of the sorted times, index 5 / 2 = 2, is a measured value with
// two on either side.
constexpr int rounds = 5;

// The same size and seed give the same bytes on each run, because std::mt19937's sequence is fixed
// by the standard and the draws are reduced with plain remainders.
Bytes sessionCorpus(std::size_t size, unsigned seed) {
    static const char* const words[] = {"the",  "build",    "passed", "file", "error", "line",
                                        "test", "agent",    "tool",   "read", "write", "diff",
                                        "ok",   "main.cpp", "{",      "}"};
    std::mt19937 random(seed);
    std::string out;
    // The loop may run past size by one line. A line holds at most 32 words of up to 9 characters
    // with the space, 288 in all, plus its short JSON frame, so 512 spare bytes avoid a
    // reallocation.
    out.reserve(size + 512);
    for (std::size_t i = 0; out.size() < size; ++i) {
        out += R"({"type":")";
        out += (random() % 3 == 0) ? "tool_call" : "message";
        out += R"(","seq":)" + std::to_string(i) + R"(,"ts":)" + std::to_string(1766100000000 + i * 137) +
               R"(,"text":")";
        for (std::size_t w = 0, n = 3 + random() % 30; w < n; ++w) {
            out += words[random() % 16];
            out += ' ';
        }
        out += "\"}\n";
    }
    // Cuts the last line wherever size falls, so the corpus has exactly the length that main
    // passes to the decoder.
    out.resize(size);
    return Bytes(out.begin(), out.end());
}

Bytes compress(const Bytes& input, int level) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    // A libzstd built without threads rejects this setting and compresses on the calling thread.
    ZSTD_CCtx_setParameter(context, ZSTD_c_nbWorkers, 4);
    Bytes out(ZSTD_compressBound(input.size()));
    const std::size_t n = ZSTD_compress2(context, out.data(), out.size(), input.data(), input.size());
    ZSTD_freeCCtx(context);
    // A failed compression gives an empty vector. In the session file such a part would add no
    // frame, and the final count would fall short of 10000.
    out.resize(ZSTD_isError(n) ? 0 : n);
    return out;
}

double millis(const std::function<void()>& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's list in round order. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main() {
    const std::size_t corpusSize = std::size_t{64} << 20;
    const Bytes corpus = sessionCorpus(corpusSize, 1);
    // Collects the results of the timed calls and is printed at the end, which keeps the compiler
    // from dropping that work.
    std::size_t sink = 0;
    std::printf("Zstandard decoder; medians of %d rounds\n", rounds);
    std::printf("%-44s %12s %12s %16s\n", "case", "ms", "MB/s", "share of anchor");
    for (const int level : {3, 19}) {
        const Bytes frame = compress(corpus, level);
        const ZstdDecoder::Frame range{0, frame.size(), false};
        // Allocated and zeroed before the clock starts, so the anchor's times don't include it.
        Bytes target(corpusSize);
        // Compares the whole output once, outside the timing; the rounds below only add up sizes.
        if (ZstdDecoder::decodeFrame(frame, range, corpusSize) != corpus) {
            std::printf("level %d: decoded bytes differ\n", level);
            return 1;
        }
        std::vector<double> anchor, ours;
        for (int round = 0; round < rounds; ++round) {
            anchor.push_back(millis(
                [&] { sink += ZSTD_decompress(target.data(), target.size(), frame.data(), frame.size()); }));
            ours.push_back(
                millis([&] { sink += ZstdDecoder::decodeFrame(frame, range, corpusSize).size(); }));
        }
        // Decimal megabytes: 64 MiB is about 67.1 MB. With a median of 50 ms, 67.1 / 50 * 1000
        // prints about 1342 MB/s.
        const double mb = double(corpusSize) / 1e6;
        const double a = median(anchor);
        const double o = median(ours);
        std::printf("level %-2d (%zu bytes compressed)\n", level, frame.size());
        std::printf("  %-42s %12.1f %12.0f %16.2f\n", "libzstd (anchor)", a, mb / a * 1e3, 1.0);
        // The share is anchor time over own time, so above 1 is faster than libzstd: 50 ms against
        // 100 ms gives 0.50.
        std::printf("  %-42s %12.1f %12.0f %16.2f\n", "ZstdDecoder::decodeFrame", o, mb / o * 1e3, a / o);
    }

    // A session file of 10,000 frames, as dsh appends them.
    char pathTemplate[] = "/tmp/zv-bench-zstd-XXXXXX";
    // mkstemp writes the chosen name into the array, which must therefore be writable; the streams
    // and the walk then open the file by that name.
    const int fd = ::mkstemp(pathTemplate);
    if (fd < 0) {
        return 1;
    }
    ::close(fd);
    Bytes file;
    for (unsigned i = 0; i < 10000; ++i) {
        // Texts of 200 to 499 bytes, each with its own seed and compressed into a frame of its
        // own.
        const Bytes part = compress(sessionCorpus(200 + i % 300, i), 3);
        file.insert(file.end(), part.begin(), part.end());
    }
    {
        // The inner scope closes the stream, so the data is flushed before the first round reads
        // the file.
        std::ofstream out(pathTemplate, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    std::vector<double> anchor, ours;
    std::size_t found = 0;
    for (int round = 0; round < rounds; ++round) {
        anchor.push_back(millis([&] {
            std::ifstream in(pathTemplate, std::ios::binary);
            const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (std::size_t at = 0; at < bytes.size();) {
                const std::size_t n = ZSTD_findFrameCompressedSize(bytes.data() + at, bytes.size() - at);
                // An error code is a huge size_t value, so it must not be added to the offset.
                if (ZSTD_isError(n)) {
                    break;
                }
                at += n;
                ++sink;
            }
        }));
        ours.push_back(millis([&] { found = ZstdDecoder::frames(pathTemplate, 0).frames.size(); }));
    }
    ::unlink(pathTemplate);
    std::printf("walk of %zu frames (%zu bytes)\n", found, file.size());
    std::printf("  %-42s %12.2f %12s %16.2f\n", "read + libzstd frame sizes (anchor)", median(anchor), "",
                1.0);
    std::printf("  %-42s %12.2f %12s %16.2f\n", "ZstdDecoder::frames", median(ours), "",
                median(anchor) / median(ours));
    std::printf("(checksum %zu)\n", sink);
    return found == 10000 ? 0 : 1;
}
