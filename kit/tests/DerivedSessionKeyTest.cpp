/*
 * Checks how a 32-byte secret leads to a session key, and how stored markers say which key is
 * meant. A version turns the secret into a session root, and the root with a 16-byte kid gives the
 * key; a marker records version and kid, so sessionKeyForMarker can take both steps from it. A
 * tombstone is a marker that leads to no key. The tests also fix which error wins when several
 * inputs are bad, because callers see just the first one.
 */
#include "kit/Crypto/DerivedSessionKey.hpp"

#include "kit/tests/CryptoTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using zentrova::platform::Bytes;
using DerivedKeyCode = DerivedKeyError::Code;

namespace {

// Sixteen bytes, the length a kid must have; the error cases below show 15 and 17 bytes being
// refused.
const Bytes kid = hex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");

// Has the full 18 bytes of a derived marker, so that the outcome depends on the first two bytes
// alone and not on the length. The filler stands where the kid would be.
Bytes markerStarting(std::uint8_t first, std::uint8_t second) {
    Bytes out = repeated(18, 0x5C);
    out[0] = first;
    out[1] = second;
    return out;
}

// Hands back the whole error, since some expected errors carry the refused version besides their
// code. Nullopt means nothing was thrown, which then fails the comparison; other exception types
// pass through.
template <typename Body>
std::optional<DerivedKeyError> thrownError(Body&& body) {
    try {
        body();
    } catch (const DerivedKeyError& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

TEST(DerivedSessionKeyTest, DerivesTheSharedSessionKeys) {
    // Derived by an independent HKDF implementation with the shared labels, from the secret 00..1f.
    struct Case {
        std::uint8_t kver;
        const char* root;
        const char* key;
    };
    // Secret and kid are the same in both cases, so the differing results show that the version
    // enters the derivation.
    const Case cases[] = {
        {1, "8e55c2bfc66f5c44026a31bc6dbd48ade2ee3000865ecb65ea16e1974f9dbee5",
         "7ddeffeb9a42a774e10505b53f3b9181935097a773850b5c13513e6b80996f63"},
        {2, "f8b18b137ecac7801ce520ff87adddb0149168cd166f0709a3f3671805a06ba0",
         "0c9af21379416aab5af11f9a45b1ee60e07053e67cfdd8fe1db713a14b884dab"},
    };
    for (const auto& c : cases) {
        Bytes root = DerivedSessionKey::sessionRoot(sequenceSecret(), c.kver);
        EXPECT_EQ(hexOf(root), c.root);
        EXPECT_EQ(hexOf(DerivedSessionKey::sessionKey(root, kid)), c.key);
        // Going through a marker must end at the same key as the two separate steps above, or
        // values written one way could not be read the other way.
        EXPECT_EQ(hexOf(DerivedSessionKey::sessionKeyForMarker(sequenceSecret(),
                                                               DerivedSessionKey::marker(c.kver, kid))),
                  c.key);
    }
}

TEST(DerivedSessionKeyTest, MarkersRoundTrip) {
    Bytes marker = DerivedSessionKey::marker(1, kid);
    // One byte for the marker format, one for the key version and 16 for the kid make 18. The size
    // is asserted because the next lines index into the marker.
    ASSERT_EQ(marker.size(), 18u);
    EXPECT_EQ(marker[0], 0x02);
    EXPECT_EQ(marker[1], 0x01);
    EXPECT_EQ(DerivedSessionKey::parseMarker(marker), SessionKeyMarker::derived(1, kid));
    EXPECT_EQ(DerivedSessionKey::parseMarker(DerivedSessionKey::tombstoneMarker),
              SessionKeyMarker::tombstone());

    auto first = DerivedSessionKey::newMarker(3);
    auto second = DerivedSessionKey::newMarker(3);
    // The kid must be new on each call even for the same version: with one secret and one version,
    // an equal kid would derive an equal key.
    EXPECT_NE(first.kid, second.kid);
    EXPECT_EQ(DerivedSessionKey::parseMarker(first.marker), SessionKeyMarker::derived(3, first.kid));
}

TEST(DerivedSessionKeyTest, ErrorsComeInTheirOrder) {
    const Bytes secret = sequenceSecret();
    struct Case {
        const char* name;
        std::function<void()> call;
        DerivedKeyError expected;
    };
    // Several calls are wrong in two ways to pin the order of the checks. A 31-byte secret is
    // reported before version 0, and a 31-byte root before a 3-byte kid. For a marker, its form
    // comes first, then the tombstone, and the secret last, so an empty secret is noticed only
    // with a good derived marker. An unknown format byte such as 0x03 gives unsupportedVersion
    // with that number, but a key version of 0 inside a marker makes the marker itself invalid.
    const Case cases[] = {
        {"short secret before version 0", [&] { DerivedSessionKey::sessionRoot(repeated(31, 1), 0); },
         DerivedKeyError(DerivedKeyCode::invalidMasterSecret)},
        {"version 0 root", [&] { DerivedSessionKey::sessionRoot(secret, 0); },
         DerivedKeyError(DerivedKeyCode::unsupportedVersion, 0)},
        {"short root", [&] { DerivedSessionKey::sessionKey(repeated(31, 1), repeated(3, 0)); },
         DerivedKeyError(DerivedKeyCode::invalidSessionRoot)},
        {"short kid", [&] { DerivedSessionKey::sessionKey(repeated(32, 1), repeated(15, 0)); },
         DerivedKeyError(DerivedKeyCode::invalidKeyID)},
        {"version 0 marker", [&] { DerivedSessionKey::marker(0, kid); },
         DerivedKeyError(DerivedKeyCode::unsupportedVersion, 0)},
        {"marker with short kid", [&] { DerivedSessionKey::marker(1, repeated(17, 0)); },
         DerivedKeyError(DerivedKeyCode::invalidKeyID)},
        {"new marker of version 0", [&] { DerivedSessionKey::newMarker(0); },
         DerivedKeyError(DerivedKeyCode::unsupportedVersion, 0)},
        {"two tombstone bytes",
         [&] {
             // A tombstone is the single byte 0xFF, so a second one makes it neither a tombstone
             // nor a marker.
             DerivedSessionKey::parseMarker(Bytes{0xFF, 0xFF});
         },
         DerivedKeyError(DerivedKeyCode::invalidMarker)},
        {"17 bytes", [&] { DerivedSessionKey::parseMarker(repeated(17, 2)); },
         DerivedKeyError(DerivedKeyCode::invalidMarker)},
        {"empty", [&] { DerivedSessionKey::parseMarker({}); },
         DerivedKeyError(DerivedKeyCode::invalidMarker)},
        {"version 3", [&] { DerivedSessionKey::parseMarker(markerStarting(0x03, 1)); },
         DerivedKeyError(DerivedKeyCode::unsupportedVersion, 3)},
        {"kver 0", [&] { DerivedSessionKey::parseMarker(markerStarting(0x02, 0)); },
         DerivedKeyError(DerivedKeyCode::invalidMarker)},
        {"tombstoned",
         [&] { DerivedSessionKey::sessionKeyForMarker(secret, DerivedSessionKey::tombstoneMarker); },
         DerivedKeyError(DerivedKeyCode::tombstoned)},
        {"tombstone before secret",
         [&] { DerivedSessionKey::sessionKeyForMarker({}, DerivedSessionKey::tombstoneMarker); },
         DerivedKeyError(DerivedKeyCode::tombstoned)},
        {"bad marker before secret", [&] { DerivedSessionKey::sessionKeyForMarker({}, repeated(5, 2)); },
         DerivedKeyError(DerivedKeyCode::invalidMarker)},
        {"secret of a good marker",
         [&] { DerivedSessionKey::sessionKeyForMarker({}, DerivedSessionKey::marker(1, kid)); },
         DerivedKeyError(DerivedKeyCode::invalidMasterSecret)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thrownError(c.call), c.expected) << c.name;
}

TEST(DerivedSessionKeyTest, ClassifiesStoredValues) {
    struct Case {
        const char* name;
        Bytes value;
        bool derived, tombstone, marker;
    };
    // isMarker is wider than the other two together: 18 bytes starting with 0x07 are a marker of
    // an unknown format, which must not be mistaken for a wrapped key. Length alone does not
    // decide, as 18 bytes starting with 0x00 are no marker. Unlike parseMarker, these checks
    // answer false for empty or malformed values instead of throwing.
    const Case cases[] = {
        {"derived marker", markerStarting(0x02, 1), true, false, true},
        {"unknown marker version", markerStarting(0x07, 1), false, false, true},
        {"tombstone", {0xFF}, false, true, true},
        {"wrapped key", repeated(105, 0), false, false, false},
        {"18 bytes of a wrapped key", markerStarting(0x00, 1), false, false, false},
        {"empty", {}, false, false, false},
        {"two tombstone bytes", {0xFF, 0xFF}, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DerivedSessionKey::isDerivedMarker(c.value), c.derived) << c.name;
        EXPECT_EQ(DerivedSessionKey::isTombstone(c.value), c.tombstone) << c.name;
        EXPECT_EQ(DerivedSessionKey::isMarker(c.value), c.marker) << c.name;
    }
}
