#pragma once
// The signed description of the daemon runtime: one line "<sha256 hex>  <name>" for each of
// runtime.json, node (the file it resolves to), pelto/dist/index.mjs and, when present, "Zentrova
// Agent", in that order; and the signature file "runtime.sig" (hex of an Ed25519 signature over it).
// Shared by the build's signing tool and the check before every daemon start; platform code only.

#include <filesystem>
#include <optional>
#include <string>

namespace zentrova::app {

struct RuntimeManifest {
    static constexpr const char* signatureFile = "runtime.sig";

    /// The manifest of the files in `directory`; nothing when a required file cannot be read.
    static std::optional<std::string> build(const std::filesystem::path& directory);
    /// The hex signature of `manifest` by the 32-byte seed given as hex; nothing for a bad seed.
    static std::optional<std::string> sign(const std::string& manifest, const std::string& seedHex);
    /// The hex public key of a hex seed.
    static std::optional<std::string> publicKey(const std::string& seedHex);
    static bool verify(const std::string& manifest, const std::string& signatureHex,
                       const std::string& publicKeyHex);
};

} // namespace zentrova::app
