/*
 * Reads, writes and builds UUIDs as text over 16 raw bytes. Both parsers go through read and
 * differ only in whether they accept upper-case hex. The builders fill a UUID, stamp the version
 * and variant bits into bytes 6 and 8, and return its lower-case string. Malformed text gives a
 * parser's caller nothing, while a builder throws a DomainIDError for a bad namespace, time or
 * byte count.
 */
#include "domain/DomainID.hpp"

#include "platform/SecureRandom.hpp"
#include "platform/crypto/Digest.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zentrova::domain {

namespace {

// The largest time that fits the six bytes v7 reserves for it.
constexpr std::int64_t maxUnixMilliseconds = (std::int64_t{1} << 48) - 1;

bool isHyphenIndex(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

int hexValue(char c, bool allowUpper) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (allowUpper && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads two hex digits per step into the next byte. The groups between hyphens have even lengths,
// so a pair never straddles a hyphen; the last pair starts at 34, and the sixteen pairs fill the
// array exactly.
std::optional<UUID> read(std::string_view text, bool allowUpper) {
    if (text.size() != 36)
        return std::nullopt;
    UUID uuid;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36;) {
        if (isHyphenIndex(i)) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        int hi = hexValue(text[i], allowUpper);
        int lo = isHyphenIndex(i + 1) ? -1 : hexValue(text[i + 1], allowUpper);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        uuid.bytes[byte++] = static_cast<std::uint8_t>(hi << 4 | lo);
        i += 2;
    }
    return uuid;
}

const char* describe(DomainIDError::Code code) {
    switch (code) {
    case DomainIDError::Code::invalidNamespace:
        return "invalidNamespace";
    case DomainIDError::Code::invalidUnixMilliseconds:
        return "invalidUnixMilliseconds";
    case DomainIDError::Code::invalidRandomByteCount:
        return "invalidRandomByteCount";
    }
    return "DomainIDError";
}

} // namespace

DomainIDError::DomainIDError(Code c)
    : Error(describe(c))
    , code(c) {}

std::string UUID::string() const {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    return read(text, true);
}

std::optional<UUID> DomainID::parse(std::string_view text) {
    return read(text, false);
}

bool DomainID::isCanonical(std::string_view text) {
    return parse(text).has_value();
}

std::string DomainID::v5(std::string_view namespaceID, std::string_view name) {
    auto ns = parse(namespaceID);
    // An upper-case namespace is refused here too, because parse takes only lower-case digits.
    if (!ns)
        throw DomainIDError(DomainIDError::Code::invalidNamespace);
    return v5(*ns, name);
}

std::string DomainID::v5(const UUID& namespaceID, std::string_view name) {
    std::vector<std::uint8_t> input(namespaceID.bytes.begin(), namespaceID.bytes.end());
    input.insert(input.end(), name.begin(), name.end());
    auto digest = platform::Digest::sha1(input);
    UUID out;
    // SHA-1 yields 20 bytes; the last four are dropped.
    std::copy_n(digest.begin(), 16, out.bytes.begin());
    // The high nibble becomes the version, and the top two bits of byte 8 the variant: 0xAB turns
    // into 0x5B here, 0xFF into 0xBF below.
    out.bytes[6] = static_cast<std::uint8_t>((out.bytes[6] & 0x0F) | 0x50);
    out.bytes[8] = static_cast<std::uint8_t>((out.bytes[8] & 0x3F) | 0x80);
    return out.string();
}

std::string DomainID::newV7(Date date) {
    using namespace std::chrono;
    return newV7(duration<double>(date.time_since_epoch()).count());
}

std::string DomainID::newV7(double secondsSince1970) {
    double ms = secondsSince1970 * 1000.0;
    // The test is made on the unrounded value; -0 counts as 0.
    if (!std::isfinite(ms) || ms < 0 || ms > static_cast<double>(maxUnixMilliseconds))
        throw DomainIDError(DomainIDError::Code::invalidUnixMilliseconds);
    auto random = platform::SecureRandom::bytes(10);
    // Rounds down, so 0.0015 seconds, or 1.5 ms, is stored as 1.
    return v7(static_cast<std::int64_t>(std::floor(ms)), random);
}

std::string DomainID::v7(std::int64_t unixMilliseconds, std::span<const std::uint8_t> r) {
    if (unixMilliseconds < 0 || unixMilliseconds > maxUnixMilliseconds)
        throw DomainIDError(DomainIDError::Code::invalidUnixMilliseconds);
    if (r.size() != 10)
        throw DomainIDError(DomainIDError::Code::invalidRandomByteCount);
    UUID out;
    // Big-endian, so that the strings sort by time: 0x0123456789AB is stored as 01 23 45 67 89 AB.
    for (int i = 0; i < 6; ++i)
        out.bytes[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(static_cast<std::uint64_t>(unixMilliseconds) >> (8 * (5 - i)));
    // The fixed bits replace the high nibble of r[0] and the top two bits of r[2], which leaves 74
    // of the 80 random bits.
    out.bytes[6] = static_cast<std::uint8_t>(0x70 | (r[0] & 0x0F));
    out.bytes[7] = r[1];
    out.bytes[8] = static_cast<std::uint8_t>(0x80 | (r[2] & 0x3F));
    for (std::size_t i = 3; i < 10; ++i)
        out.bytes[6 + i] = r[i];
    return out.string();
}

} // namespace zentrova::domain
