#pragma once
// Zeroing of secret bytes in a way the compiler cannot drop, and a scratch buffer that zeroes itself
// when it goes away, for the short-lived copies of keys and plaintexts the crypto code makes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zentrova::platform {

struct SecureWipe {
    static void bytes(void* data, std::size_t size);
    static void bytes(std::vector<std::uint8_t>& data) { bytes(data.data(), data.size()); }
    /// Constant-time equality of two byte ranges of the same size; false for different sizes.
    static bool equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
};

/// A byte buffer of fixed size that is zeroed on destruction. Not copyable, so the secret it holds
/// has exactly one home.
class ScratchBytes {
public:
    explicit ScratchBytes(std::size_t size)
        : data_(size) {}
    ScratchBytes(const ScratchBytes&) = delete;
    ScratchBytes& operator=(const ScratchBytes&) = delete;
    ~ScratchBytes() { SecureWipe::bytes(data_); }

    std::uint8_t* data() { return data_.data(); }
    const std::uint8_t* data() const { return data_.data(); }
    std::size_t size() const { return data_.size(); }
    std::span<std::uint8_t> span() { return data_; }
    std::span<const std::uint8_t> view() const { return data_; }
    /// A copy in ordinary memory, for results that leave the crypto code.
    std::vector<std::uint8_t> copy() const { return data_; }

private:
    std::vector<std::uint8_t> data_;
};

} // namespace zentrova::platform
