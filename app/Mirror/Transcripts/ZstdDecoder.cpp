#include "app/Mirror/Transcripts/ZstdDecoder.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/mman.h>
#include <type_traits>
#include <unistd.h>

namespace zentrova::app {

ZstdDecoder::Failure::Failure(Kind kind, std::string detail)
    : zentrova::Error(kind == Kind::truncated     ? std::string("zstd: truncated")
                      : kind == Kind::unsupported ? "zstd: unsupported " + detail
                                                  : "zstd: corrupt " + detail)
    , kind_(kind)
    , detail_(std::move(detail)) {}

namespace {

using Failure = ZstdDecoder::Failure;
using Trace = ZstdDecoder::Trace;

constexpr std::uint32_t frameMagic = 0xFD2FB528;
constexpr std::uint32_t skippableMagicLow = 0x184D2A50;
constexpr std::uint32_t skippableMagicHigh = 0x184D2A5F;
constexpr std::size_t maxBlockSize = 131072;
constexpr std::size_t maxReservation = 0xFFFFFFF;

std::uint32_t le16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}
std::uint32_t le24(const std::uint8_t* p) {
    return le16(p) | std::uint32_t(p[2]) << 16;
}
std::uint32_t le32(const std::uint8_t* p) {
    return le24(p) | std::uint32_t(p[3]) << 24;
}

struct FrameHeader {
    std::size_t end = 0; // offset from the frame's start
    bool checksum = false;
    std::optional<std::uint64_t> contentSize;
    std::uint32_t dictionaryId = 0;
};

/// The header of the frame whose magic number is at p[0]; nothing when `available` ends before it.
std::optional<FrameHeader> parseFrameHeader(const std::uint8_t* p, std::size_t available) {
    if (available < 5) {
        return std::nullopt;
    }
    const std::uint8_t descriptor = p[4];
    static constexpr std::size_t dictionarySizes[] = {0, 1, 2, 4};
    const std::size_t dictionaryBytes = dictionarySizes[descriptor & 3];
    const bool singleSegment = (descriptor & 0x20) != 0;
    const unsigned sizeFlag = descriptor >> 6;
    const std::size_t contentBytes = sizeFlag == 0 ? (singleSegment ? 1 : 0) : (std::size_t{1} << sizeFlag);
    std::size_t at = 5 + (singleSegment ? 0 : 1);
    const std::size_t end = at + dictionaryBytes + contentBytes;
    if (available < end) {
        return std::nullopt;
    }
    FrameHeader header;
    header.end = end;
    header.checksum = (descriptor & 0x04) != 0;
    for (std::size_t i = 0; i < dictionaryBytes; ++i) {
        header.dictionaryId |= std::uint32_t(p[at + i]) << (8 * i);
    }
    at += dictionaryBytes;
    if (contentBytes > 0) {
        std::uint64_t size = 0;
        for (std::size_t i = 0; i < contentBytes; ++i) {
            size |= std::uint64_t(p[at + i]) << (8 * i);
        }
        header.contentSize = contentBytes == 2 ? size + 256 : size;
    }
    return header;
}

// ---- bit readers ----

/// An FSE table description, read from its first byte on, least significant bit first.
class ForwardBits {
public:
    ForwardBits(const std::uint8_t* data, std::size_t size)
        : data_(data)
        , size_(size) {}

    /// The next `n` bits (n <= 32) without consuming them; bits past the end read as zeros.
    std::uint32_t peek(unsigned n) const {
        std::uint64_t value = 0;
        const std::size_t first = position_ >> 3;
        if (first + 8 <= size_) {
            std::memcpy(&value, data_ + first, 8);
        } else {
            for (std::size_t i = 0; i < 6 && first + i < size_; ++i) {
                value |= std::uint64_t(data_[first + i]) << (8 * i);
            }
        }
        value >>= position_ & 7;
        return std::uint32_t(value & ((std::uint64_t{1} << n) - 1));
    }
    void consume(unsigned n) {
        position_ += n;
        if (position_ > size_ * 8) {
            throw Failure::corrupt("fse header overrun");
        }
    }
    std::uint32_t read(unsigned n) {
        const std::uint32_t value = peek(n);
        consume(n);
        return value;
    }
    std::size_t bytesUsed() const { return (position_ + 7) / 8; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

/// A Huffman or sequence bitstream, read from its end towards its first byte, through a 64-bit
/// container that `reload` refills; loads never leave the stream. Bits asked for below the first byte
/// read as zeros and the position goes negative; once it is negative the values read are meaningless
/// (never out of their width), and callers check the position before they use them.
class BackwardBits {
public:
    BackwardBits(const std::uint8_t* data, std::size_t size)
        : start_(data) {
        if (size == 0 || data[size - 1] == 0) {
            throw Failure::corrupt("missing stream sentinel");
        }
        if (size >= 8) {
            next_ = data + size - 8;
            container_ = load64(next_);
        } else {
            next_ = data;
            for (std::size_t i = 0; i < size; ++i) {
                container_ |= std::uint64_t(data[i]) << (8 * i);
            }
            consumed_ = 8 * (8 - size);
        }
        // The sentinel bit and the zeros above it.
        consumed_ += 9 - unsigned(std::bit_width(unsigned(data[size - 1])));
    }

    /// The `n` bits (n <= 56, and no more than a refill leaves) below the position, the first of them
    /// the most significant.
    std::uint64_t peek(unsigned n) const {
        return ((container_ << (consumed_ & 63)) >> 1) >> ((63 - n) & 63);
    }
    void consume(unsigned n) { consumed_ += n; }
    std::uint64_t read(unsigned n) {
        const std::uint64_t value = peek(n);
        consume(n);
        return value;
    }
    /// Refills the container: at least 57 bits are readable afterwards unless the stream's start is
    /// that near.
    void reload() {
        if (consumed_ > 64) {
            return;
        }
        if (next_ >= start_ + 8) {
            next_ -= consumed_ >> 3;
            consumed_ &= 7;
        } else if (next_ == start_) {
            return;
        } else {
            const std::size_t bytes = std::min<std::size_t>(consumed_ >> 3, std::size_t(next_ - start_));
            next_ -= bytes;
            consumed_ -= 8 * bytes;
        }
        container_ = load64(next_);
    }
    /// Whether two refills of `reloadFar` stay within the stream.
    bool farFromStart() const { return next_ - start_ >= 16; }
    /// `reload` where `farFromStart` held before this sequence's reads.
    void reloadFar() {
        next_ -= consumed_ >> 3;
        consumed_ &= 7;
        container_ = load64(next_);
    }
    std::int64_t position() const {
        return std::int64_t(8 * (next_ - start_)) + 64 - std::int64_t(consumed_);
    }

private:
    const std::uint8_t* start_;
    const std::uint8_t* next_;
    std::uint64_t container_ = 0;
    std::size_t consumed_ = 0;
};

// ---- FSE ----

struct FSEEntry {
    std::uint8_t symbol = 0;
    std::uint8_t bits = 0;
    std::uint16_t base = 0;
};

/// Sized for the largest accuracy log of any table (9); `size()` cells are in use.
struct FSETable {
    unsigned accuracyLog = 0;
    std::array<FSEEntry, 512> cells;

    std::size_t size() const { return std::size_t{1} << accuracyLog; }
    static FSETable rle(std::uint8_t symbol) {
        FSETable table;
        table.cells[0] = {symbol, 0, 0};
        return table;
    }
};

FSETable buildFSE(std::span<const std::int16_t> counts, unsigned accuracyLog) {
    const std::size_t size = std::size_t{1} << accuracyLog;
    FSETable table;
    table.accuracyLog = accuracyLog;
    std::int64_t high = std::int64_t(size) - 1;
    for (std::size_t s = 0; s < counts.size(); ++s) {
        if (counts[s] == -1) {
            if (high < 0) {
                throw Failure::corrupt("fse distribution");
            }
            table.cells[std::size_t(high--)].symbol = std::uint8_t(s);
        }
    }
    const std::size_t step = (size >> 1) + (size >> 3) + 3;
    const std::size_t mask = size - 1;
    std::size_t position = 0;
    if (high == std::int64_t(mask)) {
        // No cell is taken by a "less than 1" symbol: every step lands on a free cell.
        for (std::size_t s = 0; s < counts.size(); ++s) {
            for (std::int16_t i = 0; i < counts[s]; ++i) {
                table.cells[position].symbol = std::uint8_t(s);
                position = (position + step) & mask;
            }
        }
    } else {
        for (std::size_t s = 0; s < counts.size(); ++s) {
            for (std::int16_t i = 0; i < counts[s]; ++i) {
                if (high < 0) {
                    throw Failure::corrupt("fse distribution");
                }
                table.cells[position].symbol = std::uint8_t(s);
                do {
                    position = (position + step) & mask;
                } while (std::int64_t(position) > high);
            }
        }
    }
    if (position != 0) {
        throw Failure::corrupt("fse distribution");
    }
    std::array<std::int32_t, 256> next;
    for (std::size_t s = 0; s < counts.size(); ++s) {
        next[s] = counts[s] == -1 ? 1 : counts[s];
    }
    for (std::size_t i = 0; i < size; ++i) {
        FSEEntry& cell = table.cells[i];
        const std::int32_t state = next[cell.symbol]++;
        if (state < 1) {
            throw Failure::corrupt("fse state");
        }
        const unsigned bits = accuracyLog + 1 - unsigned(std::bit_width(unsigned(state)));
        cell.bits = std::uint8_t(bits);
        cell.base = std::uint16_t((std::uint32_t(state) << bits) - size);
    }
    return table;
}

/// Reads an FSE table description from `data`; `used` becomes its length in bytes.
FSETable readFSETable(const std::uint8_t* data, std::size_t size, unsigned maxSymbol, unsigned maxLog,
                      std::size_t& used) {
    ForwardBits bits(data, size);
    const unsigned accuracyLog = bits.read(4) + 5;
    if (accuracyLog > maxLog) {
        throw Failure::corrupt("fse accuracy log");
    }
    std::array<std::int16_t, 256> counts{};
    std::int32_t remaining = (1 << accuracyLog) + 1;
    std::int32_t threshold = 1 << accuracyLog;
    unsigned bitCount = accuracyLog + 1;
    unsigned symbol = 0;
    bool previousZero = false;
    while (remaining > 1) {
        if (previousZero) {
            unsigned flag;
            do {
                flag = bits.read(2);
                symbol += flag;
            } while (flag == 3);
            if (symbol > maxSymbol + 1) {
                throw Failure::corrupt("fse zero run");
            }
            previousZero = false;
            continue;
        }
        if (symbol > maxSymbol) {
            throw Failure::corrupt("fse counts");
        }
        const std::int32_t max = (2 * threshold - 1) - remaining;
        const std::uint32_t peeked = bits.peek(bitCount);
        std::int32_t count;
        if (std::int32_t(peeked & std::uint32_t(threshold - 1)) < max) {
            count = std::int32_t(peeked & std::uint32_t(threshold - 1));
            bits.consume(bitCount - 1);
        } else {
            count = std::int32_t(peeked & std::uint32_t(2 * threshold - 1));
            if (count >= threshold) {
                count -= max;
            }
            bits.consume(bitCount);
        }
        --count;
        remaining -= count < 0 ? -count : count;
        counts[symbol++] = std::int16_t(count);
        previousZero = count == 0;
        if (remaining < 1) {
            throw Failure::corrupt("fse counts");
        }
        while (remaining < threshold) {
            --bitCount;
            threshold >>= 1;
        }
    }
    used = bits.bytesUsed();
    return buildFSE(std::span(counts.data(), maxSymbol + 1), accuracyLog);
}

// ---- sequence constants ----

struct CodeTable {
    std::array<std::uint32_t, 53> baseline{};
    std::array<std::uint8_t, 53> extraBits{};
};

struct Constants {
    CodeTable literalLengths;
    CodeTable matchLengths;
    FSETable predefinedLiteralLengths;
    FSETable predefinedOffsets;
    FSETable predefinedMatchLengths;
};

const Constants& constants() {
    static const Constants value = [] {
        Constants c;
        static constexpr std::uint32_t llBase[36] = {
            0,  1,  2,  3,  4,  5,  6,  7,  8,   9,   10,  11,   12,   13,   14,   15,    16,    18,
            20, 22, 24, 28, 32, 40, 48, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
        static constexpr std::uint8_t llBits[36] = {0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,
                                                    0, 0, 0, 0, 1, 1,  1,  1,  2,  2,  3,  3,
                                                    4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        for (std::size_t i = 0; i < 36; ++i) {
            c.literalLengths.baseline[i] = llBase[i];
            c.literalLengths.extraBits[i] = llBits[i];
        }
        static constexpr std::uint32_t mlBaseTail[21] = {35,   37,   39,   41,   43,    47,    51,
                                                         59,   67,   83,   99,   131,   259,   515,
                                                         1027, 2051, 4099, 8195, 16387, 32771, 65539};
        static constexpr std::uint8_t mlBitsTail[21] = {1, 1, 1, 1,  2,  2,  3,  3,  4,  4, 5,
                                                        7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        for (std::size_t i = 0; i < 32; ++i) {
            c.matchLengths.baseline[i] = std::uint32_t(i + 3);
        }
        for (std::size_t i = 0; i < 21; ++i) {
            c.matchLengths.baseline[32 + i] = mlBaseTail[i];
            c.matchLengths.extraBits[32 + i] = mlBitsTail[i];
        }
        c.predefinedLiteralLengths =
            buildFSE(std::vector<std::int16_t>{4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1,  1,  2,  2,
                                               2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1},
                     6);
        c.predefinedMatchLengths =
            buildFSE(std::vector<std::int16_t>{1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1,  1,  1,  1,  1,  1,  1, 1,
                                               1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1,  1,  1,  1,  1, 1,
                                               1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1},
                     6);
        c.predefinedOffsets =
            buildFSE(std::vector<std::int16_t>{1, 1, 1, 1, 1, 1, 2, 2, 2, 1,  1,  1,  1,  1, 1,
                                               1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1},
                     5);
        return c;
    }();
    return value;
}

/// One state of a sequence code's decoding table, with the code's baseline and extra bits folded in
/// so that a sequence reads its values straight from its three cells.
struct SequenceCell {
    std::uint32_t baseline = 0;
    std::uint8_t extraBits = 0;
    std::uint8_t stateBits = 0;
    std::uint16_t nextBase = 0;
};

struct SequenceTable {
    unsigned accuracyLog = 0;
    std::array<SequenceCell, 512> cells;
};

/// Fills `table` from `fse`. `codes` gives each code's baseline and extra bits; without it the codes
/// are offset codes, whose value is 1 << code plus `code` extra bits.
void fillSequenceTable(const FSETable& fse, const CodeTable* codes, unsigned maxSymbol,
                       SequenceTable& table) {
    table.accuracyLog = fse.accuracyLog;
    for (std::size_t i = 0; i < fse.size(); ++i) {
        const FSEEntry& entry = fse.cells[i];
        if (entry.symbol > maxSymbol) {
            throw Failure::corrupt("sequence code");
        }
        SequenceCell cell;
        cell.stateBits = entry.bits;
        cell.nextBase = entry.base;
        if (codes) {
            cell.baseline = codes->baseline[entry.symbol];
            cell.extraBits = codes->extraBits[entry.symbol];
        } else {
            cell.baseline = std::uint32_t{1} << entry.symbol;
            cell.extraBits = entry.symbol;
        }
        table.cells[i] = cell;
    }
}

SequenceTable sequenceTable(const FSETable& fse, const CodeTable* codes, unsigned maxSymbol) {
    SequenceTable table;
    fillSequenceTable(fse, codes, maxSymbol, table);
    return table;
}

enum SequenceKind { literalLengthCodes = 0, offsetCodes = 1, matchLengthCodes = 2 };
constexpr unsigned maxSequenceSymbol[3] = {35, 31, 52};
constexpr unsigned maxSequenceLog[3] = {9, 8, 9};

const CodeTable* sequenceCodes(SequenceKind kind) {
    const Constants& c = constants();
    return kind == literalLengthCodes ? &c.literalLengths
           : kind == matchLengthCodes ? &c.matchLengths
                                      : nullptr;
}

const SequenceTable& predefinedSequenceTable(SequenceKind kind) {
    static const std::array<SequenceTable, 3> tables = [] {
        const Constants& c = constants();
        return std::array<SequenceTable, 3>{
            sequenceTable(c.predefinedLiteralLengths, sequenceCodes(literalLengthCodes), 35),
            sequenceTable(c.predefinedOffsets, sequenceCodes(offsetCodes), 31),
            sequenceTable(c.predefinedMatchLengths, sequenceCodes(matchLengthCodes), 52)};
    }();
    return tables[kind];
}

// ---- Huffman ----

struct HuffmanCell {
    std::uint8_t symbol = 0;
    std::uint8_t length = 0;
};

struct HuffmanTable {
    unsigned maxLength = 0;
    std::vector<HuffmanCell> cells;
};

HuffmanTable buildHuffman(const std::vector<std::uint8_t>& weights) {
    if (weights.empty()) {
        throw Failure::corrupt("huffman weights");
    }
    std::uint32_t sum = 0;
    for (const auto w : weights) {
        if (w > 0) {
            sum += std::uint32_t{1} << (w - 1);
        }
    }
    if (sum < 1) {
        throw Failure::corrupt("huffman weights");
    }
    if (sum > 2047) {
        throw Failure::corrupt("huffman depth");
    }
    const unsigned maxLength = unsigned(std::bit_width(sum));
    const std::uint32_t remainder = (std::uint32_t{1} << maxLength) - sum;
    if (!std::has_single_bit(remainder)) {
        throw Failure::corrupt("huffman last weight");
    }
    std::vector<std::uint8_t> all = weights;
    all.push_back(std::uint8_t(std::bit_width(remainder)));
    if (all.size() > 256) {
        throw Failure::corrupt("huffman symbol count");
    }
    HuffmanTable table;
    table.maxLength = maxLength;
    const std::size_t size = std::size_t{1} << maxLength;
    table.cells.resize(size);
    std::size_t position = 0;
    for (unsigned w = 1; w <= maxLength + 1; ++w) {
        for (std::size_t s = 0; s < all.size(); ++s) {
            if (all[s] != w) {
                continue;
            }
            const std::size_t span = std::size_t{1} << (w - 1);
            if (position + span > size) {
                throw Failure::corrupt("huffman overflow");
            }
            std::fill_n(table.cells.begin() + std::ptrdiff_t(position), span,
                        HuffmanCell{std::uint8_t(s), std::uint8_t(maxLength + 1 - w)});
            position += span;
        }
    }
    if (position != size) {
        throw Failure::corrupt("huffman incomplete");
    }
    return table;
}

/// Reads a Huffman tree description from `data`; `used` becomes its length in bytes.
HuffmanTable readHuffmanTree(const std::uint8_t* data, std::size_t size, std::size_t& used) {
    if (size == 0) {
        throw Failure::truncated();
    }
    const unsigned header = data[0];
    std::vector<std::uint8_t> weights;
    if (header >= 128) {
        const std::size_t count = header - 127;
        const std::size_t bytes = (count + 1) / 2;
        if (1 + bytes > size) {
            throw Failure::truncated();
        }
        weights.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t byte = data[1 + i / 2];
            weights[i] = (i % 2 == 0) ? std::uint8_t(byte >> 4) : std::uint8_t(byte & 0x0F);
        }
        used = 1 + bytes;
    } else {
        if (header == 0 || 1 + std::size_t(header) > size) {
            throw Failure::truncated();
        }
        const std::uint8_t* description = data + 1;
        std::size_t tableBytes = 0;
        const FSETable table = readFSETable(description, header, 255, 6, tableBytes);
        if (tableBytes >= header) {
            throw Failure::corrupt("huffman weight stream");
        }
        BackwardBits stream(description + tableBytes, header - tableBytes);
        const std::size_t mask = table.size() - 1;
        std::size_t first = stream.read(table.accuracyLog);
        std::size_t second = stream.read(table.accuracyLog);
        while (weights.size() <= 255) {
            stream.reload();
            weights.push_back(table.cells[first & mask].symbol);
            first = table.cells[first & mask].base + stream.read(table.cells[first & mask].bits);
            if (stream.position() < 0) {
                weights.push_back(table.cells[second & mask].symbol);
                break;
            }
            weights.push_back(table.cells[second & mask].symbol);
            second = table.cells[second & mask].base + stream.read(table.cells[second & mask].bits);
            if (stream.position() < 0) {
                weights.push_back(table.cells[first & mask].symbol);
                break;
            }
        }
        used = 1 + std::size_t(header);
    }
    if (weights.size() > 255) {
        throw Failure::corrupt("huffman weights");
    }
    for (const auto w : weights) {
        if (w > 11) {
            throw Failure::corrupt("huffman weights");
        }
    }
    return buildHuffman(weights);
}

/// The next symbol of a Huffman stream: `maxLength` bits looked up, the code's length consumed.
[[gnu::always_inline]] inline std::uint8_t nextHuffmanSymbol(BackwardBits& stream, const HuffmanCell* cells,
                                                             unsigned maxLength) {
    const HuffmanCell cell = cells[stream.peek(maxLength)];
    stream.consume(cell.length);
    return cell.symbol;
}

/// Symbols [from, count) of one Huffman stream into `out`, four symbols per refill (four codes of at
/// most 11 bits fit in what a refill leaves); `from` is a multiple of 4.
void finishHuffmanStream(BackwardBits& stream, const HuffmanTable& table, std::uint8_t* out, std::size_t from,
                         std::size_t count) {
    const unsigned length = table.maxLength;
    const HuffmanCell* cells = table.cells.data();
    std::size_t i = from;
    for (; i + 4 <= count; i += 4) {
        stream.reload();
        out[i] = nextHuffmanSymbol(stream, cells, length);
        out[i + 1] = nextHuffmanSymbol(stream, cells, length);
        out[i + 2] = nextHuffmanSymbol(stream, cells, length);
        out[i + 3] = nextHuffmanSymbol(stream, cells, length);
    }
    for (; i < count; ++i) {
        stream.reload();
        out[i] = nextHuffmanSymbol(stream, cells, length);
    }
    if (stream.position() != 0) {
        throw Failure::corrupt("huffman stream length");
    }
}

/// One Huffman stream of `count` symbols into `out`.
void decodeHuffmanStream(const HuffmanTable& table, const std::uint8_t* data, std::size_t size,
                         std::uint8_t* out, std::size_t count) {
    BackwardBits stream(data, size);
    finishHuffmanStream(stream, table, out, 0, count);
}

/// The four streams of a literals section, interleaved: each stream's symbols depend on its own
/// earlier ones, so four at once keep the table loads in flight together. Each stream goes through
/// the same refills and reads as on its own, and the failures come in stream order as they would one
/// stream after another.
void decodeFourHuffmanStreams(const HuffmanTable& table, const std::uint8_t* data,
                              const std::size_t lengths[4], std::uint8_t* out, const std::size_t counts[4]) {
    const std::uint8_t* starts[4];
    std::uint8_t* outs[4];
    std::size_t offset = 0;
    std::size_t written = 0;
    bool sentinels = true;
    for (std::size_t i = 0; i < 4; ++i) {
        starts[i] = data + offset;
        outs[i] = out + written;
        sentinels = sentinels && lengths[i] > 0 && starts[i][lengths[i] - 1] != 0;
        offset += lengths[i];
        written += counts[i];
    }
    if (!sentinels) {
        // One after another, so that the first stream to fail names the rule.
        for (std::size_t i = 0; i < 4; ++i) {
            decodeHuffmanStream(table, starts[i], lengths[i], outs[i], counts[i]);
        }
        return;
    }
    BackwardBits s0(starts[0], lengths[0]);
    BackwardBits s1(starts[1], lengths[1]);
    BackwardBits s2(starts[2], lengths[2]);
    BackwardBits s3(starts[3], lengths[3]);
    std::uint8_t* const o0 = outs[0];
    std::uint8_t* const o1 = outs[1];
    std::uint8_t* const o2 = outs[2];
    std::uint8_t* const o3 = outs[3];
    const unsigned length = table.maxLength;
    const HuffmanCell* cells = table.cells.data();
    // The last stream is the shortest.
    const std::size_t together = counts[3] & ~std::size_t{3};
    std::size_t i = 0;
    for (; i < together; i += 4) {
        s0.reload();
        s1.reload();
        s2.reload();
        s3.reload();
        for (std::size_t k = 0; k < 4; ++k) {
            o0[i + k] = nextHuffmanSymbol(s0, cells, length);
            o1[i + k] = nextHuffmanSymbol(s1, cells, length);
            o2[i + k] = nextHuffmanSymbol(s2, cells, length);
            o3[i + k] = nextHuffmanSymbol(s3, cells, length);
        }
    }
    finishHuffmanStream(s0, table, o0, i, counts[0]);
    finishHuffmanStream(s1, table, o1, i, counts[1]);
    finishHuffmanStream(s2, table, o2, i, counts[2]);
    finishHuffmanStream(s3, table, o3, i, counts[3]);
}

// ---- frames and blocks ----

struct FrameState {
    std::array<std::uint64_t, 3> repeats{1, 4, 8};
    std::optional<HuffmanTable> huffman;
    /// Per sequence kind: the table the frame described last, and the table in force (that one or a
    /// predefined one; nothing before the first compressed block that has sequences).
    std::array<SequenceTable, 3> described;
    std::array<const SequenceTable*, 3> inForce{};
};

/// Fixed-size copies through a register; the ranges may overlap.
void copy4(std::uint8_t* to, const std::uint8_t* from) {
    std::uint32_t word;
    std::memcpy(&word, from, 4);
    std::memcpy(to, &word, 4);
}
void copy8(std::uint8_t* to, const std::uint8_t* from) {
    std::uint64_t word;
    std::memcpy(&word, from, 8);
    std::memcpy(to, &word, 8);
}
void copy16(std::uint8_t* to, const std::uint8_t* from) {
    std::uint8_t block[16];
    std::memcpy(block, from, 16);
    std::memcpy(to, block, 16);
}

/// Copies `n` bytes 16 at a time: up to 15 bytes past `n` are read from `from` and written past `to`.
/// Where the ranges overlap, `to` must be at least 16 bytes past `from`.
void wildCopy16(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    std::uint8_t* const end = to + n;
    do {
        std::memcpy(to, from, 16);
        to += 16;
        from += 16;
    } while (to < end);
}

/// The frame's output: written bytes in [0, size), never past the limit. The buffer keeps `slack`
/// bytes past what was asked for, which copies may overwrite. Within the reservation it is zeroed a
/// step at a time just ahead of the writes, so those bytes are still in cache when they are written;
/// past it, it grows geometrically.
class Output {
public:
    static constexpr std::size_t slack = 32;

    Output(std::size_t limit, std::size_t reservation)
        : limit_(limit) {
        // Only address space: pages are touched as the output reaches them.
        buffer_.reserve(std::min(reservation, limit) + slack);
        adviseHugePages();
    }

    std::size_t limit() const { return limit_; }
    /// Throws when `n` more bytes would pass the limit.
    void check(std::size_t n) const {
        if (n > limit_ - size_) {
            throw Failure::corrupt("output limit");
        }
    }
    /// Where the next `n` bytes go, with `slack` writable bytes past them; `advance` commits them.
    std::uint8_t* room(std::size_t n) {
        check(n);
        if (n + slack > buffer_.size() - size_) {
            grow(size_ + n + slack);
        }
        return buffer_.data() + size_;
    }
    void advance(std::size_t n) { size_ += n; }
    std::uint8_t* extend(std::size_t n) {
        std::uint8_t* at = room(n);
        advance(n);
        return at;
    }
    std::size_t size() const { return size_; }
    std::uint8_t* data() { return buffer_.data(); }
    /// Bytes that may be written at `size()` with `slack` bytes past them, without growing.
    std::size_t writable() const {
        return buffer_.size() >= size_ + slack ? buffer_.size() - slack - size_ : 0;
    }

    std::vector<std::uint8_t> finish() {
        buffer_.resize(size_);
        return std::move(buffer_);
    }

private:
    static constexpr std::size_t zeroStep = std::size_t{256} << 10;
    static constexpr std::size_t hugePage = std::size_t{2} << 20;

    void grow(std::size_t needed) {
        std::size_t grown;
        if (needed <= buffer_.capacity()) {
            grown = std::min(buffer_.capacity(), std::max(needed, buffer_.size() + zeroStep));
        } else {
            grown = std::max(needed, std::max<std::size_t>(buffer_.size() * 2, 65536));
        }
        const std::size_t capacity = buffer_.capacity();
        buffer_.resize(std::min(grown, limit_ + slack));
        if (buffer_.capacity() != capacity) {
            adviseHugePages();
        }
    }

    /// A large output is faulted in a huge page at a time rather than a small page at a time: for a
    /// frame of tens of megabytes the page faults otherwise cost as much as the decoding.
    void adviseHugePages() {
        if (buffer_.capacity() < 2 * hugePage) {
            return;
        }
        const auto start = reinterpret_cast<std::uintptr_t>(buffer_.data());
        const std::uintptr_t first = (start + hugePage - 1) & ~(hugePage - 1);
        const std::uintptr_t last = (start + buffer_.capacity()) & ~(hugePage - 1);
        if (last > first) {
            // Advice only: where the kernel refuses it, the pages come one at a time.
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
        }
    }

    std::size_t limit_;
    std::size_t size_ = 0;
    std::vector<std::uint8_t> buffer_;
};

class BlockDecoder {
public:
    BlockDecoder(FrameState& state, Output& output, Trace* trace)
        : state_(state)
        , output_(output)
        , trace_(trace) {}

    /// One compressed block: `data[0, size)`, with `readable` bytes loadable from `data` on.
    void decode(const std::uint8_t* data, std::size_t size, std::size_t readable) {
        literalUsed_ = 0;
        std::size_t at = decodeLiterals(data, size, readable);
        decodeSequences(data + at, size - at);
    }

private:
    std::size_t decodeLiterals(const std::uint8_t* data, std::size_t size, std::size_t readable) {
        if (size == 0) {
            throw Failure::truncated();
        }
        const unsigned type = data[0] & 3;
        const unsigned sizeFormat = (data[0] >> 2) & 3;
        if (type <= 1) {
            std::size_t header;
            std::size_t regenerated;
            if (sizeFormat == 0 || sizeFormat == 2) {
                header = 1;
                regenerated = data[0] >> 3;
            } else if (sizeFormat == 1) {
                header = 2;
                if (size < header) {
                    throw Failure::truncated();
                }
                regenerated = (data[0] >> 4) + (std::size_t(data[1]) << 4);
            } else {
                header = 3;
                if (size < header) {
                    throw Failure::truncated();
                }
                regenerated = (data[0] >> 4) + (std::size_t(data[1]) << 4) + (std::size_t(data[2]) << 12);
            }
            if (type == 0) {
                if (header + regenerated > size) {
                    throw Failure::truncated();
                }
                if (trace_) {
                    ++trace_->rawLiterals;
                }
                literals_ = data + header;
                literalCount_ = regenerated;
                literalReadable_ = readable - header;
                return header + regenerated;
            }
            if (header + 1 > size) {
                throw Failure::truncated();
            }
            if (trace_) {
                ++trace_->rleLiterals;
            }
            scratch_.assign(regenerated + Output::slack, data[header]);
            literals_ = scratch_.data();
            literalCount_ = regenerated;
            literalReadable_ = scratch_.size();
            return header + 1;
        }

        static constexpr std::size_t headerSizes[] = {3, 3, 4, 5};
        const std::size_t header = headerSizes[sizeFormat];
        if (size < header) {
            throw Failure::truncated();
        }
        std::size_t regenerated;
        std::size_t compressed;
        if (sizeFormat <= 1) {
            const std::uint32_t bits = le24(data);
            regenerated = (bits >> 4) & 0x3FF;
            compressed = (bits >> 14) & 0x3FF;
        } else if (sizeFormat == 2) {
            const std::uint32_t bits = le32(data);
            regenerated = (bits >> 4) & 0x3FFF;
            compressed = bits >> 18;
        } else {
            const std::uint32_t bits = le32(data);
            regenerated = (bits >> 4) & 0x3FFFF;
            compressed = (bits >> 22) + (std::size_t(data[4]) << 10);
        }
        if (header + compressed > size || regenerated > maxBlockSize) {
            throw Failure::corrupt("literals size");
        }
        const std::uint8_t* stream = data + header;
        std::size_t streamSize = compressed;
        if (type == 2) {
            std::size_t used = 0;
            state_.huffman = readHuffmanTree(stream, streamSize, used);
            stream += used;
            streamSize -= used;
            if (trace_) {
                ++trace_->compressedLiterals;
            }
        } else {
            if (!state_.huffman) {
                throw Failure::corrupt("treeless literals without table");
            }
            if (trace_) {
                ++trace_->treelessLiterals;
            }
        }
        const HuffmanTable& table = *state_.huffman;
        scratch_.resize(regenerated + Output::slack);
        if (sizeFormat == 0) {
            if (trace_) {
                ++trace_->oneStreamLiterals;
            }
            decodeHuffmanStream(table, stream, streamSize, scratch_.data(), regenerated);
        } else {
            if (trace_) {
                ++trace_->fourStreamLiterals;
            }
            if (streamSize < 6) {
                throw Failure::truncated();
            }
            const std::size_t sizes[3] = {le16(stream), le16(stream + 2), le16(stream + 4)};
            const std::int64_t fourth =
                std::int64_t(streamSize) - 6 - std::int64_t(sizes[0] + sizes[1] + sizes[2]);
            if (fourth < 1) {
                throw Failure::corrupt("literal stream sizes");
            }
            const std::size_t quarter = (regenerated + 3) / 4;
            if (3 * quarter > regenerated) {
                throw Failure::corrupt("literal stream counts");
            }
            const std::size_t counts[4] = {quarter, quarter, quarter, regenerated - 3 * quarter};
            const std::size_t lengths[4] = {sizes[0], sizes[1], sizes[2], std::size_t(fourth)};
            decodeFourHuffmanStreams(table, stream + 6, lengths, scratch_.data(), counts);
        }
        literals_ = scratch_.data();
        literalCount_ = regenerated;
        literalReadable_ = scratch_.size();
        return header + compressed;
    }

    const SequenceTable& readTable(SequenceKind kind, unsigned mode, const std::uint8_t* data,
                                   std::size_t size, std::size_t& at) {
        if (trace_) {
            ++trace_->tableModes[mode];
        }
        const unsigned maxSymbol = maxSequenceSymbol[kind];
        switch (mode) {
        case 0:
            state_.inForce[kind] = &predefinedSequenceTable(kind);
            break;
        case 1:
            if (at >= size) {
                throw Failure::truncated();
            }
            if (data[at] > maxSymbol) {
                throw Failure::corrupt("rle symbol");
            }
            fillSequenceTable(FSETable::rle(data[at]), sequenceCodes(kind), maxSymbol,
                              state_.described[kind]);
            state_.inForce[kind] = &state_.described[kind];
            at += 1;
            break;
        case 2: {
            std::size_t used = 0;
            const FSETable table = readFSETable(data + at, size - at, maxSymbol, maxSequenceLog[kind], used);
            fillSequenceTable(table, sequenceCodes(kind), maxSymbol, state_.described[kind]);
            state_.inForce[kind] = &state_.described[kind];
            at += used;
            break;
        }
        default:
            if (!state_.inForce[kind]) {
                throw Failure::corrupt("repeat table without previous");
            }
            break;
        }
        return *state_.inForce[kind];
    }

    void appendLiterals(std::size_t count) {
        if (count == 0) {
            return;
        }
        std::uint8_t* out = output_.extend(count);
        std::memcpy(out, literals_ + literalUsed_, count);
        literalUsed_ += count;
    }

    void decodeSequences(const std::uint8_t* data, std::size_t size) {
        if (size == 0) {
            throw Failure::truncated();
        }
        std::size_t sequences;
        std::size_t at;
        if (data[0] < 128) {
            sequences = data[0];
            at = 1;
        } else if (data[0] < 255) {
            if (size < 2) {
                throw Failure::truncated();
            }
            sequences = (std::size_t(data[0]) - 128) * 256 + data[1];
            at = 2;
        } else {
            if (size < 3) {
                throw Failure::truncated();
            }
            sequences = data[1] + std::size_t(data[2]) * 256 + 0x7F00;
            at = 3;
        }
        if (sequences == 0) {
            appendLiterals(literalCount_);
            return;
        }
        if (at >= size) {
            throw Failure::truncated();
        }
        const std::uint8_t modes = data[at++];
        const SequenceTable& ll = readTable(literalLengthCodes, modes >> 6, data, size, at);
        const SequenceTable& of = readTable(offsetCodes, (modes >> 4) & 3, data, size, at);
        const SequenceTable& ml = readTable(matchLengthCodes, (modes >> 2) & 3, data, size, at);
        if (trace_) {
            trace_->sequences += sequences;
        }

        BackwardBits stream(data + at, size - at);
        const std::size_t llState = stream.read(ll.accuracyLog);
        const std::size_t ofState = stream.read(of.accuracyLog);
        const std::size_t mlState = stream.read(ml.accuracyLog);
        SequenceLoop loop{stream,
                          ll.cells.data(),
                          of.cells.data(),
                          ml.cells.data(),
                          llState,
                          ofState,
                          mlState,
                          state_.repeats[0],
                          state_.repeats[1],
                          state_.repeats[2],
                          literalCount_ - literalUsed_,
                          output_.size(),
                          output_.limit(),
                          sequences,
                          0,
                          startWriting()};
        Sequence ahead[lag];
        runSequences<false>(loop, ahead);
        runSequences<true>(loop, ahead);
        for (std::size_t i = sequences > lag ? sequences - lag : 0; i < sequences; ++i) {
            execute(loop.writer, ahead[i % lag]);
        }
        finishWriting(loop.writer);
        state_.repeats = {loop.repeat0, loop.repeat1, loop.repeat2};
        appendLiterals(literalCount_ - literalUsed_);
    }

    /// One decoded sequence, its offset resolved and checked against the output before it.
    struct Sequence {
        std::size_t literalLength;
        std::size_t matchLength;
        std::size_t offset;
    };

    /// The sequence loop's view of the output and the literals, kept in registers between sequences.
    struct Writer {
        std::uintptr_t base;
        std::uint8_t* out;
        /// Bytes writable at `out` with the output's slack past them.
        std::size_t room;
        const std::uint8_t* literals;
        /// The end of what may be loaded from the literals (at least their end).
        const std::uint8_t* literalLoadEnd;
    };

    /// Everything a block's sequence loop changes or reads per sequence.
    struct SequenceLoop {
        BackwardBits stream;
        const SequenceCell* llCells;
        const SequenceCell* ofCells;
        const SequenceCell* mlCells;
        std::size_t llState;
        std::size_t ofState;
        std::size_t mlState;
        std::uint64_t repeat0;
        std::uint64_t repeat1;
        std::uint64_t repeat2;
        std::size_t literalsLeft;
        /// The output's size once the sequences decoded so far are executed.
        std::size_t position;
        std::size_t limit;
        std::size_t sequences;
        /// The next sequence to decode.
        std::size_t next;
        Writer writer;
    };

    // Sequences are decoded and checked `lag` ahead of their execution, so that the source of a match
    // far back in the output is on its way into the cache by the time it is copied. All the checks
    // happen at decoding, in sequence order; execution cannot fail.
    static constexpr std::size_t lag = 8;

    /// Decodes sequences from `loop.next` on, executing each `lag` behind, into the ring `ahead`.
    /// Without `careful`, only while the stream has 16 bytes left before its start: a sequence's one or
    /// two refills cannot reach it then, and it cannot run past it either, so those sequences skip
    /// the stream's checks. The loop's state is copied in and out so that it stays in registers.
    template <bool careful>
    void runSequences(SequenceLoop& shared, Sequence* ahead) {
        SequenceLoop loop = shared;
        BackwardBits& stream = loop.stream;
        // A refill leaves 57 bits: the three values need up to 63 and the states up to 26, so a
        // second refill comes between them when the values are long.
        const auto reload = [&stream] {
            if constexpr (careful) {
                stream.reload();
            } else {
                stream.reloadFar();
            }
        };
        for (; loop.next < loop.sequences && (careful || stream.farFromStart()); ++loop.next) {
            reload();
            const SequenceCell llCell = loop.llCells[loop.llState];
            const SequenceCell ofCell = loop.ofCells[loop.ofState];
            const SequenceCell mlCell = loop.mlCells[loop.mlState];
            const std::uint64_t offsetValue = ofCell.baseline + stream.read(ofCell.extraBits);
            const std::size_t matchLength = mlCell.baseline + std::size_t(stream.read(mlCell.extraBits));
            if (unsigned(ofCell.extraBits) + mlCell.extraBits + llCell.extraBits > 31) {
                reload();
            }
            const std::size_t literalLength = llCell.baseline + std::size_t(stream.read(llCell.extraBits));
            if (loop.next + 1 < loop.sequences) {
                loop.llState = llCell.nextBase + stream.read(llCell.stateBits);
                loop.mlState = mlCell.nextBase + stream.read(mlCell.stateBits);
                loop.ofState = ofCell.nextBase + stream.read(ofCell.stateBits);
            }
            if (careful && stream.position() < 0) {
                // The values needed bits from before the stream's start: the stream is damaged, and
                // what would be read there is no part of it.
                throw Failure::corrupt("sequence stream overrun");
            }
            if (literalLength > loop.literalsLeft) {
                throw Failure::corrupt("literal overrun");
            }

            std::uint64_t offset;
            if (offsetValue > 3) {
                offset = offsetValue - 3;
                loop.repeat2 = loop.repeat1;
                loop.repeat1 = loop.repeat0;
                loop.repeat0 = offset;
            } else {
                const std::uint64_t index = offsetValue - 1 + (literalLength == 0 ? 1 : 0);
                if (index == 0) {
                    offset = loop.repeat0;
                } else {
                    offset = index == 1 ? loop.repeat1 : index == 2 ? loop.repeat2 : loop.repeat0 - 1;
                    if (index > 1) {
                        loop.repeat2 = loop.repeat1;
                    }
                    loop.repeat1 = loop.repeat0;
                    loop.repeat0 = offset;
                }
            }
            const std::size_t position = loop.position;
            // One test for the sound case; the failure names the first rule broken.
            if (offset - 1 >= position + literalLength ||
                literalLength + matchLength > loop.limit - position) {
                if (literalLength > loop.limit - position) {
                    throw Failure::corrupt("output limit");
                }
                if (offset < 1 || offset > position + literalLength) {
                    throw Failure::corrupt("match offset");
                }
                throw Failure::corrupt("output limit");
            }
            loop.literalsLeft -= literalLength;
            // Past the buffer's end when the output is yet to grow, and then of no use; a prefetch
            // never faults.
            __builtin_prefetch(
                reinterpret_cast<const void*>(loop.writer.base + position + literalLength - offset));
            loop.position = position + literalLength + matchLength;
            Sequence& slot = ahead[loop.next % lag];
            if (loop.next >= lag) {
                execute(loop.writer, slot);
            }
            slot = {literalLength, matchLength, std::size_t(offset)};
        }
        shared = loop;
    }

    Writer startWriting() {
        Writer writer;
        refresh(writer);
        writer.literals = literals_ + literalUsed_;
        writer.literalLoadEnd = literals_ + literalReadable_;
        return writer;
    }
    void refresh(Writer& writer) {
        writer.base = reinterpret_cast<std::uintptr_t>(output_.data());
        writer.out = output_.data() + output_.size();
        writer.room = output_.writable();
    }
    void finishWriting(const Writer& writer) {
        output_.advance(std::size_t(writer.out - (output_.data() + output_.size())));
        literalUsed_ = std::size_t(writer.literals - literals_);
    }

    /// The sequence's literals, then its match; both were checked at decoding.
    [[gnu::always_inline]] void execute(Writer& writer, const Sequence& sequence) {
        const std::size_t total = sequence.literalLength + sequence.matchLength;
        if (total > writer.room) {
            output_.advance(std::size_t(writer.out - (output_.data() + output_.size())));
            output_.room(total);
            refresh(writer);
        }
        std::uint8_t* out = writer.out;
        const std::uint8_t* literals = writer.literals;
        const std::size_t literalLength = sequence.literalLength;
        // 16 bytes at a time where 16 bytes past the literals may be loaded.
        if (literalLength + 16 <= std::size_t(writer.literalLoadEnd - literals)) {
            copy16(out, literals);
            if (literalLength > 16) {
                wildCopy16(out + 16, literals + 16, literalLength - 16);
            }
        } else {
            std::memcpy(out, literals, literalLength);
        }
        writer.literals = literals + literalLength;
        copyMatch(out + literalLength, sequence.offset, sequence.matchLength);
        writer.out = out + total;
        writer.room -= total;
    }

    /// Writes may run up to 29 bytes past `length` (at least 3), into the output's slack: a source 32 or
    /// more bytes back is copied 32 bytes at once before the length is looked at.
    [[gnu::always_inline]] static void copyMatch(std::uint8_t* out, std::size_t offset, std::size_t length) {
        const std::uint8_t* from = out - offset;
        if (offset >= 32) {
            copy16(out, from);
            copy16(out + 16, from + 16);
            if (length > 32) {
                if (offset >= length) {
                    std::memcpy(out + 32, from + 32, length - 32);
                } else {
                    wildCopy16(out + 32, from + 32, length - 32);
                }
            }
            return;
        }
        if (offset >= 16) {
            copy16(out, from);
            if (length > 16) {
                if (offset >= length) {
                    std::memcpy(out + 16, from + 16, length - 16);
                } else {
                    wildCopy16(out + 16, from + 16, length - 16);
                }
            }
            return;
        }
        if (offset >= 8) {
            // 8 bytes at a time: each load ends where its store begins or before.
            for (std::size_t i = 0; i < length; i += 8) {
                copy8(out + i, from + i);
            }
            return;
        }
        // The source overlaps what is being written: the last `offset` bytes repeat. Four bytes one
        // at a time, four from where the pattern lines up again, and then eight at a time from a
        // distance that is a whole multiple of the offset and at least 8.
        static constexpr std::uint8_t backFour[8] = {0, 4, 4, 6, 4, 5, 6, 7};
        static constexpr std::uint8_t distance[8] = {0, 8, 8, 9, 8, 10, 12, 14};
        out[0] = from[0];
        out[1] = from[1];
        out[2] = from[2];
        out[3] = from[3];
        copy4(out + 4, out + 4 - backFour[offset]);
        const std::size_t d = distance[offset];
        for (std::size_t i = 8; i < length; i += 8) {
            copy8(out + i, out + i - d);
        }
    }

    FrameState& state_;
    Output& output_;
    Trace* trace_;
    std::vector<std::uint8_t> scratch_;
    const std::uint8_t* literals_ = nullptr;
    std::size_t literalCount_ = 0;
    /// Bytes that may be loaded from `literals_` on (at least `literalCount_`).
    std::size_t literalReadable_ = 0;
    std::size_t literalUsed_ = 0;
};

class FileHandle {
public:
    explicit FileHandle(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool isOpen() const { return fd_ >= 0; }
    std::optional<std::uint64_t> size() const {
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        if (end < 0) {
            return std::nullopt;
        }
        return std::uint64_t(end);
    }
    /// Up to `count` bytes at `offset` (count <= one page); fewer only at the end of the file, nothing
    /// on an error. Reads a page at a time, so the headers of many small frames cost one system call.
    std::optional<std::size_t> read(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
        if (offset < windowStart_ || offset + count > windowStart_ + windowSize_) {
            if (!fill(offset)) {
                return std::nullopt;
            }
        }
        const std::size_t available = std::size_t(windowStart_ + windowSize_ - offset);
        const std::size_t n = std::min(count, available);
        std::memcpy(into, window_ + (offset - windowStart_), n);
        return n;
    }

private:
    static constexpr std::size_t pageSize = 4096;

    bool fill(std::uint64_t offset) {
        windowStart_ = offset;
        windowSize_ = 0;
        while (windowSize_ < pageSize) {
            const ssize_t n =
                ::pread(fd_, window_ + windowSize_, pageSize - windowSize_, off_t(offset + windowSize_));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            if (n == 0) {
                break;
            }
            windowSize_ += std::size_t(n);
        }
        return true;
    }

    int fd_;
    std::uint8_t window_[pageSize];
    std::uint64_t windowStart_ = 0;
    std::size_t windowSize_ = 0;
};

} // namespace

ZstdDecoder::Walk ZstdDecoder::frames(const std::filesystem::path& file, std::uint64_t from) {
    Walk walk;
    walk.consumed = from;
    auto handle = std::make_unique<FileHandle>(file);
    if (!handle->isOpen()) {
        return walk;
    }
    const auto fileSize = handle->size();
    if (!fileSize) {
        return walk;
    }
    const std::uint64_t size = *fileSize;
    std::uint64_t p = from;
    std::uint8_t buffer[18];
    while (p <= size && size - p >= 4) {
        if (handle->read(p, buffer, 4) != std::optional<std::size_t>(4)) {
            break;
        }
        const std::uint32_t magic = le32(buffer);
        std::uint64_t end;
        bool skippable = false;
        if (magic >= skippableMagicLow && magic <= skippableMagicHigh) {
            if (size - p < 8 || handle->read(p + 4, buffer, 4) != std::optional<std::size_t>(4)) {
                break;
            }
            end = p + 8 + le32(buffer);
            if (end > size) {
                break;
            }
            skippable = true;
        } else if (magic == frameMagic) {
            const auto got = handle->read(p, buffer, std::size_t(std::min<std::uint64_t>(18, size - p)));
            if (!got) {
                break;
            }
            const auto header = parseFrameHeader(buffer, *got);
            if (!header) {
                break;
            }
            std::uint64_t at = p + header->end;
            bool complete = false;
            while (true) {
                if (at > size || size - at < 3 ||
                    handle->read(at, buffer, 3) != std::optional<std::size_t>(3)) {
                    break;
                }
                const std::uint32_t block = le24(buffer);
                const unsigned type = (block >> 1) & 3;
                if (type == 3) {
                    break;
                }
                at += 3 + (type == 1 ? 1 : (block >> 3));
                if (at > size) {
                    break;
                }
                if (block & 1) {
                    complete = true;
                    break;
                }
            }
            if (!complete) {
                break;
            }
            if (header->checksum) {
                at += 4;
                if (at > size) {
                    break;
                }
            }
            end = at;
        } else {
            break;
        }
        walk.frames.push_back({p, end, skippable});
        walk.consumed = end;
        p = end;
    }
    return walk;
}

std::vector<std::uint8_t> ZstdDecoder::decodeFrame(std::span<const std::uint8_t> bytes, const Frame& frame,
                                                   std::size_t outputLimit, Trace* trace) {
    if (frame.start > frame.end || frame.end > bytes.size()) {
        throw Failure::truncated();
    }
    const std::uint8_t* base = bytes.data() + frame.start;
    const std::size_t length = std::size_t(frame.end - frame.start);
    // Loads of the bit readers may look past the frame, never past the caller's bytes.
    const std::size_t readable = bytes.size() - std::size_t(frame.start);
    const auto header = parseFrameHeader(base, length);
    if (!header) {
        throw Failure::truncated();
    }
    if (header->dictionaryId != 0) {
        throw Failure::unsupported("dictionary");
    }
    std::size_t reservation = 0;
    if (header->contentSize && *header->contentSize <= maxReservation) {
        reservation = std::size_t(*header->contentSize);
    }
    Output output(outputLimit, reservation);
    FrameState state;
    BlockDecoder blocks(state, output, trace);
    std::size_t at = header->end;
    while (true) {
        if (length - at < 3) {
            throw Failure::truncated();
        }
        const std::uint32_t block = le24(base + at);
        at += 3;
        const bool last = (block & 1) != 0;
        const unsigned type = (block >> 1) & 3;
        const std::size_t size = block >> 3;
        switch (type) {
        case 3:
            throw Failure::corrupt("reserved block type");
        case 2: {
            if (size > maxBlockSize || size > length - at) {
                throw Failure::corrupt("block size");
            }
            if (trace) {
                ++trace->compressedBlocks;
            }
            blocks.decode(base + at, size, readable - at);
            at += size;
            break;
        }
        case 1: {
            if (length - at < 1) {
                throw Failure::truncated();
            }
            if (trace) {
                ++trace->rleBlocks;
            }
            if (size > 0) {
                std::memset(output.extend(size), base[at], size);
            }
            at += 1;
            break;
        }
        default: {
            if (size > length - at) {
                throw Failure::truncated();
            }
            if (trace) {
                ++trace->rawBlocks;
            }
            if (size > 0) {
                std::memcpy(output.extend(size), base + at, size);
            }
            at += size;
            break;
        }
        }
        if (last) {
            return output.finish();
        }
    }
}

} // namespace zentrova::app
