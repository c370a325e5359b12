/*
 * Hands out byte buffers from libsodium's guarded allocator. Whatever allocate returns must go
 * back through release, not free or delete.
 */
#include "platform/crypto/GuardedMemory.hpp"

#include "platform/SecureRandom.hpp"

#include <sodium.h>

#include <new>

namespace zentrova::platform {

std::uint8_t* GuardedMemory::allocate(std::size_t size) {
    SecureRandom::ensureSodium();
    // A zero size becomes one byte, so an empty request still gets its own allocation.
    auto* memory = static_cast<std::uint8_t*>(sodium_malloc(size == 0 ? 1 : size));
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

void GuardedMemory::release(std::uint8_t* memory) {
    // sodium_free zeroes the bytes before it unmaps them.
    if (memory != nullptr)
        sodium_free(memory);
}

} // namespace zentrova::platform
