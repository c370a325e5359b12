#pragma once
// Memory for long-lived secrets: pages of their own with guard pages around them, locked into memory
// where the limits allow, zeroed when released (libsodium's guarded allocation).

#include <cstddef>
#include <cstdint>

namespace zentrova::platform {

struct GuardedMemory {
    /// `size` bytes (at least one page of their own); throws std::bad_alloc when none are left.
    static std::uint8_t* allocate(std::size_t size);
    /// Zeroes and frees what `allocate` returned; nothing for a null pointer.
    static void release(std::uint8_t* memory);
};

} // namespace zentrova::platform
