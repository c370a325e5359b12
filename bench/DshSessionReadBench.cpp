// Reading a dsh session the way the mirror's sync does: continuation calls from offset 0 over a
// session file of 100 MB decoded event lines in frames of about 1 MB, each call planning its frames
// within the 3,000,000-byte budget, decoding them (at most 64 MiB a call) and, in the second case,
// converting the events. The anchor beside it is libzstd decoding the same frames read with pread.
// Rounds are interleaved; the table shows medians of five rounds, the decoded bytes of the largest
// call and the process's peak resident size.

#include "app/Mirror/Transcripts/DshFramePlan.hpp"
#include "app/Mirror/Transcripts/DshSessionConverter.hpp"
#include "app/Mirror/Transcripts/ZstdDecoder.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>
#include <zstd.h>

namespace {

using zentrova::app::DshFramePlan;
using zentrova::app::DshSessionConverter;
using zentrova::app::ZstdDecoder;
using Bytes = std::vector<std::uint8_t>;

constexpr int rounds = 5;
// Counts decoded bytes, not the compressed size on disk. Each frame holds at least 1,000,000
// decoded bytes, so at most 100 frames reach this total.
constexpr std::size_t sessionBytes = 100'000'000;
constexpr std::size_t frameBytes = 1'000'000;

/// About `size` bytes of dsh event lines from `seq` on: prompts, replies with tool calls, turn ends.
std::string events(std::size_t size, std::int64_t& seq, std::mt19937& random) {
    // The table has 16 entries, and the modulo in the lambda below must match that count. Two
    // entries are not ASCII, so the text has multi-byte characters as well.
    static const char* const words[] = {"the",  "build",    "passed", "file", "error", "line",
                                        "test", "agent",    "tool",   "read", "write", "diff",
                                        "ok",   "main.cpp", "状态",   "δ"};
    // The words hold no quotes, backslashes or control characters, so a sentence can be placed
    // inside a JSON string without escaping.
    const auto sentence = [&](std::size_t count) {
        std::string out;
        for (std::size_t w = 0; w < count; ++w) {
            out += words[random() % 16];
            out += ' ';
        }
        return out;
    };
    std::string out;
    // The size is tested before each event, so the text ends with a whole line and may pass the
    // requested size by part of that line. No event is split between two frames.
    while (out.size() < size) {
        // The caller's counter is advanced through the reference, so numbering runs on from one
        // frame to the next without gaps or repeats.
        const auto n = seq++;
        switch (random() % 4) {
        case 0:
            out +=
                R"({"type":"user/message","seq":)" + std::to_string(n) +
                R"(,"time":1766100000000,"data":{"source":{"kind":"user"},"content":[{"type":"text","text":")" +
                sentence(8 + random() % 20) + "\"}]}}\n";
            break;
        case 1:
            out +=
                R"({"type":"assistant/message","seq":)" + std::to_string(n) +
                R"(,"time":1766100000123,"data":{"message":{"content":[{"type":"text","text":")" +
                sentence(20 + random() % 80) + R"("},{"type":"tool-call","id":"c)" + std::to_string(n) +
                R"(","name":"bash","arguments":{"command":"make test"}}]},"usage":{"inputTokens":10,"outputTokens":5}}})" +
                "\n";
            break;
        case 2:
            // The result names the call of the event just before it: result 6 carries the id c5. A
            // call with that id exists only when event 5 was an assistant message, so some results
            // have no matching call.
            out += R"({"type":"tool/result","seq":)" + std::to_string(n) +
                   R"(,"data":{"message":{"callId":"c)" + std::to_string(n - 1) + R"(","content":")" +
                   sentence(30 + random() % 100) + "\"}}}\n";
            break;
        default:
            out += R"({"type":"turn/end","seq":)" + std::to_string(n) +
                   R"(,"data":{"turn":1,"reason":{"kind":"completed"}}})" + "\n";
        }
    }
    return out;
}

// Each call yields one complete frame that can be decoded alone. The buffer starts at the
// worst-case size, so the compressor cannot run out of room, and is then cut to the bytes written.
// A failure gives an empty vector.
Bytes compress(const std::string& input, int level) {
    Bytes out(ZSTD_compressBound(input.size()));
    const std::size_t n = ZSTD_compress(out.data(), out.size(), input.data(), input.size(), level);
    out.resize(ZSTD_isError(n) ? 0 : n);
    return out;
}

double millis(const std::function<void()>& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// This is a high-water mark that never falls during the process, in kilobytes on Linux. Main
// therefore samples it once after building the file and again at the end.
long peakResidentKB() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Pass {
    std::size_t calls = 0;
    std::size_t decoded = 0;
    std::size_t largestCall = 0;
    // Stays 0 in a pass that does not convert.
    std::size_t items = 0;
};

/// Continuation calls from offset 0 until no frame is left.
Pass continuation(const std::string& file, bool convert) {
    Pass pass;
    std::uint64_t offset = 0;
    for (;;) {
        // Each call plans from where the last one ended, and a plan without frames is the only way
        // out of the loop.
        DshFramePlan plan = DshFramePlan::plan(file, offset, true);
        if (plan.frames.empty())
            break;
        const auto lines = plan.read(file, true);
        std::size_t bytes = 0;
        // The added one stands for the newline that is not part of the line: "abc" counts as 4
        // bytes. This lets the total be compared with the size of the generated text, where each
        // event ends in a newline.
        for (const auto& line : lines)
            bytes += line.size() + 1;
        if (convert)
            pass.items += DshSessionConverter::convert(lines, "session-bench", std::nullopt).items.size();
        pass.decoded += bytes;
        pass.largestCall = std::max(pass.largestCall, bytes);
        ++pass.calls;
        offset = plan.offset;
    }
    return pass;
}

} // namespace

int main() {
    char pathTemplate[] = "/tmp/zv-bench-dsh-XXXXXX";
    const int fd = ::mkstemp(pathTemplate);
    if (fd < 0)
        return 1;
    ::close(fd);
    const std::string path = pathTemplate;
    // The fixed seed makes every run produce the same events, so figures from different runs
    // describe the same input.
    std::mt19937 random(7);
    std::int64_t seq = 0;
    std::size_t plainBytes = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> frames; // start, size
    {
        // The stream lives in this block, so its data is flushed and the file closed before a pass
        // reads it.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        std::uint64_t at = 0;
        while (plainBytes < sessionBytes) {
            const std::string text = events(frameBytes, seq, random);
            plainBytes += text.size();
            const Bytes frame = compress(text, 3);
            out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
            // The start is recorded before the position moves on. If the first frame takes 300,000
            // bytes, the entries begin (0, 300000) and then (300000, size of the second).
            frames.emplace_back(at, frame.size());
            at += frame.size();
        }
    }
    const long residentBefore = peakResidentKB();

    std::size_t sink = 0;
    std::vector<double> anchor, reading, converting;
    Pass read, converted;
    for (int round = 0; round < rounds; ++round) {
        anchor.push_back(millis([&] {
            const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            // A frame passes 1,000,000 decoded bytes by part of its last line, so an output buffer
            // of exactly that size would be too small. Both buffers are reused over the frames,
            // which keeps repeated allocation out of the anchor.
            Bytes stored, plain(frameBytes * 2);
            for (const auto& [start, size] : frames) {
                stored.resize(size);
                if (::pread(file, stored.data(), size, off_t(start)) != ssize_t(size))
                    break;
                // The sum is printed at the end, so the decoded sizes are used and the anchor's
                // work has a visible result.
                sink += ZSTD_decompress(plain.data(), plain.size(), stored.data(), stored.size());
            }
            ::close(file);
        }));
        // Each round overwrites the pass, so the counts reported below come from the last round,
        // while the times come from all of them.
        reading.push_back(millis([&] { read = continuation(path, false); }));
        converting.push_back(millis([&] { converted = continuation(path, true); }));
    }
    ::unlink(path.c_str());

    const double mb = double(plainBytes) / 1e6;
    const double a = median(anchor);
    std::printf("dsh session reading: %.1f MB decoded in %zu frames; medians of %d rounds\n", mb,
                frames.size(), rounds);
    std::printf("%-46s %10s %10s %16s\n", "case", "ms", "MB/s", "share of anchor");
    // Megabytes here are millions of decoded bytes. 100 MB in 50 ms gives 100 / 50 * 1000 = 2000
    // MB/s.
    std::printf("%-46s %10.1f %10.0f %16.2f\n", "libzstd, frame by frame (anchor)", a, mb / a * 1e3, 1.0);
    const double r = median(reading);
    // The share is anchor time over case time, so higher is better: 50 ms against 100 ms prints
    // 0.50.
    std::printf("%-46s %10.1f %10.0f %16.2f\n", "continuation calls: plan + read", r, mb / r * 1e3, a / r);
    const double c = median(converting);
    std::printf("%-46s %10.1f %10.0f %16.2f\n", "continuation calls: plan + read + convert", c, mb / c * 1e3,
                a / c);
    // The item count is taken from the converting pass, because the plain reading pass does not
    // count items.
    std::printf("calls %zu, largest call %.1f MB decoded (cap %.1f MB), %zu items\n", read.calls,
                double(read.largestCall) / 1e6, double(DshFramePlan::decodeBudget) / 1e6, converted.items);
    std::printf("peak resident %.1f MB (%.1f MB after building the file)\n", double(peakResidentKB()) / 1024,
                double(residentBefore) / 1024);
    std::printf("(checksum %zu)\n", sink);
    // The exit status checks correctness, not speed: the calls together must give back exactly the
    // bytes generated, and the largest call must stay within the decode budget.
    const bool whole = read.decoded == plainBytes && read.largestCall <= DshFramePlan::decodeBudget;
    return whole ? 0 : 1;
}
