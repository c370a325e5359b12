#include "platform/crypto/Digest.hpp"

#include "platform/crypto/FileDigest.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace zentrova::platform {

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, const void* data, std::size_t size) {
    std::array<std::uint8_t, N> out{};
    unsigned int length = 0;
    if (EVP_Digest(data, size, out.data(), &length, md, nullptr) != 1 || length != N)
        throw std::runtime_error("digest failed");
    return out;
}

/// SHA-256 fetched from the default provider once for the process. A digest of the built-in
/// EVP_sha256() handle looks the algorithm up in the provider tables again on every call, which
/// costs more than hashing the short texts hashed here (a key file's secret, a state file's name, a
/// screen) several times a second.
const EVP_MD* sha256Algorithm() {
    // Never freed: a task still running at exit may hash.
    static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched ? fetched : EVP_sha256();
}

} // namespace

std::array<std::uint8_t, 20> Digest::sha1(std::span<const std::uint8_t> data) {
    return digest<20>(EVP_sha1(), data.data(), data.size());
}

std::array<std::uint8_t, 32> Digest::sha256(std::span<const std::uint8_t> data) {
    return digest<32>(sha256Algorithm(), data.data(), data.size());
}

std::array<std::uint8_t, 32> Digest::sha256(std::string_view text) {
    return digest<32>(sha256Algorithm(), text.data(), text.size());
}

std::optional<std::array<std::uint8_t, 32>> FileDigest::sha256(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    bool ok = context && EVP_DigestInit_ex(context.get(), sha256Algorithm(), nullptr) == 1;
    // 64 KiB a read: the file's pages go through the page cache, not the heap.
    constexpr std::size_t pieceSize = 64 * 1024;
    const auto piece = std::make_unique<std::uint8_t[]>(pieceSize);
    while (ok) {
        const ssize_t got = ::read(fd, piece.get(), pieceSize);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ok = EVP_DigestUpdate(context.get(), piece.get(), static_cast<std::size_t>(got)) == 1;
    }
    ::close(fd);
    std::array<std::uint8_t, 32> out{};
    unsigned int length = 0;
    if (!ok || EVP_DigestFinal_ex(context.get(), out.data(), &length) != 1 || length != out.size())
        return std::nullopt;
    return out;
}

} // namespace zentrova::platform
