#pragma once
// Checks the daemon runtime's files against the signature the build made: an Ed25519 signature over
// the SHA-256 manifest of runtime.json, the resolved node, the entry module and "Zentrova Agent" when
// present. A runtime without a signature fails, so stripping it cannot defeat the check.

#include <filesystem>
#include <optional>
#include <string>

namespace zentrova::app {

struct RuntimeSignatureVerifier {
    /// Nothing when the files match the signature; else the short reason.
    static std::optional<std::string> verify(const std::filesystem::path& directory,
                                             const std::string& publicKeyHex);
};

} // namespace zentrova::app
