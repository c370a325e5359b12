/*
 * Derives keys by following a path of labels down a tree of HMAC-SHA512 digests. Each digest is
 * cut into a key and a chain code, and only the chain code feeds the next step. The plain and the
 * upstream derivation differ in their root alone and share the same walk, which wipes the nodes it
 * passes.
 */
#include "kit/Crypto/KeyDerivation.hpp"

#include "kit/Crypto/KeyLabels.hpp"
#include "platform/crypto/Hmac.hpp"
#include "platform/crypto/SecureWipe.hpp"

#include <array>
#include <string>

namespace zentrova::kit {

namespace {

using platform::Bytes;
using platform::ByteView;

// The digest comes in by reference so that the caller's own array is wiped, not a copy of it.
KeyTreeNode split(std::array<std::uint8_t, 64>& digest) {
    KeyTreeNode node{Bytes(digest.begin(), digest.begin() + 32), Bytes(digest.begin() + 32, digest.end())};
    platform::SecureWipe::bytes(digest.data(), digest.size());
    return node;
}

std::string rootLabel(std::string_view usage) {
    std::string label(usage);
    label += KeyLabels::rootSuffix;
    return label;
}

void checkSecret(ByteView master) {
    if (master.size() != KeyDerivation::accountSecretByteCount)
        throw KeyDerivationError();
}

KeyTreeNode upstreamRoot(ByteView master, std::string_view usage) {
    checkSecret(master);
    std::string label = rootLabel(usage);
    auto digest = platform::Hmac::sha512(platform::bytesOf(label), master);
    return split(digest);
}

Bytes walk(KeyTreeNode node, const std::vector<std::string_view>& path) {
    for (std::string_view element : path) {
        KeyTreeNode child = KeyDerivation::deriveSecretKeyTreeChild(node.chainCode, element);
        // The child is already derived from this chain code, so both halves can go; wiping has to
        // precede the assignment, which gives up the old buffers.
        platform::SecureWipe::bytes(node.key);
        platform::SecureWipe::bytes(node.chainCode);
        node = std::move(child);
    }
    platform::SecureWipe::bytes(node.chainCode);
    // The explicit move matters: returning a member would otherwise copy it and leave a second,
    // unwiped key behind.
    return std::move(node.key);
}

} // namespace

KeyTreeNode KeyDerivation::deriveSecretKeyTreeRoot(ByteView master, std::string_view usage) {
    checkSecret(master);
    std::string label = rootLabel(usage);
    auto digest = platform::Hmac::sha512(master, platform::bytesOf(label));
    return split(digest);
}

KeyTreeNode KeyDerivation::deriveSecretKeyTreeChild(ByteView chainCode, std::string_view index) {
    Bytes message;
    message.reserve(1 + index.size());
    // The label "id", for example, gives the message 00 69 64.
    message.push_back(0x00);
    message.insert(message.end(), index.begin(), index.end());
    auto digest = platform::Hmac::sha512(chainCode, message);
    return split(digest);
}

Bytes KeyDerivation::deriveKey(ByteView master, std::string_view usage,
                               const std::vector<std::string_view>& path) {
    return walk(deriveSecretKeyTreeRoot(master, usage), path);
}

Bytes KeyDerivation::deriveUpstreamKey(ByteView master, std::string_view usage,
                                       const std::vector<std::string_view>& path) {
    return walk(upstreamRoot(master, usage), path);
}

} // namespace zentrova::kit
