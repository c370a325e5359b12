#include "app/Sessions/MirrorStateStore.hpp"

#include "kit/Crypto/PrivateFile.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/crypto/Digest.hpp"

namespace zentrova::app {

std::filesystem::path MirrorStateStore::fileURL() const {
    platform::Bytes input = accountKey;
    input.insert(input.end(), serverURL.begin(), serverURL.end());
    const auto digest = platform::Digest::sha256(platform::ByteView(input));
    static constexpr char hex[] = "0123456789abcdef";
    std::string name = "state-";
    for (std::size_t i = 0; i < 8; ++i) {
        name += hex[digest[i] >> 4];
        name += hex[digest[i] & 0x0F];
    }
    return directory / (name + ".json");
}

MirrorState MirrorStateStore::load() const {
    try {
        const auto bytes = platform::Files::read(fileURL());
        return bytes ? MirrorState::load(*bytes) : MirrorState{};
    } catch (const platform::FileError&) {
        return {};
    }
}

void MirrorStateStore::save(const MirrorState& state) const {
    // Most passes save the state they loaded: the file is replaced only when the bytes differ.
    const std::string text = platform::json::writeCompact(state.encode());
    const auto file = fileURL();
    if (kit::PrivateFile::holds(file, text))
        return;
    kit::PrivateFile::write(text, file, true);
}

void MirrorStateStore::remove() const {
    // An engine that never mirrored a session never wrote its file: that state is removed already.
    platform::Files::remove(fileURL());
}

} // namespace zentrova::app
