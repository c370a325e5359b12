#pragma once
// What a long-running process gives back once its start is over. Start-up runs much code and
// allocates much that the idle process never touches again; those pages stay resident until the
// system runs short. `trim()` returns them at once: the allocator's free pages, and the pages of
// the process's read-only file mappings (code and mapped data files) that hold no private copy.
// Such pages are still in the page cache; the few the process runs again come back with a minor
// fault. Mappings that carry a private copy (relocated data, written pages) are never touched.

#include <cstddef>
#include <string_view>

namespace zentrova::platform {

struct WorkingSet {
    struct Trimmed {
        std::size_t mappings = 0;  ///< file mappings whose pages were given back
        std::size_t fileBytes = 0; ///< their resident bytes before
    };

    /// Whether a mapping of /proc/self/smaps may be dropped: not writable, backed by a regular
    /// file (a path, not "[heap]", "[vdso]" or a device), resident, and without anonymous
    /// (private, copied) pages.
    static bool releasable(std::string_view permissions, std::string_view path, std::size_t residentBytes,
                           std::size_t anonymousBytes);

    /// Trims the heap and drops the releasable mappings; safe from any thread at any time.
    static Trimmed trim();

    /// Keeps the allocator to two arenas, however many threads allocate: the worker pools are many
    /// threads that each did a share of the work, and an arena of its own per thread keeps what that
    /// thread freed resident apart from the others. Call first in main, before any thread starts.
    static void boundArenas();
};

} // namespace zentrova::platform
