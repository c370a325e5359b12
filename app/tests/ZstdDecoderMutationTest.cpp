// Damaged session files: seeded bit flips, cuts and splices of real frames. The decoder must fail
// with its own error or decode; never crash, never pass its output limit, and where libzstd decodes
// the same frame too, produce the same bytes. ZENTROVA_ZSTD_MUTATION_SECONDS runs it longer by hand,
// ZENTROVA_ZSTD_MUTATION_SEED picks another seed.

#include "app/Mirror/Transcripts/ZstdDecoder.hpp"
#include "app/tests/ZstdTestSupport.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace zentrova::app {
namespace {

using namespace zstdtest;

constexpr std::size_t mutationLimit = 1 << 20;

struct ZstdCounts {
    std::size_t mutants = 0;
    std::size_t decoded = 0;
    std::size_t failed = 0;
    std::size_t bothDecoded = 0;
};

// Works on a copy, so the seeds stay whole for later rounds. A mutant may still equal its seed,
// for example when two flips hit the same bit or a cut keeps the full length.
Bytes mutate(const std::vector<Bytes>& seeds, std::mt19937_64& random) {
    const Bytes& base = seeds[random() % seeds.size()];
    Bytes out = base;
    switch (random() % 5) {
    case 0: // bit flips
        for (std::size_t i = 0, n = 1 + random() % 4; i < n && !out.empty(); ++i) {
            out[random() % out.size()] ^= std::uint8_t(1u << (random() % 8));
        }
        break;
    case 1: // cut
        out.resize(random() % (out.size() + 1));
        break;
    case 2: { // splice: a prefix of one frame and the tail of another
        const Bytes& other = seeds[random() % seeds.size()];
        // Both draws run from 0 to the full size, ends included, so a splice can come out empty or
        // as two whole frames.
        const std::size_t keep = random() % (out.size() + 1);
        const std::size_t from = random() % (other.size() + 1);
        out.resize(keep);
        out.insert(out.end(), other.begin() + std::ptrdiff_t(from), other.end());
        break;
    }
    case 3: // random bytes over a stretch
        if (!out.empty()) {
            const std::size_t at = random() % out.size();
            // Rewrites 1 to 8 bytes, clipped at the end: with 100 bytes, at 97 and a last draw of
            // 7, n is min(100, 105) and three bytes change.
            for (std::size_t i = at, n = std::min(out.size(), at + 1 + random() % 8); i < n; ++i) {
                out[i] = std::uint8_t(random());
            }
        }
        break;
    default: // inserted bytes
        out.insert(out.begin() + std::ptrdiff_t(random() % (out.size() + 1)), std::size_t(1 + random() % 6),
                   std::uint8_t(random()));
        break;
    }
    return out;
}

// Returns void because ASSERT and FAIL leave just the function they stand in; the caller asks
// HasFatalFailure to learn of it. Only Failure is caught, so another exception leaves check and
// fails the test.
void check(const Bytes& mutant, ZstdCounts& counts, const std::filesystem::path& scratch, bool walk) {
    ++counts.mutants;
    std::optional<Bytes> ours;
    try {
        ours = ZstdDecoder::decodeFrame(mutant, {0, mutant.size(), false}, mutationLimit);
        ++counts.decoded;
        ASSERT_LE(ours->size(), mutationLimit);
    } catch (const ZstdDecoder::Failure&) {
        ++counts.failed;
    }
    // Measures the first frame, so bytes that a mutation left behind it stay out of the reference
    // input. If either side refuses, nothing is compared: libzstd by default rejects a wrong
    // checksum, for one, which ZstdDecoder lets pass.
    const std::size_t frameSize = ZSTD_findFrameCompressedSize(mutant.data(), mutant.size());
    if (ours && !ZSTD_isError(frameSize)) {
        const auto reference =
            referenceDecode(Bytes(mutant.begin(), mutant.begin() + std::ptrdiff_t(frameSize)), mutationLimit);
        if (reference) {
            ++counts.bothDecoded;
            if (*ours != *reference) {
                std::size_t at = 0;
                while (at < ours->size() && at < reference->size() && (*ours)[at] == (*reference)[at]) {
                    ++at;
                }
                const auto kept = scratch.parent_path() / "mismatch.zst";
                std::ofstream(kept, std::ios::binary)
                    .write(reinterpret_cast<const char*>(mutant.data()), std::streamsize(mutant.size()));
                FAIL() << "output differs from libzstd's at byte " << at << " (ours " << ours->size()
                       << " bytes, libzstd " << reference->size() << "); input of " << mutant.size()
                       << " bytes kept as " << kept;
            }
        }
    }
    if (walk) {
        {
            // The inner scope closes the stream, so the bytes are in the file before the walk
            // opens it; trunc drops what is left of a longer earlier mutant.
            std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(mutant.data()), std::streamsize(mutant.size()));
        }
        const auto found = ZstdDecoder::frames(scratch, 0);
        // Frames must join without gap or overlap from offset 0: ranges 0 to 50 and 50 to 80 call
        // for a consumed of 80, and no frames for 0.
        std::uint64_t at = 0;
        for (const auto& frame : found.frames) {
            ASSERT_EQ(frame.start, at);
            ASSERT_LE(frame.end, mutant.size());
            at = frame.end;
        }
        ASSERT_EQ(found.consumed, at);
    }
}

TEST(ZstdDecoderMutationTest, DamagedFramesNeverCrashOrPassTheLimit) {
    std::vector<Bytes> seeds;
    const Bytes session = bytesOf(sessionLines(400, 21));
    for (const int level : {1, 3, 19}) {
        // Level 1 has neither checksum nor content size, level 3 has both, level 19 just the size.
        seeds.push_back(compress(session, {level, level == 3, level != 1}));
    }
    seeds.push_back(compress(bytesOf(sessionLines(3, 5)), {19, true, true}));
    Bytes echoed = randomBytes(700, 9);
    for (int i = 0; i < 3; ++i) {
        append(echoed, Bytes(echoed.begin(), echoed.begin() + 700));
    }
    seeds.push_back(compress(echoed, {19, false, true}));
    seeds.push_back(compress(Bytes(300000, 'x')));

    const char* secondsText = std::getenv("ZENTROVA_ZSTD_MUTATION_SECONDS");
    const char* seedText = std::getenv("ZENTROVA_ZSTD_MUTATION_SEED");
    const auto seconds = std::chrono::seconds(secondsText ? std::atol(secondsText) : 0);
    std::mt19937_64 random(seedText ? std::strtoull(seedText, nullptr, 10) : 20261219);
    testing::TempDir dir("mutation");
    ZstdCounts counts;
    const auto started = std::chrono::steady_clock::now();
    const std::size_t shortRun = 3000;
    while (seconds.count() > 0 ? std::chrono::steady_clock::now() - started < seconds
                               : counts.mutants < shortRun) {
        // mutants is read before check raises it, so rounds 0, 25, 50 and so on are walked: 120 of
        // the 3,000 in a short run.
        check(mutate(seeds, random), counts, dir / "m.zst", counts.mutants % 25 == 0);
        // Without this stop the loop would go on, and the next mismatch would overwrite the kept
        // input.
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
    std::printf("zstd mutants %zu: decoded %zu (libzstd too: %zu), failed %zu\n", counts.mutants,
                counts.decoded, counts.bothDecoded, counts.failed);
    // Guards against an empty pass: with no mutant decoded by both sides, no outputs would have
    // been compared.
    EXPECT_GT(counts.bothDecoded, 0U);
    EXPECT_GT(counts.failed, 0U);
}

} // namespace
} // namespace zentrova::app
