#include "platform/crypto/NonceSource.hpp"

#include "platform/crypto/CryptoError.hpp"

#include <openssl/rand.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace zentrova::platform {

namespace {

void drawFromDrbg(std::uint8_t* out, std::size_t count) {
    if (count > 0 && RAND_bytes(out, static_cast<int>(count)) != 1)
        throw CryptoError(CryptoError::Code::libraryFailure, "the random generator failed");
}

// One page per thread: a count of the bytes still unused, then the bytes. The kernel zeroes the page
// in a forked child (MADV_WIPEONFORK), so the child's count reads 0 and it refills from its own DRBG,
// which OpenSSL reseeds after a fork.
class ThreadBlock {
public:
    ThreadBlock() {
        const long page = ::sysconf(_SC_PAGESIZE);
        size_ = page > 0 ? static_cast<std::size_t>(page) : 4096;
        void* mapping = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED)
            return;
        if (::madvise(mapping, size_, MADV_WIPEONFORK) != 0) {
            // A kernel that cannot wipe the page in a child gets no block at all.
            ::munmap(mapping, size_);
            return;
        }
        page_ = mapping;
        remaining_ = static_cast<std::size_t*>(mapping);
        *remaining_ = 0;
        bytes_ = static_cast<std::uint8_t*>(mapping) + sizeof(std::size_t);
        capacity_ = size_ - sizeof(std::size_t);
    }
    ~ThreadBlock() {
        if (page_)
            ::munmap(page_, size_);
    }
    ThreadBlock(const ThreadBlock&) = delete;
    ThreadBlock& operator=(const ThreadBlock&) = delete;

    bool usable() const { return page_ != nullptr; }

    void take(std::span<std::uint8_t> out) {
        if (*remaining_ < out.size()) {
            drawFromDrbg(bytes_, capacity_);
            *remaining_ = capacity_;
        }
        std::uint8_t* from = bytes_ + (*remaining_ - out.size());
        std::memcpy(out.data(), from, out.size());
        // Handed-out bytes do not stay behind.
        std::memset(from, 0, out.size());
        *remaining_ -= out.size();
    }

private:
    void* page_ = nullptr;
    std::size_t size_ = 0;
    std::size_t* remaining_ = nullptr;
    std::uint8_t* bytes_ = nullptr;
    std::size_t capacity_ = 0;
};

ThreadBlock& threadBlock() {
    thread_local ThreadBlock block;
    return block;
}

} // namespace

void NonceSource::fill(std::span<std::uint8_t> out) {
    if (out.size() > maxBlockDraw) {
        drawFromDrbg(out.data(), out.size());
        return;
    }
    ThreadBlock& block = threadBlock();
    if (!block.usable()) {
        drawFromDrbg(out.data(), out.size());
        return;
    }
    block.take(out);
}

bool NonceSource::blockInUse() {
    return threadBlock().usable();
}

} // namespace zentrova::platform
