/*
 * Tests which memory mappings count as releasable, and then the release itself on the running test
 * process. The first test feeds a table of mapping descriptions to WorkingSet::releasable. The
 * second maps one file twice, calls WorkingSet::trim and reads the effect back from the kernel
 * through residency. Pages must be touched before the trim and measured before they are read
 * again, because reading brings them back.
 */
#include "platform/process/WorkingSet.hpp"

#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace zentrova::platform {
namespace {

TEST(WorkingSetTest, OnlyCleanPagesOfReadOnlyFileMappingsAreReleasable) {
    struct Case {
        const char* permissions;
        const char* path;
        std::size_t resident;
        std::size_t anonymous;
        bool releasable;
    };
    // The refused rows each have a reason: 4096 of 8192 bytes anonymous, write permission, no file
    // behind the mapping, a deleted file, a device node, or nothing resident.
    const Case cases[] = {
        {"r-xp", "/usr/lib/x86_64-linux-gnu/libQt6Gui.so.6", 8192, 0, true},
        {"r--p", "/opt/zentrova/bin/zentrova", 4096, 0, true},
        {"r--s", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 4096, 0, true},
        // Relocated read-only data holds private copies that the file does not have.
        {"r--p", "/usr/lib/x86_64-linux-gnu/libcrypto.so.3", 8192, 4096, false},
        {"rw-p", "/usr/lib/x86_64-linux-gnu/libc.so.6", 4096, 0, false},
        {"rw-s", "/home/u/.zentrova/db.sqlite-shm", 4096, 0, false},
        {"---p", "/usr/lib/x86_64-linux-gnu/libc.so.6", 0, 0, false},
        {"r-xp", "[vdso]", 4096, 0, false},
        {"r--p", "", 4096, 0, false},
        {"r--s", "/memfd:xorg (deleted)", 4096, 0, false},
        {"r--p", "/tmp/replaced.so (deleted)", 4096, 0, false},
        {"r--s", "/dev/dri/card0", 4096, 0, false},
        {"r-xp", "/usr/lib/x86_64-linux-gnu/libm.so.6", 0, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkingSet::releasable(c.permissions, c.path, c.resident, c.anonymous), c.releasable)
            << c.permissions << " " << c.path << " " << c.resident << "/" << c.anonymous;
}

/// The resident and anonymous bytes of this process's mapping that starts at `start`.
std::pair<std::size_t, std::size_t> residency(const void* start) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    std::size_t resident = 0;
    while (std::getline(smaps, line)) {
        unsigned long long from = 0;
        unsigned long long to = 0;
        char dash = 0;
        std::istringstream header(line);
        // Only a mapping's header line parses as hex, dash, hex. A field such as "Anonymous:"
        // begins with the hex digit A, but then yields 'n' as the dash and fails on the rest.
        if (header >> std::hex >> from >> dash >> to && dash == '-') {
            // The match is on the exact start address, so an address in the middle of a mapping is
            // not found.
            inside = from == reinterpret_cast<std::uintptr_t>(start);
            continue;
        }
        if (!inside)
            continue;
        std::istringstream field(line);
        std::string name;
        std::size_t kb = 0;
        field >> name >> kb;
        if (name == "Rss:")
            resident = kb * 1024;
        // The kernel prints Rss before Anonymous within a mapping, so resident is already set when
        // this returns.
        if (name == "Anonymous:")
            return {resident, kb * 1024};
    }
    // An unknown mapping gives values no real size equals, so it cannot pass for one with 0
    // resident bytes.
    return {SIZE_MAX, SIZE_MAX};
}

TEST(WorkingSetTest, TrimDropsCleanFilePagesAndKeepsPrivateCopiesWithTheirContents) {
    zentrova::testing::TempDir dir("working-set");
    const auto path = dir / "data.bin";
    const std::size_t size = 64 * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    {
        // The inner scope closes the stream, which flushes all bytes to the file before it is
        // mapped.
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i)
            out.put(static_cast<char>(i * 7));
    }
    // A read-only descriptor is enough even for the writable mapping, since writes to a
    // MAP_PRIVATE mapping go to private copies and never to the file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto* clean = static_cast<unsigned char*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
    // Written, then made read-only: the shape of relocated data.
    auto* copied =
        static_cast<unsigned char*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0));
    ::close(fd);
    ASSERT_NE(clean, MAP_FAILED);
    ASSERT_NE(copied, MAP_FAILED);
    // Reading every byte makes all pages resident, and the sum is the reference for the contents
    // after the trim.
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum += clean[i];
    // The step is smaller than a page, so every page is written and becomes a private copy as a
    // whole.
    for (std::size_t i = 0; i < size; i += 512)
        copied[i] = 0xA5;
    ASSERT_EQ(::mprotect(copied, size, PROT_READ), 0);
    ASSERT_EQ(residency(clean).first, size);
    ASSERT_EQ(residency(copied).second, size);

    // The trim covers the whole process, including libraries it has loaded, so the totals are only
    // bounded from below.
    const auto trimmed = WorkingSet::trim();
    EXPECT_GE(trimmed.mappings, 1u);
    EXPECT_GE(trimmed.fileBytes, size);
    EXPECT_EQ(residency(clean).first, 0u);
    EXPECT_EQ(residency(copied), std::make_pair(size, size));

    // Both still read as before: the file's bytes come back, the private copies stayed.
    unsigned again = 0;
    for (std::size_t i = 0; i < size; ++i)
        again += clean[i];
    EXPECT_EQ(again, sum);
    for (std::size_t i = 0; i < size; ++i)
        ASSERT_EQ(copied[i], i % 512 == 0 ? 0xA5 : static_cast<unsigned char>(i * 7)) << i;
    ::munmap(clean, size);
    ::munmap(copied, size);
}

} // namespace
} // namespace zentrova::platform
