/*
 * Checks ZstdDecoder against libzstd, against the zstd command and against frames built byte by
 * byte. Compressor output is written to a temporary file, split into ranges by frames, and each
 * range is then decoded from the same bytes in memory, so walk and decoder are tested together.
 * Hand-built frames go straight to decodeFrame and either give known bytes or throw a known
 * Failure. One Trace runs through all library fixtures, so that test also shows which parts of the
 * format they reached. The tests share no state and need no order.
 */
#include "app/Mirror/Transcripts/ZstdDecoder.hpp"

#include "app/tests/ZstdTestSupport.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <tuple>
#include <zdict.h>

namespace zentrova::app {
namespace {

using namespace zstdtest;
using Frame = ZstdDecoder::Frame;
using Failure = ZstdDecoder::Failure;
using Trace = ZstdDecoder::Trace;

// The stream closes on return, so the bytes are in the file before a caller walks it. Truncation
// matters where one path is written again with fewer bytes.
void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes zstdReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Every frame of `bytes`, walked from a file and decoded one by one, skippable frames left out.
Bytes decodeAll(const Bytes& bytes, Trace* trace = nullptr) {
    testing::TempDir dir("zstd");
    writeFile(dir / "s.zst", bytes);
    // The file and the buffer hold the same bytes, so ranges found in one are valid in the other.
    const auto walk = ZstdDecoder::frames(dir / "s.zst", 0);
    EXPECT_EQ(walk.consumed, bytes.size());
    Bytes out;
    for (const auto& frame : walk.frames) {
        if (!frame.skippable) {
            append(out, ZstdDecoder::decodeFrame(bytes, frame, ZstdDecoder::defaultOutputLimit, trace));
        }
    }
    return out;
}

// For a body that must throw. FAIL needs a void function, so ADD_FAILURE marks the test instead,
// and the returned "none" matches no rule the tests expect, which makes the caller's comparison
// fail too.
template <typename Body>
Failure thrownFailure(Body body) {
    try {
        body();
    } catch (const Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure";
    return Failure::corrupt("none");
}

// Takes the whole buffer as one frame that is not skippable. A frame that decodes after all is
// reported here, and again by the caller's comparison with "none".
Failure zstdFailureOf(const Bytes& bytes, std::size_t limit = ZstdDecoder::defaultOutputLimit) {
    try {
        ZstdDecoder::decodeFrame(bytes, {0, bytes.size(), false}, limit);
    } catch (const Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "decoded without failure";
    return Failure::corrupt("none");
}

// The flags stand unquoted so that one string can hold several options. A failed command gives an
// empty result, which the caller must check before decoding.
Bytes runZstdCommand(const std::string& flags, const Bytes& input) {
    testing::TempDir dir("zstdcli");
    writeFile(dir / "in", input);
    const std::string command = "zstd -q -f " + flags + " -o '" + (dir / "out.zst").string() + "' '" +
                                (dir / "in").string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "the zstd command is needed (package zstd): " << command;
        return {};
    }
    return zstdReadFile(dir / "out.zst");
}

// ---- byte for byte as libzstd, over what the compressors make ----

struct ZstdFixture {
    std::string name;
    // One or more frames, skippable ones included; plain is the joined output of the others.
    Bytes compressed;
    Bytes plain;
};

// Builds inputs that push the compressor towards each block, literal and table form. The seeds are
// fixed, but the encoding chosen is up to libzstd, which is why the test checks the trace
// afterwards.
std::vector<ZstdFixture> libraryFixtures() {
    std::vector<ZstdFixture> fixtures;
    const Bytes session = bytesOf(sessionLines(3000, 7));
    for (const int level : {1, 3, 19}) {
        for (const bool checksum : {false, true}) {
            for (const bool contentSize : {false, true}) {
                fixtures.push_back({"level " + std::to_string(level) + (checksum ? " checksum" : "") +
                                        (contentSize ? " size" : ""),
                                    compress(session, {level, checksum, contentSize}), session});
            }
        }
    }
    // A growing session: one frame per appended chunk of lines, with a skippable frame among them.
    Bytes growing;
    Bytes growingPlain;
    for (unsigned chunk = 0; chunk < 12; ++chunk) {
        const Bytes lines = bytesOf(sessionLines(1 + chunk * 7, 100 + chunk));
        append(growing, compress(lines, {chunk % 2 ? 19 : 3, chunk % 3 == 0, chunk % 4 != 0}));
        append(growingPlain, lines);
        if (chunk == 5) {
            append(growing, skippableFrame(3, "index"));
        }
    }
    fixtures.push_back({"multi-frame growing", growing, growingPlain});
    const Bytes noise = randomBytes(300000, 3);
    fixtures.push_back({"raw blocks", compress(noise), noise});
    const Bytes run(400000, 'x');
    fixtures.push_back({"rle blocks", compress(run, {3, true, false}), run});
    // Random bytes repeated: incompressible literals travel raw next to long matches.
    Bytes echoed = randomBytes(2000, 5);
    for (int i = 0; i < 5; ++i) {
        // The slice is copied into its own Bytes first, as growing echoed may move its storage.
        // Six copies make 12,000 bytes.
        append(echoed, Bytes(echoed.begin(), echoed.begin() + 2000));
    }
    fixtures.push_back({"raw literals with matches", compress(echoed, {19, false, true}), echoed});
    // Runs of one byte between repeated words: literal sections of one repeated byte.
    std::string runs;
    for (int i = 0; i < 400; ++i) {
        runs += std::string(std::size_t(5 + i % 7), ' ') + "token" + std::to_string(i % 9);
    }
    fixtures.push_back({"spaced tokens", compress(bytesOf(runs), {1, false, true}), bytesOf(runs)});
    // Slices of earlier bytes, each after one byte that never occurs in them: blocks whose literals are
    // all that one byte, whose literal lengths are all alike, and with few sequences each.
    for (const auto& [name, shortest, spread] :
         std::vector<std::tuple<std::string, std::size_t, std::size_t>>{{"short slices", 60, 60},
                                                                        {"long slices", 1500, 1000}}) {
        Bytes pool = randomBytes(131072, 13);
        for (auto& b : pool) {
            // Takes Q out of the pool, so that a Q put between slices can't be covered by a match
            // into the pool.
            b = b == 'Q' ? 'R' : b;
        }
        Bytes slices = pool;
        std::mt19937 random(17);
        while (slices.size() < 600000) {
            // From 60 to 119 bytes for short slices, 1,500 to 2,499 for long ones. A block of
            // 131,072 bytes thus holds some 65 long slices, against more than a thousand short
            // ones.
            const std::size_t length = shortest + random() % spread;
            const std::size_t at = random() % (pool.size() - length);
            slices.push_back('Q');
            slices.insert(slices.end(), pool.begin() + std::ptrdiff_t(at),
                          pool.begin() + std::ptrdiff_t(at + length));
        }
        for (const int level : {1, 3, 19}) {
            fixtures.push_back(
                {name + " " + std::to_string(level), compress(slices, {level, false, true}), slices});
        }
    }
    // Patterns of every short period, each repeated over a few lengths between random bytes: matches
    // that overlap what they write, at each small offset and for short and long lengths.
    Bytes periodic;
    std::mt19937 periodRandom(23);
    for (std::size_t period = 1; period <= 40; ++period) {
        for (const std::size_t length : {3, 7, 8, 9, 16, 17, 31, 33, 100, 1000}) {
            const Bytes pattern = randomBytes(period, unsigned(period * 1000 + length));
            // The first period bytes are new, and the length bytes after them can be copied from
            // period bytes back. Period 3 with length 8 gives 11 bytes, the last 8 matching at
            // offset 3, so the copy reads what it has just written.
            for (std::size_t i = 0; i < period + length; ++i) {
                periodic.push_back(pattern[i % period]);
            }
            for (std::size_t i = 0, n = 1 + periodRandom() % 5; i < n; ++i) {
                periodic.push_back(std::uint8_t(periodRandom()));
            }
        }
    }
    for (const int level : {1, 19}) {
        fixtures.push_back(
            {"periodic " + std::to_string(level), compress(periodic, {level, false, true}), periodic});
    }
    // Several megabytes in one frame, with and without its size in the header: an output reserved
    // up front and one that grows as it goes, both past the size where it asks for huge pages.
    const Bytes large = bytesOf(sessionLines(60000, 29));
    for (const bool contentSize : {false, true}) {
        fixtures.push_back({std::string("large") + (contentSize ? " size" : ""),
                            compress(large, {1, false, contentSize}), large});
    }
    const Bytes tiny = bytesOf("{\"type\":\"message\",\"text\":\"hello hello hello\"}\n");
    fixtures.push_back({"tiny", compress(tiny, {19, true, true}), tiny});
    fixtures.push_back({"empty", compress({}, {3, false, true}), {}});
    return fixtures;
}

TEST(ZstdDecoderTest, DecodesWhatLibzstdMakesByteForByte) {
    Trace trace;
    for (const auto& fixture : libraryFixtures()) {
        SCOPED_TRACE(fixture.name);
        const auto reference = referenceDecode(fixture.compressed, fixture.plain.size() + 16);
        // The fixture is proved against libzstd first, so that a mismatch in the last check points
        // at ZstdDecoder.
        ASSERT_TRUE(reference);
        ASSERT_EQ(*reference, fixture.plain);
        EXPECT_EQ(decodeAll(fixture.compressed, &trace), fixture.plain);
    }
    // Every path of the format was taken by some fixture.
    EXPECT_GT(trace.rawBlocks, 0U);
    EXPECT_GT(trace.rleBlocks, 0U);
    EXPECT_GT(trace.compressedBlocks, 0U);
    EXPECT_GT(trace.rawLiterals, 0U);
    EXPECT_GT(trace.rleLiterals, 0U);
    EXPECT_GT(trace.compressedLiterals, 0U);
    // Treeless literals reuse the Huffman table of an earlier block, as repeat mode does for
    // sequence tables, so both need several compressed blocks in a frame. A zero means that no
    // fixture reached the path, not that decoding went wrong.
    EXPECT_GT(trace.treelessLiterals, 0U);
    EXPECT_GT(trace.oneStreamLiterals, 0U);
    EXPECT_GT(trace.fourStreamLiterals, 0U);
    EXPECT_GT(trace.tableModes[Trace::predefined], 0U);
    EXPECT_GT(trace.tableModes[Trace::rle], 0U);
    EXPECT_GT(trace.tableModes[Trace::fse], 0U);
    EXPECT_GT(trace.tableModes[Trace::repeat], 0U);
}

TEST(ZstdDecoderTest, DecodesWhatTheZstdCommandMakes) {
    const Bytes session = bytesOf(sessionLines(2500, 11));
    for (const std::string flags :
         {"-1", "-3 --no-check", "-19 --check", "-3 --no-content-size", "-19 --long=20"}) {
        SCOPED_TRACE(flags);
        const Bytes compressed = runZstdCommand(flags, session);
        ASSERT_FALSE(compressed.empty());
        EXPECT_EQ(decodeAll(compressed), session);
    }
}

TEST(ZstdDecoderTest, RefusesADictionaryFrameAndAcceptsDictionaryIdZero) {
    std::string samples;
    std::vector<std::size_t> sizes;
    for (unsigned i = 0; i < 200; ++i) {
        const std::string line = sessionLines(3, i);
        // ZDICT wants the samples end to end in one buffer and their lengths in the same order, so
        // both must grow together.
        samples += line;
        sizes.push_back(line.size());
    }
    Bytes dictionary(4096);
    const std::size_t dictionarySize = ZDICT_trainFromBuffer(
        dictionary.data(), dictionary.size(), samples.data(), sizes.data(), unsigned(sizes.size()));
    ASSERT_FALSE(ZDICT_isError(dictionarySize));
    const Bytes plain = bytesOf(sessionLines(20, 999));
    Bytes compressed(ZSTD_compressBound(plain.size()));
    ZSTD_CCtx* context = ZSTD_createCCtx();
    const std::size_t n = ZSTD_compress_usingDict(context, compressed.data(), compressed.size(), plain.data(),
                                                  plain.size(), dictionary.data(), dictionarySize, 3);
    ZSTD_freeCCtx(context);
    ASSERT_FALSE(ZSTD_isError(n));
    compressed.resize(n);
    // The refusal below depends on the header naming a dictionary; an ID of 0 would mean that it
    // names none.
    ASSERT_NE(ZSTD_getDictID_fromFrame(compressed.data(), compressed.size()), 0U);
    EXPECT_EQ(zstdFailureOf(compressed), Failure::unsupported("dictionary"));

    // A one-byte dictionary field holding 0 names no dictionary.
    Bytes frame = frameHeader(0x01, {0x58, 0x00});
    append(frame, block(0, true, 2, bytesOf("ok")));
    EXPECT_EQ(ZstdDecoder::decodeFrame(frame, {0, frame.size(), false}), bytesOf("ok"));
}

// ---- walking a growing file ----

TEST(ZstdDecoderTest, WalkStopsAtAPartialFrameAndResumesFromConsumed) {
    const Bytes first = compress(bytesOf(sessionLines(50, 1)), {3, true, true});
    const Bytes second = compress(bytesOf(sessionLines(80, 2)), {19, false, false});
    Bytes file = first;
    append(file, second);
    testing::TempDir dir("walk");
    const auto path = dir / "s.zst";
    // Steps by 37 bytes through the second frame. The first cut leaves nothing of it and the last
    // still lacks at least one byte, so the walk has to give just the first frame each time.
    for (std::size_t cut = first.size(); cut < file.size(); cut += 37) {
        writeFile(path, Bytes(file.begin(), file.begin() + std::ptrdiff_t(cut)));
        const auto walk = ZstdDecoder::frames(path, 0);
        ASSERT_EQ(walk.frames, (std::vector<Frame>{{0, first.size(), false}})) << cut;
        ASSERT_EQ(walk.consumed, first.size());
    }
    writeFile(path, file);
    // Ranges are counted from the start of the file, not from the offset given, which is why the
    // result can be used on the whole buffer below.
    const auto resumed = ZstdDecoder::frames(path, first.size());
    EXPECT_EQ(resumed.frames, (std::vector<Frame>{{first.size(), file.size(), false}}));
    EXPECT_EQ(resumed.consumed, file.size());
    EXPECT_EQ(ZstdDecoder::decodeFrame(file, resumed.frames[0]), bytesOf(sessionLines(80, 2)));
}

TEST(ZstdDecoderTest, WalkEdges) {
    testing::TempDir dir("walk");
    const Bytes frame = compress(bytesOf("line\n"), {3, true, true});
    struct Case {
        std::string name;
        Bytes file;
        std::uint64_t from;
        std::vector<Frame> frames;
        // Where a later walk would resume. With no frame found it equals from, even when from lies
        // past the end of the file.
        std::uint64_t consumed;
    };
    // By the format a skippable frame is a 4-byte magic number, a 4-byte length and its payload,
    // so "meta" makes 12 bytes, the range expected below.
    Bytes skipThenFrame = skippableFrame(0xF, "meta");
    append(skipThenFrame, frame);
    Bytes skipPastEnd = frame;
    append(skipPastEnd, skippableFrame(0, "abc"));
    // Drops one payload byte, so the stated length reaches one byte past the end of the file.
    skipPastEnd.resize(skipPastEnd.size() - 1);
    Bytes reserved = frameHeader();
    append(reserved, block(3, true, 0, {}));
    Bytes unknownMagic = frame;
    append(unknownMagic, bytesOf("junkjunk"));
    const std::vector<Case> cases = {
        {"empty file", {}, 0, {}, 0},
        {"offset at the end", frame, frame.size(), {}, frame.size()},
        {"offset past the end", frame, frame.size() + 9, {}, frame.size() + 9},
        {"checksum bytes belong to the frame", frame, 0, {{0, frame.size(), false}}, frame.size()},
        {"skippable frame listed",
         skipThenFrame,
         0,
         {{0, 12, true}, {12, skipThenFrame.size(), false}},
         skipThenFrame.size()},
        {"skippable past the end ends the walk", skipPastEnd, 0, {{0, frame.size(), false}}, frame.size()},
        {"reserved block type ends the walk", reserved, 0, {}, 0},
        {"unknown magic ends the walk", unknownMagic, 0, {{0, frame.size(), false}}, frame.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / "f", c.file);
        const auto walk = ZstdDecoder::frames(dir / "f", c.from);
        EXPECT_EQ(walk.frames, c.frames);
        EXPECT_EQ(walk.consumed, c.consumed);
    }
    const auto missing = ZstdDecoder::frames(dir / "missing", 5);
    EXPECT_TRUE(missing.frames.empty());
    EXPECT_EQ(missing.consumed, 5U);
}

TEST(ZstdDecoderTest, AWrongChecksumStillDecodes) {
    Bytes frame = compress(bytesOf(sessionLines(10, 4)), {3, true, true});
    // The checksum is the frame's last four bytes, so this spoils it and leaves the blocks alone.
    // decodeAll also checks that the walk still counts those bytes to the frame.
    frame.back() ^= 0xFF;
    EXPECT_EQ(decodeAll(frame), bytesOf(sessionLines(10, 4)));
}

// ---- hand-built frames ----

/// A frame of one compressed block.
Bytes compressedFrame(const Bytes& content) {
    Bytes frame = frameHeader();
    append(frame, compressedBlock(content));
    return frame;
}

/// A compressed block: raw literals, then one section of sequences with all three tables RLE.
Bytes rleSequences(const std::string& literals, std::uint8_t count, std::uint8_t ll, std::uint8_t of,
                   std::uint8_t ml, const Bytes& stream) {
    Bytes content = rawLiterals(literals);
    // 0x54 is 01 01 01 00 in bits: mode 1, RLE, for literal lengths, offsets and match lengths.
    // The count fits one byte only below 128. RLE tables read no state bits, so the stream holds
    // just the sentinel and the extra bits.
    append(content, {count, 0x54, ll, of, ml});
    append(content, stream);
    return content;
}

// Keeps a table description from running out of bytes, so that a case meets the rule it breaks and
// not the overrun rule, which has a case of its own without padding.
Bytes withPadding(Bytes bytes) {
    append(bytes, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    return bytes;
}

// The compressed size in the header counts tree and streams together. Size format 0 means one
// stream; 1 means four, and then streams must begin with a jump table of three 2-byte sizes.
Bytes huffmanLiterals(unsigned sizeFormat, std::uint32_t regenerated, const Bytes& tree,
                      const Bytes& streams) {
    Bytes content =
        huffmanLiteralsHeader(2, sizeFormat, regenerated, std::uint32_t(tree.size() + streams.size()));
    append(content, tree);
    append(content, streams);
    content.push_back(0x00); // no sequences
    return content;
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) {
        append(out, part);
    }
    return out;
}

TEST(ZstdDecoderTest, HandBuiltFramesDecode) {
    // A first byte of 128 or more gives the number of 4-bit weights plus 127, so 0x80 means one.
    // 0x10 holds weight 1 for symbol 0, and the last weight, for symbol 1, is implied. The stream
    // 0x02 is then the sentinel and one 0 bit: symbol 0.
    const Bytes twoSymbols = {0x80, 0x10}; // symbols 0 and 1, one bit each
    // Raw literals of 131,068 bytes with a 3-byte header, then "no sequences": 131,072 bytes in all.
    const std::uint32_t literalCount = 131068;
    // The size is 20 bits wide: four in the first byte, above type and size format, then eight and
    // eight. 131,068 is 0x1FFFC, so the bytes are 0xCC, 0xFF and 0x1F.
    Bytes rawLiteralsOfBlockSize = {std::uint8_t(0x0C | (literalCount & 0x0F) << 4),
                                    std::uint8_t(literalCount >> 4), std::uint8_t(literalCount >> 12)};
    append(rawLiteralsOfBlockSize, Bytes(literalCount, 'q'));
    rawLiteralsOfBlockSize.push_back(0x00);
    // Header, literals and sequence count must meet the block bound exactly; one byte more is a
    // failing case in the next test.
    ASSERT_EQ(rawLiteralsOfBlockSize.size(), 131072U);

    struct Case {
        std::string name;
        Bytes frame;
        Bytes plain;
    };
    // In the first case 0x04 is the sentinel and two 0 bits, so offset code 2 gives 4 + 0, less 3:
    // offset 1. Match-length code 0 means three bytes, hence "a", "aaa" and the left-over "b". In
    // the second, offset value 1 without literals selects the second repeat offset, which starts
    // at 4, so "abc" is copied from four bytes back.
    const std::vector<Case> cases = {
        {"a match shorter offset than length repeats the last byte",
         compressedFrame(rleSequences("ab", 1, 1, 2, 0, {0x04})), bytesOf("aaaab")},
        // No literals, and the frame ends the caller's bytes a few bytes after where they would be:
        // the copy of the sequence's literals must not read 16 bytes from there.
        {"a sequence without literals at the end of the bytes",
         joined({frameHeader(), block(0, false, 4, bytesOf("abcd")),
                 compressedBlock(rleSequences("", 1, 0, 0, 0, {0x01}))}),
         bytesOf("abcdabc")},
        {"one Huffman stream", compressedFrame(huffmanLiterals(0, 1, twoSymbols, {0x02})), Bytes{0x00}},
        {"a compressed block of exactly 131,072 bytes", compressedFrame(rawLiteralsOfBlockSize),
         Bytes(literalCount, 'q')},
        {"a raw block larger than a compressed one may be",
         joined({frameHeader(), block(0, true, 200000, Bytes(200000, 'r'))}), Bytes(200000, 'r')},
        {"an empty RLE block and a raw one",
         joined({frameHeader(), block(1, false, 0, {'z'}), block(0, true, 1, {'y'})}), bytesOf("y")},
        {"single segment with a one-byte content size",
         joined({frameHeader(0x20, {0x02}), block(0, true, 2, bytesOf("hi"))}), bytesOf("hi")},
        {"a set reserved descriptor bit is not examined",
         joined({frameHeader(0x08), block(0, true, 2, bytesOf("hi"))}), bytesOf("hi")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZstdDecoder::decodeFrame(c.frame, {0, c.frame.size(), false}), c.plain);
    }
}

TEST(ZstdDecoderTest, HandBuiltFramesFailWithTheirRule) {
    // In the tree cases below, weights 11 and 11 add up to 1,024 + 1,024 = 2,048, which asks for
    // codes of 12 bits. Weights 2, 2 and 1 add up to 5, and the 3 missing to 8 is no power of two,
    // so no last weight fits.
    const Bytes twoSymbols = {0x80, 0x10};
    // Compressed literals, 5-byte header: 131,073 regenerated bytes from 4 compressed ones.
    const std::uint64_t sizes = 2 | 3 << 2 | std::uint64_t{131073} << 4 | std::uint64_t{4} << 22;
    Bytes literalsTooLarge;
    // The 40 header bits go out lowest byte first: two of type, two of size format, then two sizes
    // of 18 bits, hence the shifts by 4 and 22. 131,073 fits in 18 bits, so it is the size rule
    // that refuses it, not the field.
    for (int i = 0; i < 5; ++i) {
        literalsTooLarge.push_back(std::uint8_t(sizes >> (8 * i)));
    }
    append(literalsTooLarge, {0, 0, 0, 0, 0});
    const Bytes firstFrame = joined({frameHeader(), block(0, true, 5, bytesOf("hello"))});
    // 0x20 is the sentinel and five 0 bits: 32 less 3 is an offset of 29, with a single byte of
    // output to copy from.
    const Bytes farMatch = compressedFrame(rleSequences("a", 1, 1, 5, 0, {0x20}));

    struct Case {
        std::string name;
        Bytes frame;
        Failure failure;
    };
    // Each expected failure is the first rule the decoder meets, so reordering its checks can
    // change results here. With the fourth stream empty, the jump table gives three sizes of 1 and
    // just three bytes follow. In the repeat-offset case 0x03 makes offset value 3, which without
    // literals means the first repeat offset less one: 1 - 1 = 0. In the zero-run case eleven
    // flags of 3 follow the first zero: 1 + 33 = 34 symbols, where offsets have at most 32.
    const std::vector<Case> cases = {
        {"reserved block type", joined({frameHeader(), block(3, true, 0, {})}),
         Failure::corrupt("reserved block type")},
        {"compressed block over 128 KiB", compressedFrame(Bytes(131073, 0)), Failure::corrupt("block size")},
        {"compressed block past the frame", joined({frameHeader(), block(2, true, 10, {1, 2, 3})}),
         Failure::corrupt("block size")},
        {"raw block past the frame", joined({frameHeader(), block(0, true, 10, {1, 2, 3})}),
         Failure::truncated()},
        {"RLE block without its byte", joined({frameHeader(), block(1, true, 10, {})}), Failure::truncated()},
        {"no last block", joined({frameHeader(), block(0, false, 1, {'a'})}), Failure::truncated()},
        {"header cut short", {0x28, 0xB5, 0x2F, 0xFD}, Failure::truncated()},
        {"content size field cut short", joined({frameHeader(0xC0), {0x58, 1, 2}}), Failure::truncated()},
        {"raw literals past the block", compressedFrame({20 << 3, 'a', 'b'}), Failure::truncated()},
        {"no sequences header", compressedFrame(rawLiterals("a")), Failure::truncated()},
        {"regenerated literals over 128 KiB", compressedFrame(literalsTooLarge),
         Failure::corrupt("literals size")},
        {"compressed literals past the block", compressedFrame(huffmanLiteralsHeader(2, 0, 1, 40)),
         Failure::corrupt("literals size")},
        {"treeless literals first",
         compressedFrame(joined({huffmanLiteralsHeader(3, 0, 1, 1), {0x02, 0x00}})),
         Failure::corrupt("treeless literals without table")},
        {"fourth stream empty",
         compressedFrame(huffmanLiterals(1, 4, twoSymbols, {1, 0, 1, 0, 1, 0, 1, 1, 1})),
         Failure::corrupt("literal stream sizes")},
        {"fewer literals than streams",
         compressedFrame(huffmanLiterals(1, 1, twoSymbols, {1, 0, 1, 0, 1, 0, 1, 1, 1, 1})),
         Failure::corrupt("literal stream counts")},
        {"jump table cut short", compressedFrame(huffmanLiterals(1, 4, twoSymbols, {1, 0, 1})),
         Failure::truncated()},
        {"weight above 11", compressedFrame(huffmanLiterals(0, 1, {0x80, 0xC0}, {0x02})),
         Failure::corrupt("huffman weights")},
        {"code deeper than 11 bits", compressedFrame(huffmanLiterals(0, 1, {0x81, 0xBB}, {0x02})),
         Failure::corrupt("huffman depth")},
        {"weights without a last weight", compressedFrame(huffmanLiterals(0, 1, {0x82, 0x22, 0x10}, {0x02})),
         Failure::corrupt("huffman last weight")},
        {"weight description without a stream",
         compressedFrame(huffmanLiterals(0, 1, {0x02, 0xF0, 0x03}, {0x02})),
         Failure::corrupt("huffman weight stream")},
        {"empty weight description", compressedFrame(huffmanLiterals(0, 1, {0x00}, {0x02})),
         Failure::truncated()},
        {"bits left in a Huffman stream", compressedFrame(huffmanLiterals(0, 1, twoSymbols, {0x07})),
         Failure::corrupt("huffman stream length")},
        {"Huffman stream without sentinel", compressedFrame(huffmanLiterals(0, 1, twoSymbols, {0x00})),
         Failure::corrupt("missing stream sentinel")},
        {"repeat table in the first block", compressedFrame(joined({rawLiterals("a"), {1, 0xC0, 0x01}})),
         Failure::corrupt("repeat table without previous")},
        {"RLE literal-length symbol 36", compressedFrame(rleSequences("a", 1, 36, 0, 0, {0x01})),
         Failure::corrupt("rle symbol")},
        {"RLE table byte missing", compressedFrame(joined({rawLiterals("a"), {1, 0x40}})),
         Failure::truncated()},
        {"more literals than decoded", compressedFrame(rleSequences("a", 1, 5, 2, 0, {0x04})),
         Failure::corrupt("literal overrun")},
        {"offset before the frame's output", farMatch, Failure::corrupt("match offset")},
        {"repeat offset 1 minus 1 is no offset", compressedFrame(rleSequences("a", 1, 0, 1, 0, {0x03})),
         Failure::corrupt("match offset")},
        {"sequence stream without sentinel", compressedFrame(rleSequences("a", 1, 1, 2, 0, {0x00})),
         Failure::corrupt("missing stream sentinel")},
        {"last sequence reads before the stream's start",
         compressedFrame(rleSequences("a", 1, 1, 3, 0, {0x04})), Failure::corrupt("sequence stream overrun")},
        {"sequence stream used up", compressedFrame(rleSequences("a", 2, 1, 3, 0, {0x04})),
         Failure::corrupt("sequence stream overrun")},
        {"accuracy log 10 for literal lengths",
         compressedFrame(withPadding(joined({rawLiterals("a"), {1, 0x80, 0x05}}))),
         Failure::corrupt("fse accuracy log")},
        {"table description past the block", compressedFrame(joined({rawLiterals("a"), {1, 0x80, 0x01}})),
         Failure::corrupt("fse header overrun")},
        {"offset counts for 33 symbols",
         compressedFrame(withPadding(joined({rawLiterals("a"),
                                             {1, 0x20},
                                             fseDescription(5,
                                                            [] {
                                                                // The braces give a single count of 0 and resize
                                                                // adds 31 ones. They fill 31 of the 32 cells at
                                                                // accuracy log 5, so a 33rd symbol is needed for the
                                                                // last.
                                                                std::vector<int> counts{0};
                                                                counts.resize(32, 1);
                                                                return counts;
                                                            }())}))),
         Failure::corrupt("fse counts")},
        {"zero run past the offsets",
         compressedFrame(withPadding(joined(
             {rawLiterals("a"), {1, 0x20}, fseDescription(5, {0}, {{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0}})}))),
         Failure::corrupt("fse zero run")},
        {"a dictionary", joined({frameHeader(0x02, {0x58, 0x01, 0x02}), block(0, true, 1, {'a'})}),
         Failure::unsupported("dictionary")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second decode runs only when the comparison fails, to print the text of the failure.
        EXPECT_EQ(zstdFailureOf(c.frame), c.failure) << zstdFailureOf(c.frame).what();
    }

    // Earlier frames of the file do not lend their output to a later frame's matches.
    const Bytes file = joined({firstFrame, farMatch});
    EXPECT_EQ(thrownFailure([&] {
                  ZstdDecoder::decodeFrame(file, {firstFrame.size(), file.size(), false});
              }),
              Failure::corrupt("match offset"));
    // A range outside the given bytes is never read.
    EXPECT_EQ(thrownFailure([&] {
                  ZstdDecoder::decodeFrame(firstFrame, {0, firstFrame.size() + 1, false});
              }),
              Failure::truncated());
    EXPECT_EQ(thrownFailure([&] {
                  // The range starts behind its end; an unsigned end minus start would wrap round
                  // to a huge length.
                  ZstdDecoder::decodeFrame(firstFrame, {5, 4, false});
              }),
              Failure::truncated());
}

TEST(ZstdDecoderTest, OutputStopsAtTheLimit) {
    const auto rleFrame = [](std::size_t blocks, std::uint32_t blockSize) {
        // The claim of 268,435,455 bytes is far above what the blocks make, yet the four-block
        // frame below decodes: a claim alone does not get a frame refused.
        Bytes frame = frameHeader(0xE0, {0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0}); // claims 0xFFFFFFF bytes
        for (std::size_t i = 0; i < blocks; ++i) {
            append(frame, block(1, i + 1 == blocks, blockSize, {'z'}));
        }
        return frame;
    };
    const Bytes fourMiB = rleFrame(4, 1 << 20);
    EXPECT_EQ(ZstdDecoder::decodeFrame(fourMiB, {0, fourMiB.size(), false}, 4 << 20).size(),
              std::size_t{4} << 20);
    // The limit is inclusive: exactly 4,194,304 bytes pass above, and a limit one lower fails.
    EXPECT_EQ(zstdFailureOf(fourMiB, (4 << 20) - 1), Failure::corrupt("output limit"));
    // A bomb: 40 RLE blocks of 2 MiB in a few hundred bytes, against the default limit of 64 MiB.
    EXPECT_EQ(zstdFailureOf(rleFrame(40, (1 << 21) - 1)), Failure::corrupt("output limit"));
    // Matches count against the limit too.
    const Bytes matches = compressedFrame(rleSequences("ab", 1, 1, 2, 0, {0x04}));
    // The frame decodes to "aaaab", five bytes against a limit of four. Its two literals alone
    // would fit, so the refusal depends on counting the three bytes of the match.
    EXPECT_EQ(zstdFailureOf(matches, 4), Failure::corrupt("output limit"));
}

} // namespace
} // namespace zentrova::app
