/*
 * Reads the stored signature, rebuilds the manifest from the files now on disk and compares the
 * two under the given public key. Each stage that fails returns its own translated reason.
 */
#include "app/System/RuntimeSignatureVerifier.hpp"

#include "app/Agents/AgentText.hpp"
#include "app/System/RuntimeManifest.hpp"
#include "platform/text/Text.hpp"

#include <fstream>
#include <iterator>

namespace zentrova::app {

std::optional<std::string> RuntimeSignatureVerifier::verify(const std::filesystem::path& directory,
                                                            const std::string& publicKeyHex) {
    std::ifstream in(directory / RuntimeManifest::signatureFile, std::ios::binary);
    if (!in)
        return AgentText::tr("运行时没有签名");
    std::string signature((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Whitespace around the hex, such as a final newline, would otherwise reach the decoder; a
    // file of only whitespace counts as unsigned.
    signature = platform::text::trim(signature, platform::text::isWhiteSpace);
    if (signature.empty())
        return AgentText::tr("运行时没有签名");
    auto manifest = RuntimeManifest::build(directory);
    if (!manifest)
        return AgentText::tr("运行时文件不全");
    if (!RuntimeManifest::verify(*manifest, signature, publicKeyHex))
        return AgentText::tr("运行时文件与签名不符");
    return std::nullopt;
}

} // namespace zentrova::app
