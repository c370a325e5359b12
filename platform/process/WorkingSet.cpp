/*
 * Gives resident memory back to the system in two passes: first the allocator's free pages, then
 * the pages of the file mappings that pass a strict filter. The second pass parses the kernel's
 * text listing into a list of records, then filters and drops them one by one, adding up what was
 * released. Limiting the allocator's arenas is a separate setting that shares no state with this.
 */
#include "platform/process/WorkingSet.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace zentrova::platform {

bool WorkingSet::releasable(std::string_view permissions, std::string_view path, std::size_t residentBytes,
                            std::size_t anonymousBytes) {
    // The size check guards the two index reads. "r-xp" and "r--p" go on, "rw-p" stops at its
    // second character.
    if (permissions.size() < 4 || permissions[0] != 'r' || permissions[1] != '-')
        return false;
    // Only real files: anonymous memory, the kernel's own areas, devices and memory files stay.
    if (path.empty() || path.front() != '/' || path.starts_with("/dev/") || path.starts_with("/memfd:") ||
        path.ends_with(" (deleted)"))
        return false;
    // One private page rules out the whole mapping: with 400 kB resident and 4 kB anonymous it
    // stays, since dropping the range would lose those 4 kB and later reads would see the file's
    // bytes instead.
    return residentBytes > 0 && anonymousBytes == 0;
}

namespace {

struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::string permissions;
    std::string path;
    std::size_t resident = 0;
    std::size_t anonymous = 0;
};

// Returns bytes, so "Rss: 12 kB" gives 12288. SIZE_MAX marks a line that is not this field,
// because 0 is a valid amount.
std::size_t kilobytes(const char* line, const char* field) {
    const std::size_t length = std::strlen(field);
    if (std::strncmp(line, field, length) != 0)
        return SIZE_MAX;
    unsigned long long value = 0;
    if (std::sscanf(line + length, " %llu kB", &value) != 1)
        return SIZE_MAX;
    return static_cast<std::size_t>(value) * 1024;
}

/// The mappings of /proc/self/smaps, read whole before any is changed.
std::vector<Mapping> readMappings() {
    std::vector<Mapping> mappings;
    std::FILE* file = std::fopen("/proc/self/smaps", "re");
    if (file == nullptr)
        return mappings;
    char line[4096];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long start = 0;
        unsigned long long end = 0;
        char permissions[5] = {};
        // Stays 0 unless the scan gets past the inode, as %n is not counted in sscanf's result.
        // "Anonymous: 8 kB" begins with a hex digit but fails at the dash, so it is not taken for
        // a mapping.
        int pathOffset = 0;
        // A mapping's first line is "start-end perms offset device inode path"; its fields follow it.
        if (std::sscanf(line, "%llx-%llx %4s %*s %*s %*s %n", &start, &end, permissions, &pathOffset) >= 3 &&
            pathOffset > 0) {
            Mapping mapping;
            mapping.start = static_cast<std::uintptr_t>(start);
            mapping.end = static_cast<std::uintptr_t>(end);
            mapping.permissions = permissions;
            std::string_view rest(line + pathOffset);
            // The newline has to go, or the " (deleted)" suffix test in releasable would not
            // match.
            while (!rest.empty() && (rest.back() == '\n' || rest.back() == ' '))
                rest.remove_suffix(1);
            mapping.path.assign(rest);
            mappings.push_back(std::move(mapping));
            continue;
        }
        if (mappings.empty())
            continue;
        if (auto rss = kilobytes(line, "Rss:"); rss != SIZE_MAX)
            mappings.back().resident = rss;
        else if (auto anonymous = kilobytes(line, "Anonymous:"); anonymous != SIZE_MAX)
            mappings.back().anonymous = anonymous;
    }
    std::fclose(file);
    return mappings;
}

} // namespace

void WorkingSet::boundArenas() {
    mallopt(M_ARENA_MAX, 2);
}

WorkingSet::Trimmed WorkingSet::trim() {
    malloc_trim(0);
    Trimmed trimmed;
    for (const auto& mapping : readMappings()) {
        if (!releasable(mapping.permissions, mapping.path, mapping.resident, mapping.anonymous))
            continue;
        // Clean file pages only: dropping them loses nothing, the next touch maps them again.
        if (::madvise(reinterpret_cast<void*>(mapping.start), mapping.end - mapping.start, MADV_DONTNEED) ==
            0) {
            ++trimmed.mappings;
            trimmed.fileBytes += mapping.resident;
        }
    }
    return trimmed;
}

} // namespace zentrova::platform
