/*
 * Builds the text that describes the runtime's files, and signs or checks that text with Ed25519
 * keys passed as hex. The signature covers the exact bytes of the manifest, so the signing and the
 * checking side must both get theirs from the same build logic: a change to line order, names or
 * spacing invalidates existing signatures. No state is kept between calls.
 */
#include "app/System/RuntimeManifest.hpp"

#include "platform/crypto/Bytes.hpp"
#include "platform/crypto/Digest.hpp"
#include "platform/crypto/Ed25519.hpp"
#include "platform/crypto/FileDigest.hpp"

#include <array>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::app {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> fileDigest(const fs::path& file) {
    auto digest = platform::FileDigest::sha256(file);
    if (!digest)
        return std::nullopt;
    return platform::Hex::encode(platform::ByteView(digest->data(), digest->size()));
}

// Follows symbolic links, so a link to a regular file that may be executed counts as well.
bool isExecutableFile(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::optional<std::string> RuntimeManifest::build(const fs::path& directory) {
    std::string manifest;
    const auto add = [&](const fs::path& file, const std::string& name) {
        auto digest = fileDigest(file);
        if (!digest)
            return false;
        manifest += *digest + "  " + name + "\n";
        return true;
    };
    std::error_code ec;
    // Resolves symbolic links, so that the digest is taken from the real binary; the line still
    // carries the name "node". A missing file sets the error code and ends the build.
    auto node = fs::canonical(directory / "node", ec);
    if (ec)
        return std::nullopt;
    // The short-circuit order is also the line order in the manifest.
    if (!add(directory / "runtime.json", "runtime.json") || !add(node, "node") ||
        !add(directory / "pelto/dist/index.mjs", "pelto/dist/index.mjs"))
        return std::nullopt;
    const auto agent = directory / "Zentrova Agent";
    // An agent that is absent or not executable is left out without failing, but an executable one
    // that can't be hashed fails the whole build.
    if (fs::exists(agent, ec) && isExecutableFile(agent) && !add(agent, "Zentrova Agent"))
        return std::nullopt;
    return manifest;
}

std::optional<std::string> RuntimeManifest::sign(const std::string& manifest, const std::string& seedHex) {
    auto seed = platform::Hex::decode(seedHex);
    // The length is checked before the key derivation uses the bytes: a 32-byte seed is exactly 64
    // hex digits.
    if (!seed || seed->size() != platform::Ed25519::seedSize)
        return std::nullopt;
    std::array<std::uint8_t, platform::Ed25519::publicKeySize> publicKey{};
    std::array<std::uint8_t, platform::Ed25519::secretKeySize> secretKey{};
    std::array<std::uint8_t, platform::Ed25519::signatureSize> signature{};
    if (!platform::Ed25519::seedKeyPair(publicKey, secretKey, *seed))
        return std::nullopt;
    if (!platform::Ed25519::signDetached(signature, platform::bytesOf(manifest), secretKey))
        return std::nullopt;
    return platform::Hex::encode(signature);
}

std::optional<std::string> RuntimeManifest::publicKey(const std::string& seedHex) {
    auto seed = platform::Hex::decode(seedHex);
    if (!seed || seed->size() != platform::Ed25519::seedSize)
        return std::nullopt;
    std::array<std::uint8_t, platform::Ed25519::publicKeySize> publicKey{};
    // The derivation yields both halves of the pair; only the public one leaves this method.
    std::array<std::uint8_t, platform::Ed25519::secretKeySize> secretKey{};
    if (!platform::Ed25519::seedKeyPair(publicKey, secretKey, *seed))
        return std::nullopt;
    return platform::Hex::encode(publicKey);
}

bool RuntimeManifest::verify(const std::string& manifest, const std::string& signatureHex,
                             const std::string& publicKeyHex) {
    auto signature = platform::Hex::decode(signatureHex);
    auto key = platform::Hex::decode(publicKeyHex);
    // Text that isn't valid hex counts as a failed check, not as an error of its own.
    if (!signature || !key)
        return false;
    return platform::Ed25519::verifyDetached(*signature, platform::bytesOf(manifest), *key);
}

} // namespace zentrova::app
